// Guest-code hooks: widened compares and bounds, the view-angle widening, the aspect cone with its
// hysteresis and queue guard, and the 2D background streamer.
#include <gtest/gtest.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_bg2d.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_hooks.h"
#include "runtime/widescreen/ws_view_cone.h"
#include "runtime/widescreen/ws_viewport.h"
#include "ws_fixture.h"

#include <cstring>
#include <string>

namespace {

using WsHooks = WsTest;

// Encodes SLTI with rs 2 and rt 3 for hooks that read the bound out of the instruction word; 320
// gives 0x28430140. The mask keeps a negative immediate from overwriting the register and opcode
// fields.
uint32_t slti_word(int32_t imm) { return 0x0A << 26 | 2u << 21 | 3u << 16 | (uint32_t(imm) & 0xFFFF); }

// At 16:9 a 240-line picture is 426 pixels wide, so each side gains (426 - 320) / 2 = 53.
TEST_F(WsHooks, WidenedComparesAndBoundsAtAMarginOf53)
{
    // One hook call with its expected result under a margin of 53 and under none. The same table
    // runs three times, so the hooks must depend on the current settings alone.
    struct Case {
        const char* what;
        int32_t widened, vanilla;
        int32_t (*hook)();
    };
    // Lower bounds move down by the margin: -40 < 0 holds, but -40 < -53 does not. Unsigned
    // compares test a range, so -30, a huge unsigned number to the guest, counts as inside once
    // the left margin is allowed for.
    const Case cases[] = {
        {"slti(330, 320)", 1, 0, [] { return psx_ws_cull_slti(330, 320); }},
        {"slti_lower(-40, 0)", 0, 1, [] { return psx_ws_cull_slti_lower(-40, slti_word(0)); }},
        {"sltiu(-30, 320)", 1, 0, [] { return psx_ws_cull_sltiu(-30, 320); }},
        {"bltz(-40)", 0, 1, [] { return psx_ws_cull_bltz(-40); }},
        {"vxrange(-30, 320)", 1, 0, [] { return psx_ws_cull_vxrange(-30, slti_word(320)); }},
        {"player_x_bound(320 << 16)", 426 << 16, 320 << 16, [] { return psx_ws_player_x_bound(320 << 16); }},
        {"xclip_bound(160)", 0x7FFFFFFF, 160, [] { return psx_ws_xclip_bound(160); }},
        {"keep_result(0, 1)", 1, 0, [] { return psx_ws_cull_keep_result(0, 1); }},
        {"activation margin", 53 + 4, 0, [] { return int32_t(psx_ws_activation_margin()); }},
    };
    gpu_ws_set_activation_guard_pixels(4);
    widescreen_16_9(1);
    for (const Case& c : cases)
        EXPECT_EQ(c.hook(), c.widened) << c.what;
    gpu_ws_set_margin_override(0);
    for (const Case& c : cases)
        EXPECT_EQ(c.hook(), c.vanilla) << c.what << " with margin override 0";
    // The clip bound does not grow with the margin: a single pixel already lifts it to the largest
    // int32_t.
    gpu_ws_set_margin_override(1);
    EXPECT_EQ(psx_ws_xclip_bound(160), 0x7FFFFFFF);
    gpu_ws_set_margin_override(-1);
    gpu_ws_configure(16, 9, 0, 0, 0);
    for (const Case& c : cases)
        EXPECT_EQ(c.hook(), c.vanilla) << c.what << " in mode 0";
}

TEST_F(WsHooks, DepthAndPlaneFollowTheAspectInMode2)
{
    widescreen_16_9(2);
    // Depth scales by 4/3 and the plane component by 3/4, the ratio between 4:3 and 16:9. The
    // negative case shows rounding toward zero: -1333, not -1334.
    EXPECT_EQ(psx_ws_depth_bound(1000), 1333);
    EXPECT_EQ(psx_ws_plane_nx(1000), 750);
    EXPECT_EQ(psx_ws_depth_bound(-1000), -1333);
}

// A site answers when both its address and its instruction word match, which keeps a hook off
// other code loaded at the same address.
TEST_F(WsHooks, KeepAndAngleSitesMatchAddressAndWord)
{
    const uint32_t keep_addr = 0x80013000, keep_word = 0x2862000A;  // SLTI
    const int32_t forced = 1;
    gpu_ws_set_cull_keep_sites(&keep_addr, &keep_word, &forced, 1);
    const uint32_t angle_addr = 0x80013100, angle_word = 0x24020200;  // ADDIU v0, zero, 512
    gpu_ws_set_angle_sites(&angle_addr, &angle_word, 1);
    widescreen_16_9(1);
    int32_t out = -1;
    // 0xA0013000 is the uncached mirror of 0x80013000, so the match must ignore the segment bits.
    EXPECT_EQ(psx_ws_cull_keep_site(0xA0013000, keep_word, 0, &out), 1);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(psx_ws_cull_keep_site(keep_addr, keep_word + 1, 0, &out), 0);
    EXPECT_EQ(psx_ws_angle_site(angle_addr, angle_word, &out), 1);
    EXPECT_EQ(out, 604);
    // A full turn is 4096, so 512 is 45 degrees. The margin scales the tangent by (160 + 53) / 160
    // = 1.331, and the arctangent of that is 53.09 degrees, or 604.
    EXPECT_EQ(psx_ws_widen_angle_q12(512, 53), 604);
    // Clamped just below 1024, a quarter turn, where the tangent has no finite value.
    EXPECT_EQ(psx_ws_widen_angle_q12(1100, 10), 1023);
    EXPECT_EQ(psx_ws_widen_angle_q12(512, 0), 512);
    // In mode 0 a matching site still returns 1 for handled, but the value is the guest's own: 512
    // here, and below the compare result of 0 that was passed in.
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(psx_ws_angle_site(angle_addr, angle_word, &out), 1);
    EXPECT_EQ(out, 512);
    EXPECT_EQ(psx_ws_cull_keep_site(keep_addr, keep_word, 0, &out), 1);
    EXPECT_EQ(out, 0);
}

// Sets up one cone site with its registers, forward vector and draw queue in guest memory, so each
// decision depends on the object, its offset and the queue count.
struct Cone : WsTest {
    static constexpr uint32_t kSite = 0x80012000;
    static constexpr uint32_t kForward = 0x80160000;
    static constexpr uint32_t kQueueCount = 0x80170000;
    static constexpr uint32_t kObject = 0x80180000;
    CPUState cpu{};

