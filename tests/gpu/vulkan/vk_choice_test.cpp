// The Vulkan renderer's pure decisions: device, surface format, present mode, swapchain extent,
// pipeline index, staging best fit, texture hazard, line quad, the presentation boxes and the
// upload list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/gpu/vulkan/vk_choice.h"
#include "runtime/gpu/vulkan/vk_upload_list.h"

namespace {

// Value-initialising d starts family_count at 0, and the families keep the order of the list, so a
// position in the list is the family index that the choice returns.
VkcDevice device(bool discrete, std::initializer_list<VkcFamily> families)
{
    VkcDevice d{};
    d.discrete = discrete;
    for (const VkcFamily& f : families)
        d.families[d.family_count++] = f;
    return d;
}

constexpr VkcFamily kBoth{true, true}, kGraphicsOnly{true, false}, kPresentOnly{false, true};

TEST(VkChoice, OverlaysAreScaledToTheirPlaceAndCutToTheWindow)
{
    // A 640 x 480 menu picture with a different value in every pixel.
    std::vector<uint32_t> menu(640 * 480);
    // The 307200 indices stay below 1 << 24, so they never reach the top byte and no two pixels
    // share a value; one wrong source pixel shows up as a mismatch.
    for (size_t i = 0; i < menu.size(); ++i)
        menu[i] = 0xFF000000u | uint32_t(i);
    const struct {
        const char* what;
        int win_w, win_h, x, y, dw, dh;
    } cases[] = {
        {"the menu over a 1280 x 960 window", 1280, 960, 0, 0, 1280, 960},
        {"the menu over a wide window", 1920, 1080, 0, 0, 1920, 1080},
        {"a picture past the right and bottom edges", 1000, 700, 400, 300, 1280, 960},
    };
    for (const auto& c : cases) {
        // The clip yields the visible part: its size w x h, its window position dx,dy and its
        // offset sx,sy within the scaled picture. For the third case that is 600 x 400 at 400,300,
        // and only those pixels are written to out.
        const VkcCopy v = vkc_clip_overlay(c.win_w, c.win_h, c.x, c.y, c.dw, c.dh);
        std::vector<uint32_t> out(size_t(v.w) * size_t(v.h));
        vkc_scale_overlay(menu.data(), 640, 480, c.dw, c.dh, v, out.data());
        EXPECT_EQ(v.dx + v.w, std::min(c.win_w, c.x + c.dw)) << c.what;
        EXPECT_EQ(v.dy + v.h, std::min(c.win_h, c.y + c.dh)) << c.what;
        // The first, a middle and the last position are enough to show a wrong ratio or a step too
        // far at either end.
        for (const int y : {0, v.h / 2, v.h - 1})
            for (const int x : {0, v.w / 3, v.w - 1}) {
                // The cut offset is added before scaling, in units of the scaled picture, so
                // cutting does not shift what remains. The division rounds down: column 640 of a
                // 1920-wide picture reads menu column 213.
                const int sx = (v.sx + x) * 640 / c.dw, sy = (v.sy + y) * 480 / c.dh;
                EXPECT_EQ(out[size_t(y) * size_t(v.w) + size_t(x)], menu[size_t(sy) * 640 + size_t(sx)])
                    << c.what << " at " << x << "," << y;
            }
    }
}

}  // namespace

