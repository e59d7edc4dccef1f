/*
 * Checks that the GPU's state can be saved to a fixed-size byte block and restored, even in the
 * middle of a polyline or an upload. Tests bring the core into a state with GP0 words, take a
 * snapshot, reset or change the core, read the block back and send further words to see where it
 * goes on. Byte offsets are spelled out because the layout itself is under test. The last test
 * covers the text dump of the same core.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu_core_fixture.h"
#include "platform/byte_io.h"
#include "runtime/gpu/gpu_snapshot.h"

namespace {

using Calls = std::vector<BackendCall>;

std::vector<uint8_t> snapshot()
{
    std::vector<uint8_t> s(static_cast<size_t>(gpu_snapshot_bytes()));
    gpu_snapshot_write(s.data());
    return s;
}

TEST_F(GpuCore, SnapshotIs288BytesWithTheUnalignedPolylineFields)
{
    ASSERT_EQ(gpu_snapshot_bytes(), GPU_SNAPSHOT_BYTES);
    gp0({0xE5000000 | 0x7FFu << 11 | 3u});  // offset (3, -1)
    gp0({0x5800001F, xy(100, 200)});        // shaded polyline: one vertex so far
    const std::vector<uint8_t> s = snapshot();
    // The offset's y is an 11-bit signed field, so 0x7FF is stored as a full 32-bit -1. The vertex
    // is saved with the offset already added: (100, 200) becomes (103, 199). Colour byte 0x1F
    // loses its low three bits and becomes 3.
    EXPECT_EQ(platform::le_get_u32(&s[64]), 3u);
    EXPECT_EQ(platform::le_get_u32(&s[68]), 0xFFFFFFFFu);
    EXPECT_EQ(platform::le_get_u32(&s[140]), 4u);               // gp0_state: shaded polyline
    EXPECT_EQ(platform::le_get_u16(&s[224]), 0x0003);           // polyline_color
    EXPECT_EQ(platform::le_get_u32(&s[226]), 103u);             // polyline_prev_x
    EXPECT_EQ(platform::le_get_u32(&s[230]), 199u);             // polyline_prev_y
    EXPECT_EQ(platform::le_get_u16(&s[234]), 0x0003);           // polyline_prev_c
    EXPECT_EQ(platform::le_get_u32(&s[240]), 1u);               // polyline_has_prev
    EXPECT_EQ(platform::le_get_u32(&s[120]), 0x200u);           // h_display_x1 after reset
    EXPECT_EQ(platform::le_get_u32(&s[216]), 0xFFFFFFFFu);      // no source announced

    // Restored into a reset GPU, the polyline goes on from its previous vertex.
    gpu_reset_state(1);
    ASSERT_EQ(gpu_snapshot_read(s.data(), uint32_t(s.size())), 1);
    g_calls.clear();
    // The new vertex comes out at (113, 199), which shows that the drawing offset was restored
    // along with the polyline.
    gp0({0x00F80000, xy(110, 200), 0x55555555});
    EXPECT_EQ(draws(), (Calls{{"draw_shaded_line", {103, 199, 3, 113, 199, 0x7C00}}}));
    EXPECT_EQ(snapshot().size(), 288u);
}

TEST_F(GpuCore, SnapshotMidUploadContinuesTheUpload)
{
    gp0({0xE3000000 | 2u << 10 | 1u, 0xA0000000, xy(8, 4), 0x00020002, 0x00020001});
    // Taken after one of the two data words. The block carries the position reached in the
    // rectangle but not the pixels, so the upload resumes at the second row.
    const std::vector<uint8_t> s = snapshot();
    gpu_reset_state(1);
    // Cleared between reset and read, so the log shows only what the reader itself sends to the
    // backend.
    g_calls.clear();
    ASSERT_EQ(gpu_snapshot_read(s.data(), uint32_t(s.size())), 1);
    // The reader pushes the drawing area to the backend and nothing else.
    EXPECT_EQ(g_calls, (Calls{{"set_draw_area", {1, 2, 1023, 511}}}));
    gp0({0x00040003});
    EXPECT_EQ(calls("vram_transfer_in"), (Calls{{"vram_transfer_in", {8, 4, 2, 2}}}));
    EXPECT_EQ(g_transfer_pixels, (std::vector<uint16_t>{0, 0, 3, 4}));  // the first word went with the reset
    EXPECT_EQ(platform::le_get_u32(&snapshot()[140]), 0u);  // idle again
}

TEST_F(GpuCore, SnapshotOfWrongSizeOrImpossibleStateIsRefusedWhole)
{
    gp0({0xE1000007});
    // The snapshot holds texture page bits 7 while the live GPU is moved on to 1, so even a partly
    // applied block would show in the comparison with the state saved before.
    std::vector<uint8_t> s = snapshot();
    gp0({0xE1000001});
    const std::vector<uint8_t> before = snapshot();
    EXPECT_EQ(gpu_snapshot_read(s.data(), 287), 0);
    std::vector<uint8_t> longer = s;
    longer.push_back(0);
    EXPECT_EQ(gpu_snapshot_read(longer.data(), 289), 0);
    EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);
    // Packet positions that would run past the packet buffer, and an oversized upload rectangle.
    std::vector<uint8_t> bad = s;
    platform::le_put_u32(&bad[140], 9);
    EXPECT_EQ(gpu_snapshot_read(bad.data(), 288), 0);
    bad = s;
    platform::le_put_u32(&bad[140], 1);
    // The packet buffer holds 16 words, so positions 20 and 30 both lie beyond it.
    platform::le_put_u32(&bad[208], 20);
    platform::le_put_u32(&bad[212], 30);
    EXPECT_EQ(gpu_snapshot_read(bad.data(), 288), 0);
    bad = s;
    platform::le_put_u16(&bad[248], 2000);
    EXPECT_EQ(gpu_snapshot_read(bad.data(), 288), 0);
    EXPECT_EQ(snapshot(), before);
    // The unmodified block is accepted, so the refusals above came from the changes made to it.
    EXPECT_EQ(gpu_snapshot_read(s.data(), 288), 1);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 7u);
}

TEST_F(GpuCore, CosimDumpNamesEveryFieldAndCutsToTheBuffer)
{
    char text[4096];
    gpu_cosim_dump(text, sizeof text);
    const std::string dump = text;
    EXPECT_EQ(dump.rfind(" texpage_x 0 texpage_y 0", 0), 0u);
    EXPECT_NE(dump.find(" h_display_x2 c00"), std::string::npos);
    EXPECT_NE(dump.find(" gp0_cmd_buf15 00000000 gp0_words_collected"), std::string::npos);
    EXPECT_NE(dump.find(" gp0_next_source_addr ffffffff"), std::string::npos);
    EXPECT_EQ(dump.find("s_d24"), std::string::npos);
    EXPECT_EQ(dump.back(), '\n');
    char small[12];
    gpu_cosim_dump(small, sizeof small);
    // Twelve bytes leave room for eleven characters and the terminating zero, so the cut may fall
    // between a name and its value.
    EXPECT_STREQ(small, " texpage_x ");
}

}  // namespace
