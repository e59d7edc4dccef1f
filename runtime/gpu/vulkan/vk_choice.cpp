#include "runtime/gpu/vulkan/vk_choice.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr int kScoreDiscrete = 2;
constexpr int kScoreOther = 1;
constexpr int kVramW = 1024;
constexpr int kVramH = 512;
constexpr int kCpuFullRows = 240;
// The largest denominator of a reduced scale ratio for which a device's single-precision sample
// position keeps its distance (half a step of 1 / denominator) from the borders between pixels.
constexpr int kExactScaleSteps = 64;
constexpr uint32_t kRedBlue = 0x00FF00FFu;
// Linear filter weights are fractions of kWeightOne.
constexpr int kWeightBits = 8;
constexpr int kWeightOne = 1 << kWeightBits;
// A pixel's four channels filtered across a row are held as 16-bit lanes of one 64-bit word, in
// B8G8R8A8 order, halved (at most 255 x kWeightOne / 2), so that they are signed 16-bit values
// for the SSE2 multiply-add and no product carries into the next lane; mixing two such rows works
// on the even and the odd lanes as 32-bit lanes.
constexpr int kRowShift = 1;
constexpr int kMixShift = 2 * kWeightBits - kRowShift;
constexpr uint32_t kMixRound = 1u << (kMixShift - 1);
constexpr uint64_t kHalvedLanes = 0x7FFF7FFF7FFF7FFFull;
constexpr uint64_t kEvenLanes = 0x0000FFFF0000FFFFull;
constexpr uint64_t kLaneByte = 0x000000FF000000FFull;
constexpr int kLaneBits = 16;
constexpr int kByteBits = 8;
constexpr int kLanes = 4;
// A column's taps in the linear scaler's scratch: first texel, second texel, weight of the second.
constexpr size_t kTapInts = 3;

// The channels of an R8G8B8A8 pixel (red in byte 0, green 1, blue 2, alpha 3) as lanes blue,
// green, red, alpha.
uint64_t lanes_bgra(uint32_t rgba)
{
    const auto channel = [rgba](int byte) { return uint64_t((rgba >> (kByteBits * byte)) & 0xFFu); };
    return channel(2) | channel(1) << kLaneBits | channel(0) << (2 * kLaneBits) | channel(3) << (3 * kLaneBits);
}

// Two 32-bit lanes (of every other channel) of two rows mixed with weights wa and wb (sum
// kWeightOne) and rounded: each lane's result is a byte.
uint64_t mix_lanes(uint64_t above, uint64_t below, uint64_t wa, uint64_t wb)
{
    constexpr uint64_t round = uint64_t(kMixRound) | uint64_t(kMixRound) << (2 * kLaneBits);
    return ((above * wa + below * wb + round) >> kMixShift) & kLaneByte;
}

// The two texels (clamped to 0 .. n_read - 1) and the weight of the second for output pixel d of
// dn, sampling a run of n pixels that starts at o: the pixel centre's position o + (d + 1/2) n / dn,
// less half a texel, in 1/256, rounded to nearest.
struct LinearTap {
    int i0, i1, weight;
};
LinearTap linear_tap(int o, int n, int dn, int n_read, int d)
{
    const int64_t one = kWeightOne;
    const int64_t at = o * one + (int64_t(2 * d + 1) * n * one + dn) / (int64_t(2) * dn) - one / 2;
    const int i = int(at >> kWeightBits);  // floor, also left of the first texel
    return {std::clamp(i, 0, n_read - 1), std::clamp(i + 1, 0, n_read - 1), int(at & (one - 1))};
}

bool overlaps(const VkcRect& r, int left, int right, int top, int bottom)
{
    return r.x0 < right + 1 && r.x1 >= left && r.y0 <= bottom && r.y1 >= top;
}