    void SetUp() override
    {
        WsTest::SetUp();
        const uint32_t word = slti_word(1);
        // 724 / 1024 is about 0.707, the cosine of 45 degrees.
        const int32_t cos45 = 724;
        const uint8_t object = 4, x = 5, z = 6, y = 7;
        // The object pointer and its x, z and y offsets are taken from registers 4 to 7, which
        // decide() fills. One queue is in use, with a capacity of 10 and bit 3 of its mask set to
        // match the byte 3 stored at kObject.
        const uint32_t counts[3] = {kQueueCount, 0, 0}, caps[3] = {10, 0, 0}, masks[3] = {1u << 3, 0, 0};
        gpu_ws_set_aspect_cone(&kSite, &word, &cos45, &object, &x, &z, &y, nullptr, 1, kForward, 0, 20, 2, counts,
                               caps, masks);
        // A forward vector along z with length 4096, so the value in register 6 is the distance
        // ahead.
        psx_write_half(kForward, 0);
        psx_write_half(kForward + 2, 4096);
        psx_write_half(kForward + 4, 0);
        psx_write_byte(kObject, 3);
        psx_write_half(kQueueCount, 0);
        gpu_ws_set_cull_guard_pixels(10);  // margin 63: visible within 53, guard band to 63
        widescreen_16_9(1);
    }

    // The decision for an object at lateral offset px, 100 units ahead; the game rejects it.
    int32_t decide(uint32_t object, int32_t px)
    {
        cpu.gpr[4] = object;
        cpu.gpr[5] = uint32_t(px);
        cpu.gpr[6] = 100;
        cpu.gpr[7] = 0;
        // Starts at a value that is neither keep nor reject, so a hook that leaves it unwritten
        // fails the caller's check. 0 keeps the object and 1 is the game's own reject.
        int32_t out = -1;
        EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, kSite, slti_word(1), 1, &out), 1);
        return out;
    }
};

