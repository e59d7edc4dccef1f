// Scene evidence: sprite tags, overhang stamps, the ordering-table prepass with UI grouping, the
// vertical split trace and the census dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/debug_rings.h"
#include "runtime/widescreen/ws_census.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_evidence.h"
#include "runtime/widescreen/ws_internal.h"
#include "runtime/widescreen/ws_prepass.h"
#include "runtime/widescreen/ws_split.h"
#include "runtime/widescreen/ws_ui_group.h"
#include "runtime/widescreen/ws_viewport.h"
#include "ws_fixture.h"

namespace {

using WsEvidence = WsTest;

// Guest address of the word that gpu_ws_configure is told to use as the anchor.
constexpr uint32_t kAnchorAddr = 0x80050000;
constexpr uint32_t kFlatTriangle = 0x20000000;
// Command 0x74 draws an 8x8 textured sprite; 0x808080 is the neutral colour.
constexpr uint32_t kSprite8 = 0x74808080;
constexpr uint32_t kOtBase = 0x80080000;
// The link value that ends an ordering table. It fills the low 24 bits of a header, below the word
// count.
constexpr uint32_t kListEnd = 0x00FFFFFF;

// Calls the sprite hook as guest code would, with the packet address in A0. Only the word reader
// of its CPU state is connected.
struct Tagger {
    CPUState cpu{};
    Tagger() { cpu.read_word = psx_read_word; }
    void operator()(uint32_t packet)
    {
        cpu.gpr[kPsxRegA0] = packet;
        psx_ws_sprite_tag(&cpu);
    }
};

int tagged(uint32_t source) { return ws_tag_lookup(source, nullptr); }

TEST_F(WsEvidence, SpriteTagsLiveForTwoFramesAndMatchTheHeaderWord)
{
    gpu_ws_configure(16, 9, kAnchorAddr, 0, 1);
    psx_write_word(kAnchorAddr, 0x0001FFF0);  // anchor -16 after truncation to 16 bits
    Tagger tag;
    // The tag is made in frame 5000, is still found at 5002, two frames later, and has expired at
    // 5003.
    frame(5000);
    tag(0x80061000);
    int32_t anchor = 0;
    EXPECT_EQ(ws_tag_lookup(0x80061004, &anchor), 1) << "the packet's first command word after the header";
    EXPECT_EQ(anchor, -16);
    EXPECT_EQ(tagged(0x80061000), 1);
    frame(5002);
    EXPECT_EQ(tagged(0x80061000), 1);
    frame(5003);
    EXPECT_EQ(tagged(0x80061000), 0);
    gpu_ws_configure(4, 3, kAnchorAddr, 0, 0);
    // Back to the frame in which the tag was made, so its age cannot be the reason for the miss.
    frame(5000);
    EXPECT_EQ(tagged(0x80061000), 0) << "mode 0 tags nothing";
}

TEST_F(WsEvidence, NinthTagOfOneHomeSlotEvictsByAge)
{
    gpu_ws_configure(16, 9, kAnchorAddr, 0, 1);
    Tagger tag;
    // Keys 16 KiB apart share the home slot (key >> 2 modulo 4096).
    const auto key = [](int i) { return 0x80100000u + uint32_t(i) * 0x4000u; };
    frame(6000);
    // Eight keys with one home slot fill that slot and the seven after it.
    for (int i = 0; i < 8; ++i)
        tag(key(i));
    // One frame later all eight tags are still live, so the ninth finds no expired slot and takes
    // the home slot, which held key(0).
    frame(6001);
    tag(key(8));
    EXPECT_EQ(tagged(key(0)), 0) << "the home slot was overwritten";
    EXPECT_EQ(tagged(key(8)), 1);

    // Another home slot: when slots h+1..h+7 are old enough, the last of them is the victim and the
    // refreshed home slot survives.
    const auto key2 = [](int i) { return 0x80100100u + uint32_t(i) * 0x4000u; };
    // These keys start at slot 64 (0x100 >> 2), clear of slots 0 to 7 used above.
    frame(7000);
    for (int i = 0; i < 8; ++i)
        tag(key2(i));
    // The tags from frame 7000 are now three frames old and expired. Tagging key2(0) again renews
    // the home slot before key2(8) looks for a place.
    frame(7003);
    tag(key2(0));
    tag(key2(8));
    EXPECT_EQ(tagged(key2(0)), 1);
    EXPECT_EQ(tagged(key2(8)), 1);
}

TEST_F(WsEvidence, FourOverhangsInTwoFramesSustainTheScene)
{
    // Each triangle spans x from -100 to 10 and so reaches past the left edge of the screen.
    const auto overhangs = [](int n) {
        for (int i = 0; i < n; ++i)
            gp0({kFlatTriangle, xy(-100, 0), xy(10, 0), xy(10, 10)});
    };
    // Other tests may have moved the stamp already, so it is compared with its value at the start.
    const int32_t before = ws_sust_ovh_stamp;
    frame(8000);
    overhangs(3);
    frame(8001);
    overhangs(3);
    EXPECT_EQ(ws_sust_ovh_stamp, before);
    // Frame 8002 has four overhangs but the frame before it had three, so the stamp does not move
    // yet. It does in 8003, the second frame in a row with four, where ws_ovh_prev holds the count
    // of 8002.
    frame(8002);
    overhangs(4);
    EXPECT_EQ(ws_sust_ovh_stamp, before);
    frame(8003);
    overhangs(4);
    EXPECT_EQ(ws_sust_ovh_stamp, 8003);
    EXPECT_EQ(ws_ovh_prev, 4);
}

// An ordering table in RAM: nodes with a header (count << 24 | next) and their packets.
struct OrderingTable {
    uint32_t next_free = kOtBase;
    // 0 means that there is no earlier node to link from.
    uint32_t last = 0;