// Filters a source row across with SSE2 (every x86-64 host has it), two pixels at a time, into
// lanes in B8G8R8A8 order. Returns the first pixel left for the scalar filter.
int filter_row_sse2(const uint32_t* line, const int32_t* columns, const uint16_t* weight_a, const uint16_t* weight_b,
                    int n, uint64_t* out)
{
    constexpr int kPixelsPerStep = 2;
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + kPixelsPerStep <= n; x += kPixelsPerStep) {
        const int32_t* t = columns + size_t(x) * kTapInts;
        const int32_t* next = t + kTapInts;
        const auto texels = [&](int i) {
            return _mm_unpacklo_epi8(_mm_set_epi32(0, 0, int32_t(line[next[i]]), int32_t(line[t[i]])), zero);
        };
        const __m128i first = texels(0), second = texels(1);
        const __m128i wa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight_a + size_t(x) * kLanes));
        const __m128i wb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight_b + size_t(x) * kLanes));
        __m128i lanes = _mm_add_epi16(_mm_mullo_epi16(first, wa), _mm_mullo_epi16(second, wb));
        lanes = _mm_srli_epi16(lanes, kRowShift);
        // Red, green, blue, alpha to blue, green, red, alpha in both pixels.
        lanes = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lanes);
    }
    return x;
}

// Mixes the rows with SSE2, four pixels at a time: each lane of the row above and the one below
// side by side, multiplied by their weights and added as a 32-bit lane. Returns the first pixel
// left for the scalar mix.
int mix_rows_sse2(const uint64_t* above, const uint64_t* below, uint16_t wa, uint16_t wb, int n, uint32_t* out)
{
    constexpr int kPixelsPerStep = 4;
    const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(wa) | uint32_t(wb) << kLaneBits));
    const __m128i round = _mm_set1_epi32(int32_t(kMixRound));
    const auto mix = [&](__m128i pairs) {
        return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), round), kMixShift);
    };
    // Two pixels (eight lanes) mixed into eight 16-bit results.
    const auto mix_two = [&](const uint64_t* a, const uint64_t* b) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        return _mm_packs_epi32(mix(_mm_unpacklo_epi16(va, vb)), mix(_mm_unpackhi_epi16(va, vb)));
    };
    int x = 0;
    for (; x + kPixelsPerStep <= n; x += kPixelsPerStep) {
        const __m128i bytes = _mm_packus_epi16(mix_two(above + x, below + x), mix_two(above + x + 2, below + x + 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
    }
    return x;
}

}  // namespace

VkcDeviceChoice vkc_pick_device(const VkcDevice* devices, int count)
{
    VkcDeviceChoice best{-1, 0};
    int best_score = -1;
    for (int d = 0; d < count; ++d) {
        const VkcDevice& dev = devices[d];
        int family = -1;
        for (int f = 0; f < dev.family_count && f < VKC_MAX_FAMILIES; ++f) {
            if (dev.families[f].graphics && dev.families[f].present) {
                family = f;
                break;
            }
        }
        if (family < 0)
            continue;
        const int score = dev.discrete ? kScoreDiscrete : kScoreOther;
        if (score > best_score) {
            best_score = score;
            best = VkcDeviceChoice{d, uint32_t(family)};
        }
    }
    return best;
}

int vkc_pick_surface_format(const VkSurfaceFormatKHR* formats, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM && formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            return int(i);
    return count > 0 ? 0 : -1;
}

VkPresentModeKHR vkc_pick_present_mode(int request, const VkPresentModeKHR* modes, uint32_t count)
{
    const VkPresentModeKHR want = request == 0 ? VK_PRESENT_MODE_IMMEDIATE_KHR : VK_PRESENT_MODE_MAILBOX_KHR;
    for (uint32_t i = 0; i < count; ++i)
        if (modes[i] == want)
            return want;
    return VK_PRESENT_MODE_FIFO_KHR;
}

VkExtent2D vkc_swapchain_extent(const VkSurfaceCapabilitiesKHR& caps, int window_w, int window_h)
{
    VkExtent2D e = caps.currentExtent;
    if (e.width == 0xFFFFFFFFu) {
        e.width = uint32_t(std::max(window_w, 0));
        e.height = uint32_t(std::max(window_h, 0));
    }
    e.width = std::clamp(e.width, caps.minImageExtent.width, std::max(caps.minImageExtent.width, caps.maxImageExtent.width));
    e.height =
        std::clamp(e.height, caps.minImageExtent.height, std::max(caps.minImageExtent.height, caps.maxImageExtent.height));
    return e;
}