// With a 45-degree half angle the 4:3 edge lies at 100 for an object 100 ahead. A margin of 53
// moves it to 100 x 213 / 160 = 133 and the guard margin of 63 to 139, so 120 is visible, 136 is
// in the guard band and 145 is beyond both. Order matters, because each decision for an object can
// change its remembered state.
TEST_F(Cone, BandsHysteresisAndQueueGuard)
{
    EXPECT_EQ(decide(kObject, 120), 0) << "inside the visible cone";
    EXPECT_EQ(decide(kObject, 136), 0) << "guard band, queue has room";
    EXPECT_EQ(decide(kObject, 145), 0) << "hysteresis band, was inside";
    EXPECT_EQ(decide(kObject + 64, 145), 1) << "hysteresis band, never inside";
    EXPECT_EQ(decide(kObject, 160), 1) << "outside every band";
    // Brings the object back inside, so the next rejection is due to the full queue and not to
    // lost state.
    EXPECT_EQ(decide(kObject, 120), 0);
    psx_write_half(kQueueCount, 8);  // 8 >= 10 - 2: full
    EXPECT_EQ(decide(kObject, 145), 1) << "hysteresis band, queue full";
    EXPECT_EQ(decide(kObject, 145), 1) << "its state was cleared";
    WsConeSiteDebug d{};
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, &d), 1);
    EXPECT_EQ(d.address, (kSite & 0x1FFFFFFF) | 0x80000000u);
    // The tallies add up over the calls above: 120 twice is visible, and the outside rejects are
    // the second object at 145, kObject at 160 and kObject at 145 after its state was cleared.
    EXPECT_EQ(d.visible_keep, 2u);
    EXPECT_EQ(d.guard_keep, 1u);
    EXPECT_EQ(d.hysteresis_keep, 1u);
    EXPECT_EQ(d.outside_reject, 3u);
    EXPECT_EQ(d.queue_reject, 1u);
    EXPECT_EQ(ws_aspect_cone_queue_highwater[0], 8u);

    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(decide(kObject, 120), 1) << "no margin: the game's own result";
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, &d), 1);
    EXPECT_EQ(d.identity_43, 1u);
    int32_t out = 0;
    // An address with no registered site returns 0, which leaves the instruction to the caller.
    EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, kSite + 4, 0, 1, &out), 0);
}

TEST_F(WsHooks, StreamerWidensByWholeTilesOnNarrowDisplays)
{
    widescreen_16_9(2);
    gpu_ws_qzr6_set_freshfix(0);
    // A margin of 53 needs four whole 16-pixel tiles on each side, so 21 columns become 29 and the
    // left edge moves by 64 pixels.
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29);
    EXPECT_EQ(psx_ws_qzr6_bg_cols(21), 29);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_left(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164);
    // The start column wraps in the 64-column ring: (2 - 4) & 63 = 62.
    EXPECT_EQ(psx_ws_bg2d_startcol(2, 63), 62);
    EXPECT_EQ(psx_ws_qzr6_bg_startcol(2), 62);
    EXPECT_EQ(psx_ws_qzr6_bg_undercap(1500), 0);
    EXPECT_EQ(psx_ws_bg2d_undercap(999, 500), 1) << "the configured cap replaces the game's";
    gpu_write_gp1(0x08000002);  // 512 wide
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
    EXPECT_EQ(psx_ws_bg2d_startcol(66, 63), 2);
    EXPECT_EQ(psx_ws_bg2d_undercap(999, 500), 0);
    // Set back by hand, because the switch was turned off above and outlives the test.
    gpu_ws_qzr6_set_freshfix(1);
}

