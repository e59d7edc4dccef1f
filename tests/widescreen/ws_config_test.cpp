// Configuration: squeeze ratios, site lists (masking and capacities), cull immediates and the
// automatic screen-cull recognisers, and the ordering-table hints.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_internal.h"
#include "runtime/widescreen/ws_settings.h"
#include "runtime/widescreen/ws_viewport.h"
#include "ws_fixture.h"

namespace {

using WsConfig = WsTest;

// Builds SLTI $3, $2, imm: opcode in the top six bits, then rs, rt and the immediate. The mask
// keeps a negative immediate out of the register fields. slti(320) is 0x28430140.
uint32_t slti(uint32_t imm) { return 0x0A << 26 | 2u << 21 | 3u << 16 | (imm & 0xFFFF); }
uint32_t sltiu(uint32_t imm) { return 0x0B << 26 | 2u << 21 | 3u << 16 | (imm & 0xFFFF); }
// Opcode 1 with a zero rt field is BLTZ, so only rs varies. The branch offset is a fixed 0x10.
uint32_t bltz(uint32_t rs) { return 0x01 << 26 | rs << 21 | 0x10; }
// ADDU and SUBU share opcode 0 and differ only in the function field, 0x21 against 0x23. The
// arguments are in assembler order, destination first.
uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rs << 21 | rt << 16 | rd << 11 | 0x21; }
uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return rs << 21 | rt << 16 | rd << 11 | 0x23; }
constexpr uint32_t kNop = 0;

TEST_F(WsConfig, SqueezeRatioFollowsModeAndAspect)
{
    struct Case {
        int num, den, mode;
        int32_t xnum, xden, cfg_num, cfg_den;
    };
    // In mode 1 the squeeze is 4:3 divided by the configured aspect: 16:9 gives (4*9)/(3*16) =
    // 36/48 = 3/4, and 21:9 gives 36/63 = 4/7. An aspect of 0:0 falls back to 4:3 and so to 1/1.
    // Modes 0 and 2 keep the aspect but leave the ratio at 1/1.
    for (const Case& c : {Case{16, 9, 1, 3, 4, 16, 9}, Case{21, 9, 1, 4, 7, 21, 9}, Case{0, 0, 1, 1, 1, 4, 3},
                          Case{16, 9, 2, 1, 1, 16, 9}, Case{16, 9, 0, 1, 1, 16, 9}}) {
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_xnum, c.xnum) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(ws_xden, c.xden);
        EXPECT_EQ(ws_cfg_num, c.cfg_num);
        EXPECT_EQ(ws_cfg_den, c.cfg_den);
    }
}

TEST_F(WsConfig, SitesMatchInEverySegmentAndListsKeepTheirCapacity)
{
    const uint32_t site = 0x80012340;
    // The site is given by its KSEG0 address. The KSEG1 and KUSEG forms share its low 29 bits and
    // must match too, while the next word must not.
    gpu_ws_set_explicit_cull_sites(&site, 1, nullptr, 0, nullptr, 0);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80012340), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0xA0012340), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x00012340), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80012344), 0);

    // Seventy sites are more than either list holds. The depth list keeps the first 64, so index
    // 63 matches and 64 does not; the backdrop list keeps the first 16.
    std::vector<uint32_t> many(70);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = 0x80020000 + 4 * uint32_t(i);
    gpu_ws_set_depth_cull_sites(many.data(), 70);
    EXPECT_EQ(psx_ws_is_cull_depth_site(many[63]), 1);
    EXPECT_EQ(psx_ws_is_cull_depth_site(many[64]), 0);
    psx_ws_set_backdrop_sites(many.data(), 20);
    EXPECT_EQ(psx_ws_is_backdrop_site(many[15]), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(many[16]), 0);
    // A null pointer empties the list whatever the count says, and a negative count does the same
    // below. Neither leaves the earlier sites in force.
    psx_ws_set_backdrop_sites(nullptr, 5);
    EXPECT_EQ(psx_ws_is_backdrop_site(many[0]), 0);
    gpu_ws_set_depth_cull_sites(many.data(), -3);
    EXPECT_EQ(psx_ws_is_cull_depth_site(many[0]), 0);

    // This list matches on the address and the instruction word together, so a site whose word has
    // changed is no longer recognised. The address still matches in any segment, as the KSEG1
    // lookup shows.
    const uint32_t lui = 0x3C020140;
    gpu_ws_set_signed_x_bound_sites(&site, &lui, 1);
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(0xA0012340, lui), 1);
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(site, lui + 1), 0);
}

TEST_F(WsConfig, GameplayValuesAndGuardsAreClamped)
{
    std::vector<int32_t> values(20);
    // Each value equals its index, so finding 15 in the last slot shows that the first sixteen
    // were kept in order and the other four dropped.
    for (int i = 0; i < 20; ++i)
        values[size_t(i)] = i;
    gpu_ws_set_gameplay_state_gate(0x80100000, values.data(), 20);
    EXPECT_EQ(ws_gameplay_state_value_count, 16);
    EXPECT_EQ(ws_gameplay_state_values[15], 15);
    gpu_ws_set_cull_guard_pixels(300);
    EXPECT_EQ(ws_cull_guard_pixels, 256);
    gpu_ws_set_activation_guard_pixels(-5);
    EXPECT_EQ(ws_activation_guard_pixels, 0);
}

