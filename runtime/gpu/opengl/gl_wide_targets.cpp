// Native-wide targets as the backend table drives them: the width and margin, the current target
// (made on first use of a base, all freed when the width changes), the clears and the read-outs.
#include <algorithm>
#include <vector>

#include "runtime/gpu/opengl/gl_backend_ops.h"
#include "runtime/gpu/opengl/gl_internal.h"

namespace glr {
namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// The slot of base's target, made on first use; -1 without a width or a free slot it can be made in.
int wide_fbo_for(int base)
{
    // Without a configured width there is no size to give a texture, so nothing is created.
    if (g_wide_w <= 0)
        return -1;
    const int found = wide_slot_for(base);
    if (found >= 0)
        return found;
    // A nonzero framebuffer name marks a slot as taken. Nothing is evicted here: once every slot
    // holds a target, a new base gets -1 until wide_free_all empties them.
    for (int i = 0; i < kWideSlots; ++i) {
        if (s_wide_fbo[i] != 0)
            continue;
        // The storage size is fixed here from the current width and scale, which is why a change
        // of width has to discard the targets.
        const int w = g_wide_w * s_scale, h = kVramH * s_scale;
        s_wide_tex[i] = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, false);
        p_glGenRenderbuffers(1, &s_wide_rb[i]);
        p_glBindRenderbuffer(GL_RENDERBUFFER, s_wide_rb[i]);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
        // On failure all three objects are deleted and their names zeroed, so the slot counts as
        // free again and a later call can retry it.
        if (!make_fbo(&s_wide_fbo[i], s_wide_tex[i], s_wide_rb[i])) {
            p_glDeleteFramebuffers(1, &s_wide_fbo[i]);
            glDeleteTextures(1, &s_wide_tex[i]);
            p_glDeleteRenderbuffers(1, &s_wide_rb[i]);
            s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
            return -1;
        }
        // glClear obeys the scissor box and the stencil write mask, so both are opened up first;
        // otherwise parts of the new target could keep undefined contents.
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[i]);
        glDisable(GL_SCISSOR_TEST);
        glStencilMask(0xFF);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        s_wide_base[i] = base;
        return i;
    }
    return -1;
}

// Takes x0 and x1 in scaled target pixels but y and h in unscaled rows. Rows are clipped to the
// target: at scale 2, y = -4 and h = 10 give y0 = 0 and y1 = 12. A range that ends up empty
// touches no GL state.
void clear_rows(int slot, int x0, int x1, int y, int h, uint16_t colour)
{
    const int S = s_scale;
    const int y0 = std::max(0, y * S), y1 = std::min(kVramH * S, (y + h) * S);
    if (y0 >= y1)
        return;
    bind_wide_target(s_wide_fbo[slot]);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, x1 - x0, y1 - y0);
    // Red sits in the lowest five bits, then green and blue. The mask bit goes to both alpha and
    // stencil, so the two stay in agreement after a clear.
    glClearColor(float(colour & kChannelMax) / kChannelMax, float((colour >> 5) & kChannelMax) / kChannelMax,
                 float((colour >> 10) & kChannelMax) / kChannelMax, (colour & kMaskBit) ? 1.0f : 0.0f);
    glStencilMask(0xFF);
    glClearStencil((colour & kMaskBit) ? 1 : 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Reads rows [row0, row0 + rows) of a target's W*S-wide picture as opaque ARGB.
int read_rows(int slot, int row0, int rows, uint32_t* dst, int stride_bytes)
{
    const int w = g_wide_w * s_scale;
    std::vector<uint32_t> buf;
    // Running out of memory is reported as 0 pixels, before dst is touched.
    try {
        buf.resize(size_t(w) * size_t(rows));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, row0, w, rows, GL_BGRA, GL_UNSIGNED_BYTE, buf.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int r = 0; r < rows; ++r) {
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(r) * size_t(stride_bytes));
        const uint32_t* in = buf.data() + size_t(r) * size_t(w);
        // Alpha in the target carries the mask bit, not opacity, so it is forced to full here.
        for (int i = 0; i < w; ++i)
            out[i] = in[i] | kOpaque;
    }
    return w * rows;
}

// The order matters: queued batches and uploads go out before wide_blit_center works on the slot,
// and glFinish then waits until the GPU has completed all of it.
void prepare_read(int slot)
{
    flush_batches();
    flush_pending_uploads();
    wide_blit_center(slot, s_wide_base[slot]);
    glFinish();
}

}  // namespace

