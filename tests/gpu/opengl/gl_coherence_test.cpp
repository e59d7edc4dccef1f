// VRAM coherence in the window: CPU writes reach the GPU copy (also across a 24-bit movie), movie
// frames on the scan-out band stay on the CPU side, the dual-raster mode never reads back, a load is
// restaged before the next primitive, and the diagnostics read what they say.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "tests/gpu/opengl/gl_window_fixture.h"

namespace gl_test {
namespace {

// GP1 commands carry their number in the top byte. Command 08h sets the display mode, and its bit
// 4 selects 24-bit colour.
constexpr uint32_t kGp1DisplayMode = 0x08000000;
constexpr uint32_t kMode24Bit = 1u << 4;
// Page numbers count in units of 64 VRAM columns, so page 10 starts at column 640. The palette
// lies in the same columns at row 300, below the 256 rows of the page, so texels and palette
// entries do not overwrite each other.
constexpr int kPage4 = 10;
constexpr int kClutX = 640, kClutY = 300;

// Each test starts from a VRAM filled with 0x0421 in 15-bit mode. The fill is deliberately not
// zero: an untouched pixel can then be told from one that was cleared or drawn black.
class GlCoherenceTest : public GlWindowTest {
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        set_depth24(false);
        reset_both(std::vector<uint16_t>(kVramPixels, 0x0421));
        gl_renderer_flush_cpu_uploads();
    }
    void TearDown() override
    {
        set_depth24(false);
        gl().vram_write(0, 511, 0);  // the next CPU write sees the mode change
    }

    // The command sends every other mode bit as zero, so the on and off calls differ in the depth
    // bit alone. This changes the GPU register only; the renderer notices at its next CPU write,
    // which is why the tests follow the call with a write.
    static void set_depth24(bool on) { gpu_write_gp1(kGp1DisplayMode | (on ? kMode24Bit : 0)); }

    // Reads the GPU copy and not gl_vram(), so a test can tell the two sides apart. The check is
    // an EXPECT because ASSERT cannot be used in a function that returns a value.
    static uint16_t gpu_pixel(int x, int y)
    {
        uint16_t v = 0;
        EXPECT_EQ(gl_renderer_fbo_peek(x, y, 1, 1, &v), 1);
        return v;
    }
};

// One write falls on each side of both mode changes. Each has its own column and value, so a lost
// write shows which transition dropped it.
TEST_F(GlCoherenceTest, QueuedWritesSurviveEnteringAndLeavingA24BitDisplay)
{
    gl().vram_write(600, 400, 0x1234);  // queued, not yet on the GPU
    set_depth24(true);
    gl().vram_write(601, 400, 0x2345);  // the policy sees 24-bit mode here
    EXPECT_EQ(gpu_pixel(600, 400), 0x1234);
    EXPECT_EQ(gpu_pixel(601, 400), 0x2345);
    gl().vram_write(602, 400, 0x3456);  // written during the movie
    set_depth24(false);
    gl().vram_write(603, 400, 0x4567);  // the policy sees the movie end here
    EXPECT_EQ(gpu_pixel(602, 400), 0x3456);
    EXPECT_EQ(gpu_pixel(603, 400), 0x4567);
}

TEST_F(GlCoherenceTest, MovieFramesOnTheScanOutBandStayOnTheCpuSide)
{
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    // The frame is measured in 16-bit VRAM columns while a movie pixel takes three bytes, hence
    // 3/2 of the width, rounded up: 320 pixels need 480 columns, 321 need 482.
    const int w = (d.width * 3 + 1) / 2, h = d.height;
    std::vector<uint16_t> frame(size_t(w) * h, 0x7C1F);
    // The 24-bit pass has to come first. It expects the background still on the GPU, which the
    // 15-bit pass replaces with the frame.
    for (bool depth24 : {true, false}) {
        set_depth24(depth24);
        gl().vram_write(1000, 500, 1);  // the policy sees the mode
        gl().vram_transfer_in(d.start_x, d.start_y, w, h, frame.data());
        EXPECT_EQ(gl_vram()[(d.start_y + 3) * kVramW + d.start_x + 5], 0x7C1F);
        EXPECT_EQ(gpu_pixel(d.start_x + 5, d.start_y + 3), depth24 ? 0x0421 : 0x7C1F) << "24-bit " << depth24;
    }
}

TEST_F(GlCoherenceTest, LeavingA24BitDisplayClearsTheRememberedBandOnTheGpu)
{
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    const int w = (d.width * 3 + 1) / 2, h = d.height;
    std::vector<uint16_t> frame(size_t(w) * h, 0x7C1F);
    set_depth24(true);
    gl().vram_write(1000, 500, 1);
    gl().vram_transfer_in(d.start_x, d.start_y, w, h, frame.data());
    set_depth24(false);
    gl().vram_write(1000, 501, 1);
    // Zero is neither the background nor the frame colour, so it proves a clear: a band merely
    // left alone would read 0x0421, and a late upload 0x7C1F.
    EXPECT_EQ(gpu_pixel(d.start_x + 5, d.start_y + 3), 0);
}

TEST_F(GlCoherenceTest, DualRasterModeNeverReadsBack)
{
    gl_renderer_set_cpu_auth_dual(1);
    gl().draw_flat_rect(10, 10, 20, 20, 0x001F);
    // Starts at a value the check rejects, so a call that stores nothing fails the test.
    int dirty = -1;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 0);
    // This is the total of all coherency records, not of read-backs alone. The loop below walks
    // the records added since and looks at the kind in byte 4, where 7 is a read-back.
    const uint64_t readbacks_before = gl_renderer_coh_total();
    EXPECT_EQ(gl().vram_read(15, 15), 0x001F);  // the software rasteriser drew it
    uint8_t rec[kGlCohRecordBytes];
    for (uint64_t n = readbacks_before; n < gl_renderer_coh_total(); ++n) {
        ASSERT_EQ(gl_renderer_coh_get(n, rec), 1);
        EXPECT_NE(rec[4], 7) << "a read-back in dual-raster mode";
    }
    gl_renderer_set_cpu_auth_dual(0);
}