TEST(VkChoice, DeviceChoicePrefersDiscreteThenFirstAndTheFirstFamilyWithGraphicsAndPresent)
{
    struct Case {
        const char* name;
        std::vector<VkcDevice> devices;
        int device;
        uint32_t family;
    };
    // Being discrete counts only among usable devices: in the present-only case the discrete
    // device has no family with both abilities, so the integrated one wins. Graphics and present
    // split over two families do not make a device usable either.
    const Case cases[] = {
        {"integrated then discrete", {device(false, {kBoth}), device(true, {kBoth})}, 1, 0},
        {"two discrete: the first", {device(true, {kBoth}), device(true, {kBoth})}, 0, 0},
        {"two integrated: the first", {device(false, {kBoth}), device(false, {kBoth})}, 0, 0},
        {"present-only family skipped", {device(true, {kPresentOnly}), device(false, {kBoth})}, 1, 0},
        {"graphics that cannot present passed over", {device(false, {kGraphicsOnly, kPresentOnly, kBoth, kBoth})}, 0, 2},
        {"none usable", {device(true, {kGraphicsOnly}), device(false, {kPresentOnly})}, -1, 0},
    };
    for (const Case& c : cases) {
        const VkcDeviceChoice got = vkc_pick_device(c.devices.data(), int(c.devices.size()));
        EXPECT_EQ(got.device, c.device) << c.name;
        // Without a device there is no family to compare, so that value is left unchecked.
        if (c.device >= 0) {
            EXPECT_EQ(got.family, c.family) << c.name;
        }
    }
}