TEST_F(WsConfig, CullImmediatesAreReplacedOnlyByAGivenList)
{
    const int32_t heights[] = {200};
    // The null width list leaves the built-in widths in place despite its count of 3, while the
    // height list is replaced by 200 alone. That is why 320 and 321 still match and SLTIU 200 now
    // counts as a height compare.
    gpu_ws_set_cull_imms(nullptr, 3, heights, 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(321), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(256), 0);
    const uint32_t words[] = {slti(320), sltiu(200)};
    EXPECT_EQ(psx_ws_func_has_screen_cull(words, 2), 1);
}

TEST_F(WsConfig, ScreenCullNeedsAWidthAndAHeightCompare)
{
    // 100 is neither a width nor a height, so the function has half of the pattern only.
    const uint32_t width_only[] = {slti(320), kNop, slti(100)};
    EXPECT_EQ(psx_ws_func_has_screen_cull(width_only, 3), 0);
    const uint32_t with_height[] = {slti(320), kNop, sltiu(224)};
    EXPECT_EQ(psx_ws_func_has_screen_cull(with_height, 3), 1);
    // The immediate alone does not count; it has to sit in a compare instruction.
    const uint32_t other_opcode[] = {slti(320), 0x24030000 | 241};  // ADDIU with a height immediate
    EXPECT_EQ(psx_ws_func_has_screen_cull(other_opcode, 2), 0);
}

TEST_F(WsConfig, BltzCullShapes)
{
    struct Case {
        std::vector<uint32_t> words;
        int index;
        int expected;
    };
    // BLTZ tests register 2. In the longer shapes an ADDU before it must have put a sum there, and
    // a SUBU of the same two operands must follow, with its result compared to a width. In the
    // fourth case $2 = $4 + $5 is tested for being negative, then $6 = $4 - $5 is compared with
    // 321. The index is the position of the BLTZ. A SUBU two words after it is accepted, one five
    // words after it is not.
    const Case cases[] = {
        {{bltz(2), slti(320)}, 0, 1},                                         // compare right after
        {{bltz(2), slti(100)}, 0, 0},                                         // not a width
        {{kNop, slti(320)}, 0, 0},                                            // not a BLTZ
        {{addu(2, 4, 5), bltz(2), kNop, subu(6, 4, 5), kNop, sltiu(321)}, 1, 1},  // SUBU then compare
        {{addu(2, 4, 5), bltz(2), subu(6, 4, 7), slti(320)}, 1, 0},           // SUBU of other operands
        {{addu(3, 4, 5), bltz(2), subu(6, 4, 5), slti(320)}, 1, 0},           // ADDU into another register
        {{addu(2, 4, 5), bltz(2), kNop, kNop, kNop, kNop, subu(6, 4, 5), slti(320)}, 1, 0},  // SUBU too far
        {{bltz(2)}, 1, 0},                                                    // index out of range
    };
    // The word count goes in as the bound; with one word and index 1 the answer must be 0.
    for (const Case& c : cases)
        EXPECT_EQ(psx_ws_cull_bltz_at(c.words.data(), int(c.words.size()), c.index), c.expected)
            << "case with " << c.words.size() << " words at " << c.index;
}

TEST_F(WsConfig, SettingsRecordReachesEverySetterAndItsDefaultsRestore)
{
    WsSettings s;
    s.bias_sites = {0x80012340};
    s.screen_w_imms = {256};
    // A keep site holds an address and the instruction expected there, and the lookup further down
    // needs both.
    s.cull_keep_sites = {{0x80012350, slti(1), 1}};
    s.gameplay_state_addr = 0x80100000;
    s.gameplay_state_values = {3};
    s.guard_pixels = 12;
    gpu_ws_apply_settings(s);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80012340), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(256), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0);
    EXPECT_NE(ws_find_cull_keep_site(0x80012350, slti(1)), nullptr);
    EXPECT_EQ(ws_gameplay_state_value_count, 1);
    EXPECT_EQ(ws_cull_guard_pixels, 12);
    // A default record has to undo the previous one, not merely add to it: the site lists become
    // empty, width 320 comes back in place of 256, and no configured-site bit stays set.
    gpu_ws_apply_settings(WsSettings{});
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80012340), 0);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1);
    EXPECT_EQ(ws_find_cull_keep_site(0x80012350, slti(1)), nullptr);
    EXPECT_EQ(ws_gameplay_state_value_count, 0);
    EXPECT_EQ(ws_configured_sites, 0u);
}

// What the engine already holds when each neighbour's step runs: the steps fall in their places
// between the engine's setters.
struct NeighbourSeen {
    // -1 means that the step never ran, which sets it apart from a step that ran and saw 0, a
    // value several of the checks expect.
    int native_wide = -1, wide_fast = -1, dome_sites = -1;
    int32_t gate_values = -1, hud_corners = -1, textured_edges = -1, auto_cull = -1;
    uint32_t sites_at_wide_fast = 0, sites_at_dome = 0;
} s_seen;