uint32_t vkc_swapchain_image_count(const VkSurfaceCapabilitiesKHR& caps)
{
    uint32_t n = caps.minImageCount + 1;
    if (caps.maxImageCount != 0 && caps.maxImageCount < n)
        n = caps.maxImageCount;
    return n;
}

int vkc_pipeline_index(int kind, int blend, int stencil, int colour_off, int filter)
{
    return colour_off + 2 * stencil + 2 * VKC_STENCIL_MODES * blend + VKC_FILTER_STRIDE * filter +
           VKC_KIND_STRIDE * kind;
}

VkcStencil vkc_stencil_for(int mask_check, int mask_bit)
{
    if (!mask_check)
        return VkcStencil{0, uint32_t(mask_bit ? 1 : 0)};
    return VkcStencil{mask_bit ? 2 : 1, 0};
}

int vkc_staging_best_fit(const uint64_t* sizes, const bool* in_use, const bool* present, int count, uint64_t want)
{
    int best = -1;
    for (int i = 0; i < count; ++i) {
        if (!present[i] || in_use[i] || sizes[i] < want)
            continue;
        if (best < 0 || sizes[i] < sizes[best])
            best = i;
    }
    return best;
}

bool vkc_overlap(const VkcRect& a, const VkcRect& b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

int vkc_clut_spans(int depth, int clut_x, int clut_y, VkcRect out[2])
{
    const int n = depth == 1 ? 256 : 16;
    const int x = clut_x & (kVramW - 1), y = clut_y & (kVramH - 1);
    const int end = x + n - 1;
    out[0] = VkcRect{x, y, std::min(end, kVramW - 1), y};
    if (end < kVramW)
        return 1;
    out[1] = VkcRect{0, y, end - kVramW, y};
    return 2;
}

VkcRect vkc_drawn_span(float x0, float y0, float x1, float y1)
{
    return VkcRect{int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1)) - 1, int(std::ceil(y1)) - 1};
}

bool vkc_texture_hazard(const VkcRect& region, int page, int clut_x, int clut_y)
{
    const int bx = (page & 15) * 64;
    const int by = (page & 16) * 16;
    const int depth = (page >> 7) & 3;
    if (depth >= 2)
        return overlaps(region, bx, bx + 255, by, by + 255);
    const int page_w = depth == 1 ? 128 : 64;
    const int table_w = depth == 1 ? 256 : 16;
    return overlaps(region, bx, bx + page_w - 1, by, by + 255) ||
           overlaps(region, clut_x, clut_x + table_w - 1, clut_y, clut_y);
}

VkcLineQuad vkc_line_quad(int x0, int y0, int x1, int y1)
{
    VkcLineQuad q{};
    const float dx = float(x1 - x0), dy = float(y1 - y0);
    const float len2 = dx * dx + dy * dy;
    if (len2 <= 1e-4f) {
        // A dot: the pixel's own square.
        const float px = float(x0), py = float(y0);
        const float cx[6] = {px, px + 1, px + 1, px, px + 1, px};
        const float cy[6] = {py, py, py + 1, py, py + 1, py + 1};
        for (int i = 0; i < 6; ++i) {
            q.x[i] = cx[i];
            q.y[i] = cy[i];
            q.from_a[i] = true;
        }
        return q;
    }
    const float k = 0.5f / std::sqrt(len2);
    const float ox = -dy * k, oy = dx * k;
    const float ax = float(x0), ay = float(y0), bx = float(x1), by = float(y1);
    const float cx[6] = {ax + ox, bx + ox, bx - ox, ax + ox, bx - ox, ax - ox};
    const float cy[6] = {ay + oy, by + oy, by - oy, ay + oy, by - oy, ay - oy};
    const bool a[6] = {true, false, false, true, false, true};
    for (int i = 0; i < 6; ++i) {
        q.x[i] = cx[i];
        q.y[i] = cy[i];
        q.from_a[i] = a[i];
    }
    return q;
}