// Builds a one-screen map in guest memory, lets a column call fill the ring, then checks the ring
// against the map.
TEST_F(WsHooks, StreamerRefillWritesTheTilesTheRingShouldHold)
{
    constexpr uint32_t kLayer = 0x80110000, kRing = 0x80120000, kMapSize = 0x80130000, kStride = 0x80130004;
    constexpr uint32_t kMap = 0x80140000, kTiles = 0x80150000;
    gpu_ws_bg2d_configure(kLayer, kRing, kMapSize, kStride, 64, 1, 84, 1000);
    psx_write_half(kLayer + 10, 0);    // scroll x
    psx_write_half(kLayer + 14, 16);   // scroll y: 18 rows from row 0
    psx_write_byte(kLayer + 77, 0);    // first and last map screen
    psx_write_byte(kLayer + 78, 0);
    psx_write_byte(kLayer + 82, 0x80);  // no parent
    psx_write_byte(kMapSize, 1);
    psx_write_half(kStride, 0);
    // The streamer finds the map and tile tables through these two scratchpad pointers, so both
    // must be written before the refill.
    psx_write_word(0x1F800004, kMap);
    psx_write_word(0x1F800008, kTiles);
    psx_write_byte(kMap, 0);
    psx_write_byte(kMap + 1, 0);
    // Each tile gets its own value, so a cell copied from the wrong row or column is noticed.
    for (uint32_t i = 0; i < 256; ++i)
        psx_write_half(kTiles + 2 * i, 0x100 + i);
    // Zero is none of the tile values, so a visible cell the refill skipped would count as bad.
    for (uint32_t i = 0; i < 64 * 32; ++i)
        psx_write_half(kRing + 2 * i, 0);
    widescreen_16_9(2);
    frame(11000);  // a frame whose first column call has not come yet
    psx_ws_qzr6_bg_cols(21);
    int bad = 0;
    EXPECT_EQ(gpu_ws_qzr6_validate(&bad), 21 * 18);
    EXPECT_EQ(bad, 0) << "the first column call of the frame refilled the ring";
    EXPECT_EQ(gpu_ws_qzr6_refill_cols(), 29);
    // Row 3, column 5 of the ring holds tile 3 x 16 + 5 = 53 of the 16-tile-wide screen, which is
    // 0x135.
    EXPECT_EQ(psx_read_half(kRing + 3 * 64 * 2 + 5 * 2), 0x100u + 3 * 16 + 5);
    // Validation counts a damaged cell and does not repair it; the 0xDEAD stays and later proves
    // that the refused refill wrote nothing.
    psx_write_half(kRing, 0xDEAD);
    EXPECT_EQ(gpu_ws_qzr6_validate(&bad), 21 * 18);
    EXPECT_EQ(bad, 1);

    // A ring width that is no power of two cannot be addressed: the refill leaves the ring alone.
    gpu_ws_bg2d_configure(kLayer, kRing, kMapSize, kStride, 0, 1, 84, 1000);
    psx_ws_qzr6_bg_refill_all();
    EXPECT_EQ(gpu_ws_qzr6_refill_cols(), 0);
    EXPECT_EQ(gpu_ws_qzr6_validate(&bad), 0);
    EXPECT_EQ(psx_read_half(kRing), 0xDEADu);
    // The fixture does not call this function itself, so the test replaces its own layout before
    // it ends.
    gpu_ws_bg2d_configure(0x800971F8u, 0x800A21B8u, 0x800CD338u, 0x8008EC10u, 64, 3, 84, 1000);
}

TEST_F(WsHooks, BackdropValuesAndTheirRing)
{
    widescreen_16_9(2);
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 16), 100) << "without automatic backdrops";
    gpu_ws_set_auto_hooks(0, 1);
    g_ws_bd_margin = 12;
    frame(12000);
    // The second argument picks the side, adding the margin for 1 and subtracting it for 0. The
    // sign of the third does not matter to the result.
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, -16), 112);
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, 16), 88);
    // A margin of -1 gives the largest signed 16-bit value instead of an offset.
    g_ws_bd_margin = -1;
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 16), 0x7FFF);
    g_ws_bd_margin = 0;
    gpu_ws_set_auto_hooks(0, 0);

    char buf[4096];
    const int len = psx_ws_backdrop_ring_json(buf, sizeof buf);
    EXPECT_EQ(len, int(std::strlen(buf)));
    const std::string json(buf);
    // The entry belongs to the call with -16: 100 went in, 112 came out, and the width was stored
    // as the positive 16.
    EXPECT_NE(json.find("{\"f\":12000,\"pc\":\"00000000\",\"k\":2,\"wc\":16,\"o\":100,\"fin\":112,\"ext\":0,"
                        "\"cam\":0,\"cnt\":0,\"base\":\"00000000\",\"dl\":\"00000000\"}"),
              std::string::npos)
        << json.substr(0, 300);
    EXPECT_EQ(json.back(), ']');
    // Too small for the whole ring, so the writer has to stop early and still return the length of
    // a closed array.
    char small[450];
    const int cut = psx_ws_backdrop_ring_json(small, sizeof small);
    EXPECT_LT(cut, int(sizeof small));
    EXPECT_EQ(small[cut - 1], ']') << "entries stop while 200 bytes remain and the array is closed";
}

}  // namespace