TEST_F(WsConfig, NeighbourStepsRunInTheirPlacesAndEmptyListsLeaveTheEngines)
{
    WsSettings s;
    s.gameplay_state_addr = 0x80100000;
    s.gameplay_state_values = {3};
    s.native_wide = false;
    s.nw_hud_corners = true;
    s.nw_textured_edges = true;
    s.nw_full_mirror = true;
    s.signed_x_bound_sites = {{0x80012360, 0x3C020001}};
    s.angle_sites = {{0x80012370, 0x24020200}};
    s.dome_call_sites = {0x80012380, 0x80012390};
    s.auto_screen_x = true;
    // Both immediate lists must be empty for the engine to keep its own; a single filled one would
    // replace both, as the end of the test shows.
    s.screen_w_imms.clear();
    s.screen_h_imms.clear();
    const uint32_t backdrop = 0x800123A0;
    // Set directly in the engine and absent from the settings record, so that the record's empty
    // backdrop list can be seen to leave it alone.
    psx_ws_set_backdrop_sites(&backdrop, 1);
    // The steps capture nothing and report through this file-scope record, so it is put back to
    // its "not run" values first.
    s_seen = {};
    gpu_ws_apply_settings(s, WsNeighbourSteps{
                                 [](int on) {
                                     s_seen.native_wide = on;
                                     s_seen.gate_values = ws_gameplay_state_value_count;
                                     s_seen.hud_corners = ws_nw_hud_corners;
                                 },
                                 [](int on) {
                                     s_seen.wide_fast = on;
                                     s_seen.textured_edges = ws_nw_textured_edges;
                                     s_seen.sites_at_wide_fast = ws_configured_sites;
                                 },
                                 [](const uint32_t*, int count) {
                                     s_seen.dome_sites = count;
                                     s_seen.sites_at_dome = ws_configured_sites;
                                     s_seen.auto_cull = ws_auto_cull_on_cfg;
                                 }});
    EXPECT_EQ(s_seen.native_wide, 0);
    EXPECT_EQ(s_seen.gate_values, 1) << "the gameplay gate comes before the native-wide request";
    EXPECT_EQ(s_seen.hud_corners, 0) << "the HUD corners come after it";
    EXPECT_EQ(s_seen.wide_fast, 0) << "a full mirror turns the fast path off";
    EXPECT_EQ(s_seen.textured_edges, 1);
    // The two site masks pin down the order of the lists: the signed-X sites are not yet
    // configured at the fast-path step, while the angle sites already are at the dome step.
    EXPECT_EQ(s_seen.sites_at_wide_fast & WS_SITES_SIGNED_X, 0u);
    EXPECT_EQ(s_seen.dome_sites, 2);
    EXPECT_NE(s_seen.sites_at_dome & WS_SITES_ANGLE, 0u);
    EXPECT_EQ(s_seen.auto_cull, 0) << "the automatic hooks come after the dome sites";
    // Read after the whole call, this shows that the 0 seen by the dome step was a matter of order
    // and not a setting that got lost.
    EXPECT_EQ(ws_auto_cull_on_cfg, 1);
    // Both immediate lists empty and no backdrop list: the engine keeps what it had.
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(backdrop), 1);
    // One list given: both are handed over, the empty one as empty.
    s.screen_w_imms = {256};
    gpu_ws_apply_settings(s);
    EXPECT_EQ(psx_ws_is_cull_w_imm(256), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0);
}

TEST_F(WsConfig, OrderingTableHintsKeepTheirWindow)
{
    // The return value is the offset from 0x800F0000: 0x10 here and 0x10000 for 0x80100000, which
    // lies outside the window. The second call still returns its offset but leaves the stored hint
    // unchanged.
    EXPECT_EQ(psx_qx_note_wood_batch_ot(0x800F0010), 0x10u);
    EXPECT_EQ(psx_qx_note_wood_batch_ot(0x80100000), 0x10000u);  // outside: not kept
    EXPECT_EQ(psx_qx_wood_batch_ot(), 0x800F0010u);
    psx_qx_note_wood_batch_ot_tagged(0x800F0020, 0x5F584F42);  // "BOX_"
    psx_qx_note_wood_batch_ot_tagged(0x800F0030, 0x574F4C47);  // "GLOW"
    // After both tagged notes the stored hint is the one from the GLOW call.
    EXPECT_EQ(psx_qx_wood_batch_ot(), 0x800F0030u);
    // 0x42 leaves a remainder of 2 when divided by 4, so the hint stays at its initial 0. The
    // aligned address that follows is kept.
    psx_qx_note_sibling_ot_hint(0x800F0042);  // not word-aligned
    EXPECT_EQ(psx_qx_sibling_ot_hint(), 0u);
    psx_qx_note_sibling_ot_hint(0x800F0040);
    EXPECT_EQ(psx_qx_sibling_ot_hint(), 0x800F0040u);
}

}  // namespace