    // Appends a node and returns its guest address. The node is written as the end of the list,
    // then the previous header gets its address in the low 24 bits and keeps its count. Three
    // words at 0x80080000 give the header 0x03FFFFFF; the next node lands at 0x80080010 and turns
    // it into 0x03080010.
    uint32_t node(const std::vector<uint32_t>& words)
    {
        const uint32_t at = next_free;
        psx_write_word(at, uint32_t(words.size()) << 24 | kListEnd);
        for (size_t i = 0; i < words.size(); ++i)
            psx_write_word(at + 4 + 4 * uint32_t(i), words[i]);
        if (last)
            psx_write_word(last, (psx_read_word(last) & 0xFF000000) | (at & 0xFFFFFF));
        last = at;
        next_free = at + 4 + 4 * uint32_t(words.size());
        return at;
    }
};

// Three words per sprite: command, position, and a CLUT in the upper half of the third. The first
// sprite is at x = 0 and the next at 48, then every 8 pixels. Distinct CLUTs make each sprite
// differ in its key.
std::vector<uint32_t> sprites(int n, bool distinct_cluts)
{
    std::vector<uint32_t> w;
    for (int i = 0; i < n; ++i) {
        w.push_back(kSprite8);
        w.push_back(xy(i == 0 ? 0 : 40 + 8 * i, 20));
        w.push_back(uint32_t(distinct_cluts ? i + 1 : 1) << 16);
    }
    return w;
}

TEST_F(WsEvidence, PrepassGroupsTheLastSlotsUiAndGoesDenseAbove31)
{
    widescreen_16_9(1);
    gpu_ws_set_auto_ui_squash(1);
    for (int n : {31, 32}) {
        OrderingTable ot;
        const uint32_t start = ot.node(sprites(3, true));  // before the first empty slot: skipped
        ot.node({});
        ot.node(sprites(2, true));
        ot.node({});
        ot.node(sprites(n, true));
        gpu_ws_prepass_linked_list(start);
        // Only the last filled node counts, so neither the three nor the two sprites before it
        // show up. ASSERT, because entry 0 is read below.
        ASSERT_EQ(ws_ui_prepass_count, uint32_t(n));
        EXPECT_EQ(ws_ui_prepass_rank, 1);
        EXPECT_EQ(ws_auto_ui_dense, n == 32 ? 1 : 0);
        EXPECT_EQ(ws_ui_prepass[0].x, 0);
        // With 31 entries the sprite at x = 0 keeps the left pivot; at 32 the dense state moves it
        // to the centre, 160.
        EXPECT_EQ(ws_ui_prepass[0].pivot, n == 32 ? 160 : 0) << n << " entries";
    }
}

TEST_F(WsEvidence, RunawayListLeavesNoEntries)
{
    widescreen_16_9(1);
    gpu_ws_set_auto_ui_squash(1);
    // The walk never meets the end marker here, so it has to stop by itself and must not leave a
    // partial result.
    psx_write_word(kOtBase, 0x00000000 | (kOtBase & 0xFFFFFF));  // an empty node pointing at itself
    gpu_ws_prepass_linked_list(kOtBase);
    EXPECT_EQ(ws_ui_prepass_count, 0u);
}

TEST_F(WsEvidence, UiGroupingJoinsCloseItemsOfOneKey)
{
    struct Case {
        int32_t x, w, centre_pivot;
    };
    // The pivot follows the third of the 320-pixel screen that holds the centre x + w / 2. Centre
    // 53 gives 0, 107 and 213 give 160, and 214 gives 320.
    for (const Case& c : {Case{52, 2, 0}, Case{106, 2, 160}, Case{213, 2, 320}, Case{212, 2, 160}})
        EXPECT_EQ(ws_ui_anchor_for_bounds(c.x, c.w, 320), c.centre_pivot) << "centre " << c.x + c.w / 2;

    // Each item is key, x, width and pivot; -1 shows that a pivot has yet to be assigned.
    WsUiItem joined[] = {{7, 0, 20, -1}, {7, 44, 20, -1}, {7, 140, 20, -1}};
    ws_ui_group_assign(joined, 3, 320, 0);
    EXPECT_EQ(joined[0].pivot, 0);
    EXPECT_EQ(joined[1].pivot, 0);  // joined to the first (gap 24): the group 0..64 is in the left third
    EXPECT_EQ(joined[2].pivot, 160);
    // The first item ends at 110 and the second starts at 135, a gap of 25, one more than joins.
    // The third is only 2 pixels from the first but has key 8. The centres 100, 145 and 122 then
    // decide the pivots one by one.
    WsUiItem apart[] = {{7, 90, 20, -1}, {7, 135, 20, -1}, {8, 112, 20, -1}};
    ws_ui_group_assign(apart, 3, 320, 0);
    EXPECT_EQ(apart[0].pivot, 0) << "gap 25 does not join";
    EXPECT_EQ(apart[1].pivot, 160);
    EXPECT_EQ(apart[2].pivot, 160) << "another key never joins";
    // With the last argument set to 1 the first item gets the centre pivot although it lies in the
    // left third.
    ws_ui_group_assign(apart, 3, 320, 1);
    EXPECT_EQ(apart[0].pivot, 160);
}

TEST_F(WsEvidence, SplitScreenNeedsBothHalvesWithin8Frames)
{
    const auto draw_area = [](int l, int r) {
        gp0({0xE3000000 | uint32_t(l), 0xE4000000 | 239u << 10 | uint32_t(r)});
    };
    draw_area(0, 159);
    draw_area(160, 319);
    gpu_vblank_tick();
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1);
    for (int i = 0; i < 8; ++i)
        gpu_vblank_tick();
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1);
    gpu_vblank_tick();
    int left = 0, right = 0;
    gpu_vertical_split_debug(nullptr, &left, &right);
    // The first tick leaves the age of the left half at 0, the eight after it bring it to 8, and
    // this one to 9, past the limit.
    EXPECT_EQ(left, 9);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);

    draw_area(0, 159);
    draw_area(160, 319);
    gpu_write_gp1(0x08000002);  // 512 wide: the size change forgets what was seen
    draw_area(0, 255);
    gpu_vblank_tick();
    gpu_vertical_split_debug(nullptr, &left, &right);
    // The left half was drawn again after the size change and has age 0. The right half was drawn
    // only before it, so its age reads 255 instead of 0.
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 255);
}