VkcBox vkc_display_box(int win_w, int win_h)
{
    if (win_h < 3 * win_w / 4)
        return VkcBox{(win_w - 4 * win_h / 3) / 2, 0, 4 * win_h / 3, win_h};
    return VkcBox{0, (win_h - 3 * win_w / 4) / 2, win_w, 3 * win_w / 4};
}

VkcBox vkc_cpu_image_box(const VkcBox& box, int image_h)
{
    if (image_h < 1 || image_h >= kCpuFullRows)
        return box;
    const int h = std::max(1, int(int64_t(image_h) * box.h / kCpuFullRows));
    return VkcBox{box.x, box.y + (box.h - h) / 2, box.w, h};
}

VkcBox vkc_wide_box(int win_w, int win_h, int target_w, int margin)
{
    int content = target_w - 2 * margin;
    if (content <= 0)
        content = target_w;
    const int64_t full_h = 3LL * content * win_w / (4LL * target_w);
    if (win_h < full_h) {
        const int w = int(4LL * target_w * win_h / (3LL * content));
        return VkcBox{(win_w - w) / 2, 0, w, win_h};
    }
    return VkcBox{0, int((win_h - full_h) / 2), win_w, int(full_h)};
}

VkcBox vkc_clip_display_area(int x, int y, int w, int h)
{
    x = std::clamp(x, 0, kVramW);
    y = std::clamp(y, 0, kVramH);
    w = std::clamp(w, 0, kVramW - x);
    h = std::clamp(h, 0, kVramH - y);
    return VkcBox{x, y, w, h};
}

VkcCopy vkc_clip_overlay(int win_w, int win_h, int x, int y, int w, int h)
{
    VkcCopy c{0, 0, x, y, w, h};
    if (c.dx < 0) {
        c.sx = -c.dx;
        c.w += c.dx;
        c.dx = 0;
    }
    if (c.dy < 0) {
        c.sy = -c.dy;
        c.h += c.dy;
        c.dy = 0;
    }
    if (c.dx + c.w > win_w)
        c.w = win_w - c.dx;
    if (c.dy + c.h > win_h)
        c.h = win_h - c.dy;
    if (c.w < 1 || c.h < 1)
        c.w = c.h = 0;
    return c;
}

void vkc_scale_overlay(const uint32_t* pixels, int w, int h, int dw, int dh, const VkcCopy& c, uint32_t* out)
{
    for (int y = 0; y < c.h; ++y) {
        const uint32_t* row = pixels + size_t(int64_t(c.sy + y) * h / dh) * size_t(w);
        for (int x = 0; x < c.w; ++x)
            *out++ = row[int64_t(c.sx + x) * w / dw];
    }
}

bool vkc_nearest_is_exact(int src, int dst)
{
    if (src < 1 || dst < 1)
        return false;
    const int a = std::gcd(src, dst);
    // Source position (2x + 1) src / (2 dst) is a whole number only when src / gcd is even.
    return ((src / a) & 1) == 1 && dst / a <= kExactScaleSteps;
}

void vkc_scale_display(const uint32_t* src, int w, int h, int dw, int dh, bool bgra_source, uint32_t* bgra)
{
    // Column x samples source column floor((2x + 1) w / (2 dw)), stepped without a division.
    const int64_t den = int64_t(2) * dw, step = int64_t(2) * w;
    int last = -1;
    for (int y = 0; y < dh; ++y) {
        uint32_t* out = bgra + size_t(y) * size_t(dw);
        const int sy = int((int64_t(2 * y + 1) * h) / (int64_t(2) * dh));
        if (sy == last) {
            std::copy_n(out - dw, dw, out);
            continue;
        }
        last = sy;
        const uint32_t* row = src + size_t(sy) * size_t(w);
        int sx = int(w / den);
        int64_t rem = w % den;
        for (int x = 0; x < dw; ++x) {
            const uint32_t p = row[sx];
            const uint32_t rb = p & kRedBlue;
            out[x] = bgra_source ? p : (p & ~kRedBlue) | (rb >> 16) | (rb << 16);
            for (rem += step; rem >= den; rem -= den)
                ++sx;
        }
    }
}

