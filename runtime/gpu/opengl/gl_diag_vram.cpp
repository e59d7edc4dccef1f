// Diagnostics of the two copies of VRAM: the queued uploads and the pending pack, a read of the GPU
// copy, and a comparison of the two copies.
#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/opengl/gl_renderer.h"

namespace glr {
namespace {

// Differences number 0, 977, 1954 and so on up to 6839 are the ones sampled, so eight points
// spread over a large mismatch instead of crowding at its start.
constexpr int kSamples = 8;
constexpr int kSampleStride = 977;

void read_raw(int x, int y, int w, int h, uint16_t* out)
{
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    // The caller's buffer has no gaps between rows. With the usual alignment of 4, a row of 3
    // pixels (6 bytes) would be padded to 8 and an odd width would overrun the buffer; the usual
    // value is put back after the read.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

}  // namespace
}  // namespace glr

using namespace glr;

void gl_renderer_diag(int* dirty, int uploads[5], int pack[5])
{
    if (dirty != nullptr)
        *dirty = s_gpu_dirty;
    if (uploads != nullptr) {
        uploads[0] = s_up.count;
        uploads[1] = uploads[2] = uploads[3] = uploads[4] = 0;
        for (int i = 0; i < s_up.count; ++i) {
            const UpRect& r = s_up.rects[i];
            // The first rectangle seeds the bounds and later ones widen them. An empty list leaves
            // the four zeros, so the count in uploads[0] tells whether the bounds mean anything.
            uploads[1] = i == 0 ? r.x0 : std::min(uploads[1], r.x0);
            uploads[2] = i == 0 ? r.y0 : std::min(uploads[2], r.y0);
            uploads[3] = i == 0 ? r.x1 : std::max(uploads[3], r.x1);
            uploads[4] = i == 0 ? r.y1 : std::max(uploads[4], r.y1);
        }
    }
    if (pack != nullptr) {
        pack[0] = s_pack_dirty.valid;
        pack[1] = s_pack_dirty.x0;
        pack[2] = s_pack_dirty.y0;
        pack[3] = s_pack_dirty.x1;
        pack[4] = s_pack_dirty.y1;
    }
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out)
{
    if (!pipeline_and_context() || out == nullptr || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > kVramW ||
        y + h > kVramH)
        return 0;
    // The order matters: queued uploads reach the GPU copy first, the pack then covers the
    // requested rectangle, and the raw target is read last. The corners passed on are inclusive,
    // hence the - 1.
    flush_pending_uploads();
    pack_dirty_add(x, y, x + w - 1, y + h - 1);
    pack_flush();
    coh_record(kCohPeek, x, y, x + w - 1, y + h - 1);
    read_raw(x, y, w, h, out);
    return 1;
}

int gl_renderer_vram_diff(int* count, int bbox[4], int points[16], uint32_t values[8])
{
    if (!pipeline_and_context() || s_vram == nullptr)
        return 0;
    std::vector<uint16_t> gpu;
    try {
        gpu.resize(size_t(kVramW) * kVramH);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    flush_pending_uploads();
    pack_dirty_add(0, 0, kVramW - 1, kVramH - 1);
    pack_flush();
    coh_record(kCohDiff, 0, 0, kVramW - 1, kVramH - 1);
    read_raw(0, 0, kVramW, kVramH, gpu.data());
    int n = 0, samples = 0;
    // Inverted bounds, so the first difference sets all four sides. With no difference the caller
    // receives 1024, 512, -1, -1.
    int box[4] = {kVramW, kVramH, -1, -1};
    for (int y = 0; y < kVramH; ++y)
        for (int x = 0; x < kVramW; ++x) {
            const uint16_t c = s_vram[y * kVramW + x], g = gpu[size_t(y) * kVramW + x];
            if (c == g)
                continue;
            if (n % kSampleStride == 0 && samples < kSamples) {
                if (points != nullptr) {
                    points[2 * samples] = x;
                    points[2 * samples + 1] = y;
                }
                // The software copy's pixel is in the high half and the GPU copy's in the low
                // half: 0x7FFF against 0x0001 gives 0x7FFF0001.
                if (values != nullptr)
                    values[samples] = (uint32_t(c) << 16) | g;
                ++samples;
            }
            ++n;
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
    if (count != nullptr)
        *count = n;
    if (bbox != nullptr)
        std::memcpy(bbox, box, sizeof box);
    // Zero is kept for failure, so identical copies return 1 and a full set of samples returns 9.
    return samples + 1;
}