TEST_F(WsEvidence, CensusDumpStaysInsideItsFolder)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ws_census_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    debug_rings_arm();
    gpu_ws_census_set_folder(dir);
    frame(9000);
    // Earlier draws may have been counted already, so only the increase is checked.
    const uint64_t seq = gpu_ws_census_seq();
    gp0({kFlatTriangle, xy(-30, 5), xy(10, 0), xy(40, 10)}, 0x80090000);
    EXPECT_EQ(gpu_ws_census_seq(), seq + 1);
    // A range whose first frame is after its last matches no rows. The return value is the number
    // of rows written.
    EXPECT_EQ(gpu_ws_census_dump(9001, 9000, "empty.csv"), 0);
    EXPECT_EQ(gpu_ws_census_dump(9000, 9000, "one.csv"), 1);
    std::ifstream in(dir / "one.csv");
    std::string header, line;
    std::getline(in, header);
    std::getline(in, line);
    EXPECT_EQ(header, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    // x and y are the first vertex, (-30, 5); xmin and xmax span all three vertices, -30 to 40.
    // The opcode is the top byte of the command word, and no tag was made for this address.
    EXPECT_EQ(line, "9000,0x80090000,0,0,-30,5,-30,40,0,0x20,0");
    // An absolute path, a step up, and a path that goes down one folder but up two: each ends
    // outside the census folder and must return -1.
    for (const char* bad : {"/tmp/ws_census_escape.csv", "../escape.csv", "a/../../escape.csv"})
        EXPECT_EQ(gpu_ws_census_dump(9000, 9000, bad), -1) << bad;
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "escape.csv"));
    // The folder setting outlives this test, so it is pointed elsewhere before the directory is
    // deleted.
    gpu_ws_census_set_folder(".");
    std::filesystem::remove_all(dir);
}

}  // namespace