TEST(VkChoice, SurfaceFormatIsUnormSrgbPairElseTheFirstOffered)
{
    const VkSurfaceFormatKHR srgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR unorm{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR unorm_other{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT};
    const VkSurfaceFormatKHR only_srgb[] = {srgb};
    // The format and the colour space must both match: index 1 has the right format with the wrong
    // colour space, so index 2 is chosen. With no match the first entry is taken, and an empty
    // list gives -1.
    const VkSurfaceFormatKHR mixed[] = {srgb, unorm_other, unorm};
    EXPECT_EQ(vkc_pick_surface_format(only_srgb, 1), 0);
    EXPECT_EQ(vkc_pick_surface_format(mixed, 3), 2);
    EXPECT_EQ(vkc_pick_surface_format(mixed, 0), -1);
}

TEST(VkChoice, PresentModeRequestIsABooleanWithFifoFallback)
{
    const VkPresentModeKHR all[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
    const VkPresentModeKHR fifo_immediate[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
    const VkPresentModeKHR fifo_only[] = {VK_PRESENT_MODE_FIFO_KHR};
    // The nonzero requests, -1 included, take mailbox where it is offered and otherwise FIFO, even
    // with immediate available. Zero takes immediate first. FIFO can serve as the last resort
    // because Vulkan requires surfaces to support it.
    EXPECT_EQ(vkc_pick_present_mode(2, all, 3), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(vkc_pick_present_mode(-1, all, 3), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(vkc_pick_present_mode(1, fifo_immediate, 2), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(vkc_pick_present_mode(0, all, 3), VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(vkc_pick_present_mode(0, fifo_only, 1), VK_PRESENT_MODE_FIFO_KHR);
}

TEST(VkChoice, SwapchainExtentFollowsTheSurfaceAndStaysInsideItsLimits)
{
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageExtent = {1, 1};
    caps.maxImageExtent = {4096, 2048};
    caps.currentExtent = {800, 600};
    EXPECT_EQ(vkc_swapchain_extent(caps, 1, 1).width, 800u);
    // In Vulkan this value means that the surface has no size of its own and the swapchain decides
    // it. The window size is then used, clamped per axis: 8000 drops to 4096 and 0 rises to 1.
    caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
    const VkExtent2D from_window = vkc_swapchain_extent(caps, 1280, 720);
    EXPECT_EQ(from_window.width, 1280u);
    EXPECT_EQ(from_window.height, 720u);
    const VkExtent2D clamped = vkc_swapchain_extent(caps, 8000, 0);
    EXPECT_EQ(clamped.width, 4096u);
    EXPECT_EQ(clamped.height, 1u);

    // The count asks for one image more than the minimum, 2 + 1 = 3. A maximum of 0 means no upper
    // limit in Vulkan, so it must not be used as a clamp, while a maximum of 2 cuts the 3 back to
    // 2.
    caps.minImageCount = 2;
    caps.maxImageCount = 0;
    EXPECT_EQ(vkc_swapchain_image_count(caps), 3u);
    caps.maxImageCount = 2;
    EXPECT_EQ(vkc_swapchain_image_count(caps), 2u);
}

TEST(VkChoice, PipelineIndexGivesEveryCombinationItsOwnCacheSlot)
{
    // Fixed values pin the numbering itself, which the loop below would not notice changing:
    // switching the filter on moves this combination from 82 to 112.
    EXPECT_EQ(vkc_pipeline_index(1, 3, 2, 0, 0), 82);
    EXPECT_EQ(VKC_PIPELINES, 180);
    EXPECT_EQ(vkc_pipeline_index(1, 3, 2, 0, 1), 112);
    // Counts how many combinations land on each slot; the second one to reach a slot makes the
    // count 2 and fails. Two combinations sharing a slot would mean one draws with the other's
    // pipeline.
    std::vector<int> seen(VKC_PIPELINES, 0);
    for (int kind = 0; kind < VKC_KINDS; ++kind)
        for (int blend = 0; blend < VKC_BLENDS; ++blend)
            for (int st = 0; st < VKC_STENCIL_MODES; ++st)
                for (int off = 0; off < 2; ++off)
                    for (int filter = 0; filter < 2; ++filter) {
                        const int i = vkc_pipeline_index(kind, blend, st, off, filter);
                        // Both bounds are asserted, not just expected, because i indexes seen on
                        // the next step.
                        ASSERT_GE(i, 0);
                        ASSERT_LT(i, VKC_PIPELINES);
                        EXPECT_EQ(++seen[size_t(i)], 1) << kind << blend << st << off << filter;
                    }
}

TEST(VkChoice, StencilModeAndReferenceFromMaskCheckAndMaskBit)
{
    struct Case {
        int check, bit, mode;
        uint32_t ref;
    };
    // With the check off the mode stays 0 and the mask bit becomes the reference. With it on, the
    // bit selects between modes 1 and 2 and the reference stays 0.
    for (const Case& c : {Case{0, 0, 0, 0}, Case{0, 1, 0, 1}, Case{1, 0, 1, 0}, Case{1, 1, 2, 0}}) {
        const VkcStencil s = vkc_stencil_for(c.check, c.bit);
        EXPECT_EQ(s.mode, c.mode) << c.check << c.bit;
        EXPECT_EQ(s.reference, c.ref) << c.check << c.bit;
    }
}

TEST(VkChoice, StagingBestFitTakesTheSmallestFreeBufferThatIsLargeEnough)
{
    constexpr uint64_t MiB = 1 << 20;
    // The last slot is absent: its size of 0 and its false entry in present keep it out of the
    // choice.
    const uint64_t sizes[] = {4 * MiB, 1 * MiB, 1 * MiB, 2 * MiB, 0};
    const bool present[] = {true, true, true, true, false};
    bool in_use[] = {false, false, false, true, false};
    // Three free buffers hold 512 KiB. The two of 1 MiB are the smallest, and the lower index wins
    // the tie.
    EXPECT_EQ(vkc_staging_best_fit(sizes, in_use, present, 5, 512 * 1024), 1);
    EXPECT_EQ(vkc_staging_best_fit(sizes, in_use, present, 5, 2 * MiB), 0);  // the 2 MiB one is in use
    EXPECT_EQ(vkc_staging_best_fit(sizes, in_use, present, 5, 8 * MiB), -1);
    // With the first 1 MiB buffer taken, its twin is chosen for a request of exactly its size, so
    // an equal size counts as large enough.
    in_use[1] = true;
    EXPECT_EQ(vkc_staging_best_fit(sizes, in_use, present, 5, 1 * MiB), 2);
}

TEST(VkChoice, TextureHazardCoversThePageAndTheTableRowByDepth)
{
    // Depth sits in bits 7 and 8 of the page value. As the cases use it, the low four bits give
    // the page's x in steps of 64 and bit 4 selects the lower half, from row 256.
    constexpr int k4 = 0 << 7, k8 = 1 << 7, k15 = 2 << 7;
    struct Case {
        const char* name;
        VkcRect region;
        int page, clut_x, clut_y;
        bool hazard;
    };
    // Corners are inclusive and a page's width depends on its depth. Page 4 at 15 bits spans
    // columns 256..511, so 300 hits and 600 misses; page 1 at 8 bits spans 64..191, so 200 misses.
    // A 4-bit table at 512 ends at column 527, so 528 is free.
    const Case cases[] = {
        {"15-bit page hit", {300, 10, 310, 20}, k15 | 4, 0, 480, true},
        {"15-bit page misses", {600, 10, 610, 20}, k15 | 4, 0, 480, false},
        {"8-bit past its 128 columns", {200, 0, 210, 5}, k8 | 1, 0, 480, false},
        {"8-bit table row of 256", {250, 480, 250, 480}, k8 | 1, 0, 480, true},
        {"4-bit page of 64 columns", {63, 0, 63, 0}, k4, 512, 500, true},
        {"4-bit table row only", {520, 500, 520, 500}, k4 | 8, 512, 500, true},
        {"4-bit table row of 16 ends", {528, 500, 530, 500}, k4 | 8, 512, 500, false},
        {"lower page half", {0, 300, 10, 310}, k15 | 16, 0, 0, true},
        {"upper half misses lower page", {0, 100, 10, 110}, k15 | 16, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vkc_texture_hazard(c.region, c.page, c.clut_x, c.clut_y), c.hazard) << c.name;
}

TEST(VkChoice, ColourTableSpansWrapPastTheLastColumnAsTheTexelFetchDoes)
{
    VkcRect r[2];
    ASSERT_EQ(vkc_clut_spans(0, 1008, 480, r), 1) << "16 entries end at column 1023";
    EXPECT_EQ(r[0].x0, 1008);
    EXPECT_EQ(r[0].x1, 1023);
    // Columns 1008..1023 take the first 16 entries and the other 240 continue at 0..239 on the
    // same row. One span running past 1023 would miss a write to those first columns.
    ASSERT_EQ(vkc_clut_spans(1, 1008, 511, r), 2) << "256 entries from 1008 wrap to column 0";
    EXPECT_EQ(r[0].x1, 1023);
    EXPECT_EQ(r[1].x0, 0);
    EXPECT_EQ(r[1].x1, 239);
    EXPECT_EQ(r[1].y0, 511);
    // Sharing a single column, 239, is already an overlap; starting at 240 is not.
    EXPECT_TRUE(vkc_overlap(r[1], VkcRect{239, 500, 300, 511}));
    EXPECT_FALSE(vkc_overlap(r[1], VkcRect{240, 0, 300, 511}));
}

TEST(VkChoice, DrawnSpanLeavesOutTheFarEdgesOfThePrimitive)
{
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
        VkcRect want;
    };
    // The near edge rounds down and the far edge rounds up, less one: 10.25..20.5 covers pixels
    // 10..20, while 48..64 stops at 63. Rounding is towards minus infinity, not zero, so -3.5
    // gives -4.
    const Case cases[] = {
        {"a 16 x 16 sprite", 48, 0, 64, 16, {48, 0, 63, 15}},
        {"sub-pixel corners reach the next pixel", 10.25f, 3.5f, 20.5f, 9.75f, {10, 3, 20, 9}},
        {"a line quad half a pixel across", 0, 4.5f, 10, 5.5f, {0, 4, 9, 5}},
        {"negative corners", -3.5f, -2, 1, 0, {-4, -2, 0, -1}},
    };
    for (const Case& c : cases) {
        const VkcRect r = vkc_drawn_span(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(r.x0, c.want.x0) << c.name;
        EXPECT_EQ(r.y0, c.want.y0) << c.name;
        EXPECT_EQ(r.x1, c.want.x1) << c.name;
        EXPECT_EQ(r.y1, c.want.y1) << c.name;
    }
    // Zero width comes back as an inverted rectangle with x1 below x0, so callers have to test for
    // that before using the span.
    const VkcRect flat = vkc_drawn_span(5, 5, 5, 9);
    EXPECT_LT(flat.x1, flat.x0) << "a primitive without width draws nothing";
}

TEST(VkChoice, LineQuadIsOnePixelWideAcrossTheLine)
{
    const VkcLineQuad q = vkc_line_quad(10, 20, 30, 20);
    // Six corners make two triangles. The line at y = 20 is widened by half a pixel to each side,
    // giving 19.5 and 20.5, while its ends stay at 10 and 30.
    const float want_x[6] = {10, 30, 30, 10, 30, 10};
    const float want_y[6] = {20.5f, 20.5f, 19.5f, 20.5f, 19.5f, 19.5f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(q.x[i], want_x[i]) << i;
        EXPECT_FLOAT_EQ(q.y[i], want_y[i]) << i;
    }
    // The flag tells which end a corner was built from: corners 0 and 5 lie at x = 10, the first
    // end, and corners 1 and 2 at x = 30.
    EXPECT_TRUE(q.from_a[0] && !q.from_a[1] && !q.from_a[2] && q.from_a[5]);
    // A line whose ends coincide covers its one pixel.
    const VkcLineQuad dot = vkc_line_quad(5, 7, 5, 7);
    // Only the bounding box is checked, so the corner order of a dot stays free. The start values
    // lie far outside, so the first corner replaces them all.
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (int i = 0; i < 6; ++i) {
        x0 = std::min(x0, dot.x[i]);
        x1 = std::max(x1, dot.x[i]);
        y0 = std::min(y0, dot.y[i]);
        y1 = std::max(y1, dot.y[i]);
    }
    EXPECT_FLOAT_EQ(x0, 5);
    EXPECT_FLOAT_EQ(x1, 6);
    EXPECT_FLOAT_EQ(y0, 7);
    EXPECT_FLOAT_EQ(y1, 8);
}

TEST(VkChoice, PresentationBoxes)
{
    struct Case {
        const char* name;
        VkcBox got, want;
    };
    // The display box is the largest centred 4:3 box: 1080 rows give 1440 columns, leaving 240 on
    // each side.
    const VkcBox box1080 = vkc_display_box(1920, 1080);
    // 224 rows take 224/240 of the box height, 1008 of 1080, with 36 left above and below. The
    // wide picture is 2:1 here, so 1920 columns give 960 rows and a 400-row window gives 800
    // columns. Display areas are cut at VRAM's 1024 x 512: from column 960 only 64 of 320 remain.
    const Case cases[] = {
        {"wide window", box1080, {240, 0, 1440, 1080}},
        {"square window", vkc_display_box(1024, 1024), {0, 128, 1024, 768}},
        {"224-row CPU image", vkc_cpu_image_box(box1080, 224), {240, 36, 1440, 1008}},
        {"240-row CPU image fills", vkc_cpu_image_box(box1080, 240), box1080},
        {"480-row CPU image fills", vkc_cpu_image_box(box1080, 480), box1080},
        {"native-wide 480 / 80", vkc_wide_box(1920, 1080, 480, 80), {0, 60, 1920, 960}},
        {"native-wide in a low window", vkc_wide_box(1280, 400, 480, 80), {240, 0, 800, 400}},
        {"display area inside", vkc_clip_display_area(0, 0, 320, 240), {0, 0, 320, 240}},
        {"display area past the right edge", vkc_clip_display_area(960, 0, 320, 240), {960, 0, 64, 240}},
        {"display area past the bottom", vkc_clip_display_area(0, 400, 320, 240), {0, 400, 320, 112}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.x, c.want.x) << c.name;
        EXPECT_EQ(c.got.y, c.want.y) << c.name;
        EXPECT_EQ(c.got.w, c.want.w) << c.name;
        EXPECT_EQ(c.got.h, c.want.h) << c.name;
    }
}

// A scale is left to the CPU only where a blit's nearest pixel is beyond doubt: whole multiples,
// and ratios whose source side (reduced) is odd with a small denominator. 320 onto 1400 puts the
// centre of column 17 exactly on a border (17.5 x 320 / 1400 = 4), so the device decides there.
TEST(VkChoice, NearestScalesLeftToTheCpuPickTheirPixelsBeyondDoubt)
{
    struct Case {
        int src, dst;
        bool exact;
    };
    // Reduced, 320 onto 704 is 5/11, an odd source side, so it is exact; 640 onto 960 is 2/3 and
    // 256 onto 960 is 4/15, both even, so they are not. 3 onto 1000 has an odd source side but too
    // large a denominator. A zero on either side is never exact.
    for (const Case& c : {Case{320, 960, true}, Case{240, 720, true}, Case{320, 320, true}, Case{320, 704, true},
                          Case{240, 528, true}, Case{320, 1400, false}, Case{240, 1050, false}, Case{640, 960, false},
                          Case{256, 960, false}, Case{3, 1000, false}, Case{0, 960, false}, Case{320, 0, false}})
        EXPECT_EQ(vkc_nearest_is_exact(c.src, c.dst), c.exact) << c.src << " onto " << c.dst;
}

// The display scale samples each window pixel's centre, and turns R8G8B8A8 into B8G8R8A8 (a
// B8G8R8A8 picture keeps its pixels).
TEST(VkChoice, DisplayScaleTakesThePixelUnderEachCentreAndSwapsRedAndBlue)
{
    constexpr int kW = 5, kH = 3;
    std::vector<uint32_t> rgba(kW * kH);
    // Red sits in the low byte as 0x10 + i, then green as 0x40 + i and blue as i. With 15 pixels
    // the ranges stay apart, so a swapped channel cannot pass for a correct one.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = 0x80000000u | uint32_t(i) << 16 | uint32_t(0x40 + i) << 8 | uint32_t(0x10 + i);
    // The sizes cover a whole multiple, an uneven ratio and a plain copy.
    for (const bool bgra_source : {false, true})
        for (const auto& [dw, dh] : {std::pair{15, 9}, std::pair{11, 7}, std::pair{5, 3}}) {
            std::vector<uint32_t> bgra(size_t(dw) * size_t(dh));
            vkc_scale_display(rgba.data(), kW, kH, dw, dh, bgra_source, bgra.data());
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x) {
                    // The half moves the sample to the pixel's centre: column 2 of 11 reads
                    // floor(2.5 x 5 / 11) = 1. With these sizes no centre falls on a source
                    // border, so floating-point rounding cannot change the expected pixel.
                    const int sx = int(std::floor((x + 0.5) * kW / dw)), sy = int(std::floor((y + 0.5) * kH / dh));
                    const size_t i = size_t(sy * kW + sx);
                    const uint32_t swapped =
                        0x80000000u | uint32_t(0x10 + i) << 16 | uint32_t(0x40 + i) << 8 | uint32_t(i);
                    ASSERT_EQ(bgra[size_t(y) * size_t(dw) + size_t(x)], bgra_source ? rgba[i] : swapped)
                        << dw << "x" << dh << " at " << x << "," << y << (bgra_source ? " (B8G8R8A8)" : "");
                }
        }
}

// The linear display scale mixes the four pixels around each window pixel's centre, within a step
// and a half of the exact mix per channel (positions and weights in 1/256, then rounding): the
// pixels beside the picture in the read-back take part at its edges, the read-back's own edge
// repeats, and R8G8B8A8 becomes B8G8R8A8. Scales up, down and by one, and widths that leave pixels
// after the last group of four.
TEST(VkChoice, LinearDisplayScaleMixesThePixelsAroundEachCentre)
{
    constexpr double kStepAndAHalf = 1.5;
    constexpr int kBw = 9, kBh = 6;  // the read-back: the picture and a border on its top and left
    std::vector<uint32_t> rgba(kBw * kBh);
    // The product is cut to 32 bits. The large odd factor gives each pixel its own value and makes
    // neighbours differ widely, so mixing the wrong ones is likely to exceed the tolerance.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint32_t(i * 0x9E3779B1u);
    // Clamps to the edges of the read-back, not of the picture, which is what lets the border
    // pixels take part in the expected mix.
    const auto channel = [&](int x, int y, int byte) {
        x = std::clamp(x, 0, kBw - 1);
        y = std::clamp(y, 0, kBh - 1);
        return double((rgba[size_t(y * kBw + x)] >> (8 * byte)) & 0xFF);
    };
    struct Case {
        int ox, oy, w, h, dw, dh;
    };
    // Widths 17 and 29 each leave one pixel after the groups of four. The cases starting at 0,0
    // have no border on the top and left, so their outer samples can reach column -1 and rely on
    // the repeated edge.
    for (const Case& c : {Case{1, 1, 8, 5, 24, 15}, Case{1, 1, 8, 5, 17, 11}, Case{0, 0, 9, 6, 4, 3},
                          Case{1, 1, 8, 5, 8, 5}, Case{0, 0, 9, 6, 29, 13}}) {
        const VkcPicture picture{rgba.data(), kBw, kBh, c.ox, c.oy, c.w, c.h};
        VkcLinearScratch scratch;
        std::vector<uint32_t> bgra(size_t(c.dw) * size_t(c.dh));
        vkc_scale_display_linear(picture, c.dw, c.dh, scratch, bgra.data());
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                // Subtracting half turns a position into one measured between pixel centres. In
                // the first case column 0 gives u = 1 + 0.5 x 8 / 24 - 0.5 = 0.667, so the border
                // column 0 has a weight of one third and picture column 1 the rest.
                const double u = c.ox + (x + 0.5) * c.w / c.dw - 0.5, v = c.oy + (y + 0.5) * c.h / c.dh - 0.5;
                const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
                const double fx = u - x0, fy = v - y0;
                const uint32_t got = bgra[size_t(y) * size_t(c.dw) + size_t(x)];
                constexpr int kFrom[4] = {2, 1, 0, 3};  // B8G8R8A8 byte b holds R8G8B8A8 byte kFrom[b]
                for (int b = 0; b < 4; ++b) {
                    const int k = kFrom[b];
                    const double top = channel(x0, y0, k) * (1 - fx) + channel(x0 + 1, y0, k) * fx;
                    const double bottom = channel(x0, y0 + 1, k) * (1 - fx) + channel(x0 + 1, y0 + 1, k) * fx;
                    const double exact = top * (1 - fy) + bottom * fy;
                    ASSERT_NEAR(double((got >> (8 * b)) & 0xFF), exact, kStepAndAHalf)
                        << c.w << "x" << c.h << " onto " << c.dw << "x" << c.dh << " at " << x << "," << y
                        << " byte " << b;
                }
            }
    }
}

// Where the centre falls on a pixel's own centre the mix is that pixel exactly, so a picture
// shown at its own size comes out unchanged (but for the channel order).
TEST(VkChoice, LinearDisplayScaleAtTheSameSizeKeepsEveryPixel)
{
    constexpr int kW = 7, kH = 3;
    std::vector<uint32_t> rgba(kW * kH);
    // From the low byte up the channels step by 5, 3, 2 and 1 per pixel, and over 21 pixels none
    // carries into the next, so both a shifted pixel and a swapped channel are visible.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint32_t(i * 0x01020305u + 0x11223344u);
    VkcLinearScratch scratch;
    std::vector<uint32_t> bgra(rgba.size());
    vkc_scale_display_linear(VkcPicture{rgba.data(), kW, kH, 0, 0, kW, kH}, kW, kH, scratch, bgra.data());
    for (size_t i = 0; i < rgba.size(); ++i) {
        // Red and blue are lifted out together and moved 16 bits in opposite directions; the half
        // that leaves the 32-bit word drops off each time. Green and alpha stay in place.
        const uint32_t rb = rgba[i] & 0x00FF00FFu;
        EXPECT_EQ(bgra[i], (rgba[i] & 0xFF00FF00u) | rb >> 16 | rb << 16) << i;
    }
}

TEST(VkChoice, OverlaysAreClippedToTheWindowOnEverySide)
{
    struct Case {
        const char* name;
        int x, y, w, h;
        VkcCopy want;
    };
    // What is cut from the left or top moves the source start instead of the destination: x = -30
    // reads from source column 30 and leaves 20 of 50 columns. From -100, 900 rows lose 100 above,
    // and the remaining 800 are cut to 720.
    const Case cases[] = {
        {"inside", 8, 8, 100, 20, {0, 0, 8, 8, 100, 20}},
        {"cut at the right edge", 1200, 8, 100, 20, {0, 0, 1200, 8, 80, 20}},
        {"at the edge: nothing", 1280, 8, 100, 20, {0, 0, 1280, 8, 0, 0}},
        {"taller than the window from above", 0, -100, 1280, 900, {0, 100, 0, 0, 1280, 720}},
        {"left of the window", -30, 0, 50, 10, {30, 0, 0, 0, 20, 10}},
    };
    for (const Case& c : cases) {
        const VkcCopy got = vkc_clip_overlay(1280, 720, c.x, c.y, c.w, c.h);
        EXPECT_EQ(got.w, c.want.w) << c.name;
        EXPECT_EQ(got.h, c.want.h) << c.name;
        // An empty copy has no meaningful position, so only its size is checked.
        if (c.want.w > 0) {
            EXPECT_EQ(got.sx, c.want.sx) << c.name;
            EXPECT_EQ(got.sy, c.want.sy) << c.name;
            EXPECT_EQ(got.dx, c.want.dx) << c.name;
            EXPECT_EQ(got.dy, c.want.dy) << c.name;
        }
    }
}

TEST(VkUploadList, NeighbouringWritesMergeAndAFullListAsksForAnUpload)
{
    VkUploadList list;
    vk_uplist_add(list, 5, 7, 5, 7);
    vk_uplist_add(list, 6, 7, 6, 7);
    vk_uplist_add(list, 4, 7, 4, 7);
    ASSERT_EQ(list.n, 1);
    EXPECT_EQ(list.rect[0].x0, 4);
    EXPECT_EQ(list.rect[0].x1, 6);
    vk_uplist_add(list, 4, 8, 6, 8);  // same columns, next line
    ASSERT_EQ(list.n, 1);
    EXPECT_EQ(list.rect[0].y1, 8);
    vk_uplist_add(list, 5, 7, 5, 8);  // inside
    // A rectangle that covers the queued one replaces it, so the list does not grow.
    vk_uplist_add(list, 0, 0, 1023, 511);  // contains
    ASSERT_EQ(list.n, 1);
    EXPECT_EQ(list.rect[0].x1, 1023);

    VkUploadList full;
    // Each write is 16 columns and one row away from the last, so none touch and each takes a slot
    // of its own.
    for (int i = 0; i < VK_UP_MAX_RECTS; ++i)
        EXPECT_EQ(vk_uplist_add(full, i * 16, i, i * 16, i), VkUpAdd::Taken);
    EXPECT_EQ(full.n, VK_UP_MAX_RECTS);
    EXPECT_EQ(vk_uplist_add(full, 3, 300, 3, 300), VkUpAdd::Full);
    // A refused write is not in the list, so it is handed to the collapse, which reduces
    // everything to one bounding box: columns 0..1008 and rows 0..300. That costs a larger upload
    // but loses no write.
    vk_uplist_collapse(full, VkcRect{3, 300, 3, 300});
    ASSERT_EQ(full.n, 1);
    EXPECT_EQ(full.rect[0].x0, 0);
    EXPECT_EQ(full.rect[0].y1, 300);
    // The last queued write starts at column 63 x 16 = 1008, which ties this value to a list of 64
    // rectangles.
    EXPECT_EQ(full.rect[0].x1, 63 * 16);
}

TEST(VkUploadList, StagingOffsetsPadEachRectangleToAnEvenPixelCount)
{
    VkUploadList list;
    vk_uplist_add(list, 0, 0, 2, 0);   // 3 pixels: 4 with padding
    // Four pixels, already even, and too far from the first rectangle to merge with it. It starts
    // at 4, after the padding, and the total is 4 + 4 = 8.
    vk_uplist_add(list, 10, 10, 11, 11);
    int offsets[VK_UP_MAX_RECTS];
    EXPECT_EQ(vk_uplist_offsets(list, offsets), 8);
    EXPECT_EQ(offsets[1], 4);
}