// Drawing sets the dirty flag, and the CPU read both fetches the pixels and clears it. The
// comparison then returns 1, meaning that it ran and took no samples, and an empty bounding box
// has -1 as its right edge.
TEST_F(GlCoherenceTest, GpuDrawingIsReadBackBeforeACpuRead)
{
    gl().draw_flat_rect(10, 10, 20, 20, 0x03E0);
    int dirty = 0;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(gl().vram_read(15, 15), 0x03E0);
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 0);
    int count = -1, bbox[4];
    EXPECT_EQ(gl_renderer_vram_diff(&count, bbox, nullptr, nullptr), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(bbox[2], -1);
}

TEST_F(GlCoherenceTest, ALoadIsOnTheGpuBeforeTheNextPrimitive)
{
    uint16_t* v = gl_vram();
    // Writing through the pointer bypasses vram_write, so only the restage call below can bring
    // these values to the GPU. The factor 7 makes neighbouring pixels differ, so a shifted upload
    // would show.
    for (size_t i = 0; i < kVramPixels; ++i)
        v[i] = uint16_t(i * 7);
    gl_renderer_restage_vram_after_savestate();
    int count = -1;
    EXPECT_EQ(gl_renderer_vram_diff(&count, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(count, 0);
}

TEST_F(GlCoherenceTest, ComparisonSamplesEveryDifferingPixelGroup)
{
    gl().draw_flat_rect(0, 0, 100, 20, 0x7FFF);  // on the GPU only
    gl_renderer_flush_cpu_uploads();               // the comparison sees drawn batches only
    int count = 0, bbox[4], points[16];
    uint32_t values[8];
    // The return value is one more than the number of samples. The 100 by 20 rectangle gives 2000
    // differing pixels, and sampling every 977th from the first takes 1, 978 and 1955; the next
    // would be 2932.
    const int samples = gl_renderer_vram_diff(&count, bbox, points, values) - 1;
    EXPECT_EQ(count, 2000);
    EXPECT_EQ(bbox[0], 0);
    EXPECT_EQ(bbox[1], 0);
    EXPECT_EQ(bbox[2], 99);
    EXPECT_EQ(bbox[3], 19);
    EXPECT_EQ(samples, 3);  // differing pixels 1, 978 and 1955
    // The CPU value is in the upper half and the GPU value in the lower half.
    EXPECT_EQ(values[0], (0x0421u << 16) | 0x7FFF);
    gl_renderer_sync_cpu();
}

// Both palette entries are black in their colour bits, so transparency has to be decided on the
// whole 16-bit value, with bit 15 included.
TEST_F(GlCoherenceTest, TexelZeroIsNotDrawnAndTheBlackMaskedTexelIs)
{
    gl().vram_write(kClutX, kClutY, 0x0000);      // palette entry 0: transparent
    gl().vram_write(kClutX + 1, kClutY, 0x8000);  // entry 1: black with the mask bit
    gl().vram_write(kPage4 * 64, 0, 0x1010);      // texels 0, 1, 0, 1
    gl().draw_textured_rect(100, 100, 4, 1, 0, 0, kClutX, kClutY, kPage4);
    gl_renderer_sync_cpu();
    const uint16_t* row = gl_vram() + 100 * kVramW + 100;
    EXPECT_EQ(row[0], 0x0421);
    EXPECT_EQ(row[1], 0x0000);  // drawn; the texel's bit 15 is not written
    EXPECT_EQ(row[2], 0x0421);
    EXPECT_EQ(row[3], 0x0000);
}

// Packs of the scaled target into the raw texture since record `from`.
int packs_since(uint64_t from)
{
    int packs = 0;
    uint8_t rec[kGlCohRecordBytes];
    // Kind 6 is a pack. A record that the ring no longer holds is passed over, so the count is
    // complete only while fewer than 65536 records have followed `from`.
    for (uint64_t n = from; n < gl_renderer_coh_total(); ++n)
        if (gl_renderer_coh_get(n, rec) == 1 && rec[4] == 6)
            ++packs;
    return packs;
}

TEST_F(GlCoherenceTest, DrawingIsPackedForATextureOnlyWhereItsPixelsReachThePage)
{
    constexpr int kPageX = kPage4 * 64;
    gl().vram_write(kClutX, kClutY, 0x0000);
    gl().vram_write(kClutX + 1, kClutY, 0x7FFF);
    gl_renderer_flush_cpu_uploads();
    // The sprite is drawn at row 400, outside the page it samples, so sampling does not itself
    // change the texture.
    const auto sample_page = [] { gl().draw_textured_rect(0, 400, 8, 1, 0, 0, kClutX, kClutY, kPage4); };
    // A rectangle whose right edge lies on the page's first column draws nothing there.
    uint64_t from = gl_renderer_coh_total();
    // Covers columns 600 to 639, while the page begins at 640. The 41-pixel rectangle further down
    // also covers column 640.
    gl().draw_flat_rect(kPageX - 40, 0, 40, 8, 0x001F);
    sample_page();
    EXPECT_EQ(packs_since(from), 0);
    // One pixel further it reaches the page: the texture sees what was drawn (index 1 in the
    // first texel, white through the palette; index 0 in the next, transparent).
    from = gl_renderer_coh_total();
    gl().draw_flat_rect(kPageX - 40, 0, 41, 8, 0x0001);
    sample_page();
    EXPECT_EQ(packs_since(from), 1);
    gl_renderer_sync_cpu();
    EXPECT_EQ(gl_vram()[400 * kVramW], 0x7FFF);
    EXPECT_EQ(gl_vram()[400 * kVramW + 1], 0x0421);
}

TEST_F(GlCoherenceTest, FilteredAndUnfilteredSpritesOfAUniformTextureBothDrawItsColour)
{
    constexpr int kPage15 = 12;  // x 768
    constexpr uint16_t kTexel = 0x7C1F;
    const std::vector<uint16_t> texture(16 * 16, kTexel);
    gl().vram_transfer_in(kPage15 * 64, 0, 16, 16, texture.data());
    gl().set_color_modulation(128, 128, 128, 1);
    for (int filter : {0, 1}) {
        gl().set_texture_filter(filter);
        // The sprite samples texels 4 to 11 of a 16 by 16 texture, so the neighbours that
        // filtering blends in have the same colour and the result must be exact.
        gl().draw_textured_rect(100, 200 + 20 * filter, 8, 8, 4, 4, 0, 0, kPage15 | (2 << 7));
    }
    default_state(gl());
    gl_renderer_sync_cpu();
    // Follows the diagonal, which visits each row and each column of the sprite once.
    for (int filter : {0, 1})
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(gl_vram()[size_t(200 + 20 * filter + i) * kVramW + 100 + i], kTexel) << "filter " << filter;
}

TEST_F(GlCoherenceTest, CoherencyRingKeepsTheLast65536Records)
{
    const uint64_t start = gl_renderer_coh_total();
    const uint16_t px = 1;
    // More transfers than the ring has places, so the oldest records must be overwritten. Valid
    // indices then run from total - 65536 to total - 1.
    for (int i = 0; i < 70000; ++i)
        gl().vram_transfer_in(700, 300, 1, 1, &px);
    const uint64_t total = gl_renderer_coh_total();
    ASSERT_GE(total, start + 70000);
    uint8_t rec[kGlCohRecordBytes];
    EXPECT_EQ(gl_renderer_coh_get(total - 65536 - 1, rec), 0);
    ASSERT_EQ(gl_renderer_coh_get(total - 65536, rec), 1);
    EXPECT_EQ(rec[4], 9);
    // The column is stored low byte first: 700 is 0x02BC, so byte 6 holds 0xBC and byte 7 holds
    // 0x02.
    EXPECT_EQ(rec[6] | (rec[7] << 8), 700);
    EXPECT_EQ(gl_renderer_coh_get(total, rec), 0);
}

TEST_F(GlCoherenceTest, TexturedBatchesFlushForTheirReasons)
{
    // Flush reasons as indices into the batch counters. Entry 0 of the counters is the number of
    // draws, so reason r is found at 1 + r.
    enum { kSemi = 0, kMask = 2, kFilter = 3, kWindow = 5, kFull = 6 };
    const auto tri = [] {
        gl().draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, kClutX, kClutY, kPage4);
    };
    struct Case {
        const char* name;
        void (*change)();
        int reason;
    };
    const Case cases[] = {
        {"a semi-transparent primitive", [] { gl().set_semi_transparency(1, 1); }, kSemi},
        {"the mask-set flag", [] { gl().set_mask_bits(1, 0); }, kMask},
        {"the filter", [] { gl().set_texture_filter(1); }, kFilter},
        {"the texture window", [] { gl().set_texture_window(0x21); }, kWindow},
    };
    for (const Case& c : cases) {
        default_state(gl());
        tri();
        uint64_t before[8], after[8];
        // Taken after the first triangle is queued, so flushes caused by earlier state are not
        // counted. The second triangle, drawn under the changed state, then has to flush the
        // first.
        gl_renderer_batch_diag(before);
        c.change();
        tri();
        gl_renderer_flush_cpu_uploads();
        gl_renderer_batch_diag(after);
        EXPECT_EQ(after[1 + c.reason] - before[1 + c.reason], 1u) << c.name;
    }
    // A full batch.
    default_state(gl());
    // The batch must be empty here: the triangle left from the last case would otherwise shift the
    // point where it fills up.
    gl_renderer_flush_cpu_uploads();
    uint64_t before[8], after[8];
    gl_renderer_batch_diag(before);
    for (int i = 0; i < 2731; ++i)
        tri();
    gl_renderer_flush_cpu_uploads();
    gl_renderer_batch_diag(after);
    EXPECT_EQ(after[1 + kFull] - before[1 + kFull], 1u) << "the 8191st vertex starts a new batch";
    EXPECT_EQ(after[0] - before[0], 2u) << "2730 triangles in one draw, then one more";
    default_state(gl());
    gl_renderer_sync_cpu();
}

TEST_F(GlCoherenceTest, ScaleRequestsWaitForTheNextContext)
{
    // The request is accepted but the current scale stays 1. It is set back to 1 afterwards so
    // that no other scale stays requested.
    gl().set_scale(3);
    EXPECT_EQ(gl().scale(), 1);
    gl().set_scale(1);
}

TEST_F(GlCoherenceTest, DiagnosticsRefuseWhatTheyCannotRead)
{
    uint16_t out[4];
    EXPECT_EQ(gl_renderer_fbo_peek(1021, 0, 4, 1, out), 0);  // reaches column 1025
    EXPECT_EQ(gl_renderer_fbo_peek(1020, 0, 4, 1, out), 1);
    gl_renderer_set_ws_ablate(7);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 0);
    gl_renderer_set_ws_ablate(2);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 2);
    gl_renderer_set_ws_ablate(0);
}

}  // namespace
}  // namespace gl_test
