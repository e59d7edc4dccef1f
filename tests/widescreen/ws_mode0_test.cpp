// Mode 0 is the default and leaves every primitive as the guest drew it, whatever else is set.
#include <gtest/gtest.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_evidence.h"
#include "runtime/widescreen/ws_prepass.h"
#include "runtime/widescreen/ws_viewport.h"
#include "ws_fixture.h"

namespace {

using WsMode0 = WsTest;

constexpr uint32_t kPackets = 0x80090000;

// A frame's packet stream: polygons of every kind, rectangles and sprites, lines, a fill and a
// drawing-area change, all from guest packet addresses.
void play_stream()
{
    uint32_t at = kPackets;
    const auto packet = [&](std::initializer_list<uint32_t> words) {
        WsTest::gp0(words, at);
        at += 4 * uint32_t(words.size()) + 4;  // room for a list header word
    };
    packet({0xE3000000, 0xE4000000 | 239u << 10 | 319u});
    packet({0x02102030, xy(0, 0), 240u << 16 | 320u});
    packet({0x20FF0000, xy(-60, 10), xy(100, 20), xy(20, 200)});
    packet({0x28FF0000, xy(0, 0), xy(320, 0), xy(0, 240), xy(320, 240)});
    packet({0x2C808080, xy(290, 8), 0x00010000, xy(310, 8), 0x00080010, xy(290, 24), 0x00001000, xy(310, 24),
            0x00001010});
    packet({0x38000000, xy(10, 0), 0, xy(310, 0), 0, xy(10, 120), 0, xy(310, 120)});
    packet({0x3C808080, xy(4, 200), 0x00020000, 0, xy(40, 200), 0x00080020, 0, xy(4, 230), 0x00002000, 0,
            xy(40, 230), 0x00002020});
    packet({0x40FFFFFF, xy(2, 2), xy(60, 30)});
    packet({0x60FFFFFF, xy(0, 0), 240u << 16 | 320u});
    packet({0x64808080, xy(280, 200), 0x00030000, 16u << 16 | 32u});
    packet({0x68FFFFFF, xy(300, 5)});
    packet({0x6C808080, xy(301, 6), 0x00040000});
    packet({0x74808080, xy(8, 8), 0x00050000});
    packet({0x7C808080, xy(300, 220), 0x00060000});
}

void enable_every_switch()
{
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_set_clear_reveal(1);
    gpu_ws_set_nw_hud_corners(1);
    gpu_ws_set_nw_backdrop(1);
    gpu_ws_set_nw_phase_backdrop(1);
    gpu_ws_set_nw_textured_edges(1, 150);
    gpu_ws_set_cull_guard_pixels(8);
    CPUState cpu{};
    cpu.read_word = psx_read_word;
    cpu.gpr[kPsxRegA0] = kPackets + 4 * 12;
    psx_ws_sprite_tag(&cpu);
}

TEST_F(WsMode0, RecordedStreamIsUnchangedWithEverySwitchSet)
{
    const uint32_t anchor = 0x80050000;
    psx_write_word(anchor, 100);
    play_stream();
    const std::vector<WsCall> plain = g_ws_calls;
    ASSERT_FALSE(calls("draw_").empty());
    EXPECT_TRUE(calls("wide_clear").empty());
    EXPECT_TRUE(calls("wide_configure").empty());

    gpu_ws_configure(16, 9, anchor, 1, 0);
    enable_every_switch();
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(kPackets - 4);
    g_ws_calls.clear();
    play_stream();
    gpu_write_gp1(0x03000001);  // display off: no margins to reveal in mode 0
    EXPECT_EQ(g_ws_calls, plain);

    // The same stream does change once widening is on, so it exercises the transforms.
    gpu_ws_configure(16, 9, anchor, 1, 2);
    gpu_write_gp1(0x03000000);
    g_ws_calls.clear();
    play_stream();
    EXPECT_NE(g_ws_calls, plain);
}

}  // namespace