void vkc_scale_display_linear(const VkcPicture& p, int dw, int dh, VkcLinearScratch& scratch, uint32_t* bgra)
{
    // Columns as (first texel, second texel, weight) triples; two rows filtered across, kept while
    // later output rows still mix them.
    scratch.columns.resize(size_t(dw) * kTapInts);
    for (int x = 0; x < dw; ++x) {
        const LinearTap t = linear_tap(p.ox, p.w, dw, p.bw, x);
        int32_t* column = &scratch.columns[size_t(x) * kTapInts];
        column[0] = t.i0;
        column[1] = t.i1;
        column[2] = t.weight;
    }
    // Each column's weights of its first and second texel, in the four lanes of its pixel.
    scratch.weights.resize(size_t(dw) * 2 * kLanes);
    for (int x = 0; x < dw; ++x)
        for (int l = 0; l < kLanes; ++l) {
            const int wb = scratch.columns[size_t(x) * kTapInts + 2];
            scratch.weights[size_t(x) * kLanes + size_t(l)] = uint16_t(kWeightOne - wb);
            scratch.weights[size_t(dw + x) * kLanes + size_t(l)] = uint16_t(wb);
        }
    scratch.rows.resize(2 * size_t(dw));
    uint64_t* const slot[2] = {scratch.rows.data(), scratch.rows.data() + dw};
    int held[2] = {-1, -1};
    // The slot that holds source row j filtered across, made in a slot other than `keep` when
    // missing.
    const auto filtered_row = [&](int j, int keep) {
        for (int k = 0; k < 2; ++k)
            if (held[k] == j)
                return k;
        const int k = keep == 0 ? 1 : keep == 1 ? 0 : held[0] < held[1] ? 0 : 1;
        const uint32_t* line = p.pixels + size_t(j) * size_t(p.bw);
        uint64_t* out = slot[k];
        const int x_scalar = filter_row_sse2(line, scratch.columns.data(), scratch.weights.data(),
                                             scratch.weights.data() + size_t(dw) * kLanes, dw, out);
        const int32_t* t = scratch.columns.data() + size_t(x_scalar) * kTapInts;
        for (int x = x_scalar; x < dw; ++x, t += kTapInts) {
            const uint64_t wb = uint64_t(t[2]), wa = kWeightOne - wb;
            out[x] = ((lanes_bgra(line[t[0]]) * wa + lanes_bgra(line[t[1]]) * wb) >> kRowShift) & kHalvedLanes;
        }
        held[k] = j;
        return k;
    };
    for (int y = 0; y < dh; ++y) {
        const LinearTap t = linear_tap(p.oy, p.h, dh, p.bh, y);
        const int top = filtered_row(t.i0, -1);
        const uint64_t* above = slot[top];
        const uint64_t* below = slot[filtered_row(t.i1, top)];
        const uint64_t wb = uint64_t(t.weight), wa = kWeightOne - wb;
        uint32_t* out = bgra + size_t(y) * size_t(dw);
        const int x_scalar = mix_rows_sse2(above, below, uint16_t(wa), uint16_t(wb), dw, out);
        for (int x = x_scalar; x < dw; ++x) {
            const uint64_t even = mix_lanes(above[x] & kEvenLanes, below[x] & kEvenLanes, wa, wb);
            const uint64_t odd =
                mix_lanes((above[x] >> kLaneBits) & kEvenLanes, (below[x] >> kLaneBits) & kEvenLanes, wa, wb);
            const uint64_t both = even | odd << kByteBits;
            out[x] = uint32_t(both) | uint32_t(both >> (2 * kLaneBits)) << kLaneBits;
        }
    }
}