// Forgets every slot even when the delete entry point was not loaded; only the GL calls are
// skipped then. The current target is reset too, since it may name a framebuffer just deleted.
void wide_free_all()
{
    for (int i = 0; i < kWideSlots; ++i) {
        if (s_wide_fbo[i] != 0 && p_glDeleteFramebuffers != nullptr) {
            p_glDeleteFramebuffers(1, &s_wide_fbo[i]);
            glDeleteTextures(1, &s_wide_tex[i]);
            p_glDeleteRenderbuffers(1, &s_wide_rb[i]);
        }
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
    }
    g_wide_cur = 0;
    g_wide_cur_base = 0;
}

}  // namespace glr

using namespace glr;

void glb_wide_configure(int width, int margin)
{
    // Flushed first, while the old width, margin and targets are still in place.
    flush_batches();
    if (width <= 0) {
        if (s_ctx != nullptr)
            wide_free_all();
        g_wide_w = g_wide_off = 0;
        return;
    }
    // A call that changes only the margin keeps the existing targets and their contents.
    if (width != g_wide_w && s_ctx != nullptr)
        wide_free_all();
    g_wide_w = width;
    g_wide_off = margin;
    if (s_raster_ok)
        scratch_ensure(width);
}

int glb_wide_set_target(int base)
{
    flush_batches();
    if (!s_raster_ok) {
        g_wide_cur = 0;
        return 0;
    }
    const int slot = wide_fbo_for(base);
    // When no slot can be had, the current target becomes 0 and the call returns 0, though the
    // base is still recorded.
    g_wide_cur = slot >= 0 ? s_wide_fbo[slot] : 0;
    g_wide_cur_base = base;
    return slot >= 0 ? 1 : 0;
}

int glb_wide_disable_target()
{
    flush_batches();
    // Only the selection is dropped; the targets keep their pictures and can be selected again by
    // base.
    g_wide_cur = 0;
    return 1;
}

int glb_wide_clear(int base, int y, int h, uint16_t colour)
{
    if (!s_raster_ok || s_ws_ablate == kAblateNoWide)
        return 0;
    flush_batches();
    const int slot = wide_fbo_for(base);
    if (slot < 0)
        return 0;
    clear_rows(slot, 0, g_wide_w * s_scale, y, h, colour);
    return 1;
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags)
{
    if (!s_raster_ok || s_ws_ablate == kAblateNoWide)
        return;
    const int S = s_scale;
    // The two margins must leave a middle between them. Width 426 with margin 53 passes (106 <
    // 426); at scale 2 the left strip is columns 0 to 105 and the right one 746 to 851.
    if (g_wide_off <= 0 || 2 * g_wide_off * S >= g_wide_w * S)
        return;
    flush_batches();
    const int slot = wide_fbo_for(base);
    if (slot < 0)
        return;
    if (flags & 1)
        clear_rows(slot, 0, g_wide_off * S, y, h, colour);
    if (flags & 2)
        clear_rows(slot, (g_wide_w - g_wide_off) * S, g_wide_w * S, y, h, colour);
}

int glb_render_wide_display(uint32_t* out, int stride, int base, int y, int h)
{
    if (!pipeline_and_context() || g_wide_w <= 0 || out == nullptr)
        return 0;
    // Looks the slot up without creating one, so reading a base that was never drawn or cleared
    // returns 0 rather than a blank picture.
    const int slot = wide_slot_for(base);
    if (slot < 0)
        return 0;
    prepare_read(slot);
    const int S = s_scale;
    const int row0 = std::max(0, y * S);
    const int rows = std::min(h * S, kVramH * S - row0);
    if (rows <= 0)
        return 0;
    return read_rows(slot, row0, rows, out, stride);
}

int glb_wide_dump_full(uint32_t* out, int limit, int* out_w, int* out_h, int base)
{
    // A dump needs a destination of known size: without a positive limit nothing is written.
    if (!pipeline_and_context() || g_wide_w <= 0 || out == nullptr || limit <= 0)
        return 0;
    const int slot = wide_slot_for(base);
    if (slot < 0)
        return 0;
    prepare_read(slot);
    const int w = g_wide_w * s_scale;
    int rows = kVramH * s_scale;
    // The limit counts pixels and only whole rows are kept: with w = 852, a limit of 100000 gives
    // 117 rows, and one below 852 gives none. The product is formed in 64 bits so that it cannot
    // overflow.
    if (int64_t(limit) < int64_t(w) * rows)
        rows = limit / w;
    if (rows <= 0)
        return 0;
    // The sizes are stored before the read, so they may be set even when read_rows fails and 0 is
    // returned.
    if (out_w != nullptr)
        *out_w = w;
    if (out_h != nullptr)
        *out_h = rows;
    return read_rows(slot, 0, rows, out, w * int(sizeof(uint32_t)));
}
