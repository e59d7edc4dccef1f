// Keeps the three copies of VRAM consistent: CPU writes land in the CPU copy at once and queue
// rectangles that are uploaded (raw mirror, then a blit at scale into the colour image) before the
// next draw, copy or read; drawn areas are packed back into the raw mirror when textures read them
// or before a read-back of the whole raw mirror into the CPU copy.
#include <algorithm>
#include <cstring>

#include "runtime/core/session_hooks.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_ops.h"
#include "runtime/gpu/vulkan/vk_renderer.h"

// Holds areas only, no pixels. flush_cpu_upload reads s_vram when it runs, so an area written
// twice before a flush goes up with its last values.
VkUploadList s_up_list;
// The display depth seen at the last tracked write; track_depth24 compares it with the current one
// to notice a change.
bool s_depth24_skip_up = false;

namespace {

constexpr uint16_t kMaskBit = 0x8000;
constexpr int kBigTransfer = 256;
// With a 240-row display, transfers of 232 to 256 rows count as frame-high.
constexpr int kFrameRowSlackBelow = 8;
constexpr int kFrameRowSlackAbove = 16;
constexpr int kMinDisplayHalfwords = 8;

// Frames of a 24-bit display that were written to the CPU copy only (it is presented from there);
// they are queued when the display leaves 24-bit mode or before a read-back, so that the GPU copy
// never overwrites them.
bool s_skip_valid = false;
// Meaningful only while s_skip_valid is set, which is why the resets clear the flag and leave the
// box alone.
VkcRect s_skip_box{};

void remember_skipped(int x, int y, int w, int h)
{
    VkcRect parts[4];
    const int n = gpu_upload::split_transfer(x, y, w, h, parts);
    for (int i = 0; i < n; ++i)
        vk_box_join(&s_skip_valid, &s_skip_box, parts[i]);
}

// Only queues the box; both callers run flush_cpu_upload straight after to get it to the GPU.
void queue_skipped()
{
    if (!s_skip_valid)
        return;
    s_skip_valid = false;
    up_add(s_skip_box.x0, s_skip_box.y0, s_skip_box.x1, s_skip_box.y1);
}

// A change between 15-bit and 24-bit display uploads what is queued rather than dropping it: the
// CPU copy already holds those writes, and a later read-back would otherwise replace them.
void track_depth24(bool depth24)
{
    // Writes queued while the display was 15-bit go up before any 24-bit frame is skipped.
    if (depth24 && !s_depth24_skip_up) {
        flush_cpu_upload();
    } else if (!depth24 && s_depth24_skip_up) {
        // The skipped box has to join the list before the flush, so that the same upload carries
        // it.
        queue_skipped();
        flush_cpu_upload();
        gpu_depth24_upload_span_reset();
    }
    s_depth24_skip_up = depth24;
}

// True when a transfer into a 24-bit display covers most of the displayed area: a movie frame.
bool is_depth24_frame(int x, int y, int w, int h)
{
    // A transfer with both sides at most 256 is rejected before the display is queried; 320 x 16
    // still goes on to the tests below.
    if (w <= 0 || h <= 0 || (w <= kBigTransfer && h <= kBigTransfer))
        return false;
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    const int X = d.start_x & (VK_VRAM_W - 1), Y = d.start_y & (VK_VRAM_H - 1);
    // A 24-bit pixel takes one and a half halfwords, so a 320-pixel line covers (960 + 1) >> 1 =
    // 480 of them. The lower bounds keep both sizes above zero when the display reports none.
    const int Wh = std::max((d.width * 3 + 1) >> 1, kMinDisplayHalfwords), H = std::max(d.height, 1);
    const int tx = x & (VK_VRAM_W - 1), ty = y & (VK_VRAM_H - 1);
    // The ends are exclusive, so rectangles that merely touch do not overlap.
    if (!(X < tx + w && tx < X + Wh && Y < ty + h && ty < Y + H))
        return false;
    // For 480 x 240 halfwords, a frame is either 232 to 256 rows high and at least 360 wide, or
    // any shape of at least 57600 halfwords. The products are 64-bit so that large sizes cannot
    // overflow.
    return (h >= H - kFrameRowSlackBelow && h <= H + kFrameRowSlackAbove && w >= (3 * Wh) >> 2) ||
           int64_t(w) * h >= (int64_t(Wh) * H) >> 1;
}

// Each 5-bit channel is shifted up without filling the low bits, so 31 becomes 248 and not 255.
// The mask bit becomes alpha 255 or 0: 0x7FFF gives 0x00F8F8F8.
uint32_t rgba8(uint16_t p)
{
    const uint32_t r = uint32_t(p & 31) << 3, g = uint32_t((p >> 5) & 31) << 3, b = uint32_t((p >> 10) & 31) << 3;
    const uint32_t a = (p & kMaskBit) ? 255u : 0u;
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Offsets count pixels, not bytes, so one table serves both the 16-bit and the 32-bit buffer. Rows
// are packed without gaps, as record_copies expects.
void fill_staging(const VkUploadList& list, const int* offsets, uint16_t* raw, uint32_t* rgba)
{
    for (int i = 0; i < list.n; ++i) {
        const VkcRect& r = list.rect[i];
        const int w = r.x1 - r.x0 + 1;
        uint16_t* dst16 = raw + offsets[i];
        uint32_t* dst32 = rgba + offsets[i];
        for (int y = r.y0; y <= r.y1; ++y) {
            const uint16_t* src = s_vram + size_t(y) * VK_VRAM_W + r.x0;
            std::memcpy(dst16, src, size_t(w) * sizeof(uint16_t));
            for (int k = 0; k < w; ++k)
                dst32[k] = rgba8(src[k]);
            dst16 += w;
            dst32 += w;
        }
    }
}

void record_copies(VkCommandBuffer cb, const VkUploadList& list, const int* offsets, VkBuffer b16, VkBuffer b32)
{
    VkBufferImageCopy regions[VK_UP_MAX_RECTS];
    for (int i = 0; i < list.n; ++i) {
        const VkcRect& r = list.rect[i];
        VkBufferImageCopy& c = regions[i];
        c = VkBufferImageCopy{};
        // Two bytes per pixel in the raw buffer. The row length stays zero, which tells Vulkan
        // that the rows are tightly packed.
        c.bufferOffset = VkDeviceSize(offsets[i]) * 2;
        c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.imageOffset = {r.x0, r.y0, 0};
        c.imageExtent = {uint32_t(r.x1 - r.x0 + 1), uint32_t(r.y1 - r.y0 + 1), 1};
    }
    VkBarriers to_copy;
    to_copy.to(s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    to_copy.to(s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    to_copy.record(cb);
    // Vulkan forbids copy commands inside a render pass, so none may be open from here on.
    end_vram_pass();
    // The command has read the regions by the time it returns, so the array can be reused below
    // with only the offsets changed to four bytes per pixel.
    p_vkCmdCopyBufferToImage(cb, b16, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(list.n), regions);
    for (int i = 0; i < list.n; ++i)
        regions[i].bufferOffset = VkDeviceSize(offsets[i]) * 4;
    p_vkCmdCopyBufferToImage(cb, b32, s_up_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(list.n), regions);
}

void record_blits(VkCommandBuffer cb, const VkUploadList& list, VkDescriptorSet set)
{
    // The copies left both images in the transfer layout; they must be readable by shaders before
    // the blit samples them.
    VkBarriers to_draw;
    to_draw.to(s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    to_draw.to(s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    begin_geo_pass(cb, &to_draw);
    const VkViewport vp{0, 0, float(VK_VRAM_W * s_scale), float(VK_VRAM_H * s_scale), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0, nullptr);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, get_pipeline(VKC_KIND_BLIT, 0, 0, 0, 0));
    for (int i = 0; i < list.n; ++i) {
        const VkcRect& r = list.rect[i];
        // The rectangle's ends are inclusive, hence the + 1: columns 64 to 127 at scale 2 give
        // offset 128 and width 128.
        const VkRect2D sc{{r.x0 * s_scale, r.y0 * s_scale},
                          {uint32_t((r.x1 - r.x0 + 1) * s_scale), uint32_t((r.y1 - r.y0 + 1) * s_scale)}};
        p_vkCmdSetScissor(cb, 0, 1, &sc);
        VkBlitPush pc{vk_pixel_bias(s_scale), 1, 0, s_scale, {0, 0}, {0, 0}, {r.x0, r.y0, r.x1 + 1, r.y1 + 1}};
        // A draw has a single stencil reference, so each rectangle is drawn twice, mode 1 with
        // reference 0 and mode 2 with reference 1.
        for (int mode = 1; mode <= 2; ++mode) {
            pc.mode = mode;
            p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, uint32_t(mode - 1));
            p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc,
                                 &pc);
            p_vkCmdDraw(cb, 6, 1, 0, 0);
        }
        s_perf_cur.blit += 1;
    }
}

}  // namespace

// Forgets queued and skipped writes without uploading them.
void vk_upload_reset_state()
{
    s_up_list.n = 0;
    s_depth24_skip_up = false;
    s_skip_valid = false;
}

// Any queued rectangle gives false, even one far from r, while skipped frames count only where
// they overlap r.
bool vk_cpu_copy_current(const VkcRect& r)
{
    return s_vram != nullptr && s_up_list.n == 0 && !vk_drawn_since_readback(r) &&
           !(s_skip_valid && vkc_overlap(s_skip_box, r));
}

// Tries the list, then makes room by uploading, then falls back to one bounding box. The flush may
// leave the list full, as it keeps the rectangles when staging memory or a command buffer is
// lacking, so the second attempt can fail too.
void up_add(int x0, int y0, int x1, int y1)
{
    if (vk_uplist_add(s_up_list, x0, y0, x1, y1) == VkUpAdd::Taken)
        return;
    if (s_ready)
        flush_cpu_upload();
    if (vk_uplist_add(s_up_list, x0, y0, x1, y1) == VkUpAdd::Taken)
        return;
    // Nothing could be uploaded (no targets yet, or no staging memory): one box keeps everything.
    vk_uplist_collapse(s_up_list, VkcRect{x0, y0, std::min(x1, VK_VRAM_W - 1), std::min(y1, VK_VRAM_H - 1)});
}

// vk_uplist_add cuts at the right and bottom edges, so a transfer running past them is split
// first; otherwise the part beyond the edge would be lost.
void up_add_transfer(int x, int y, int w, int h)
{
    VkcRect parts[4];
    const int n = gpu_upload::split_transfer(x, y, w, h, parts);
    for (int i = 0; i < n; ++i)
        up_add(parts[i].x0, parts[i].y0, parts[i].x1, parts[i].y1);
}

void flush_cpu_upload()
{
    if (s_up_list.n == 0 || !s_ready || s_vram == nullptr)
        return;
    // Batches issued before these writes must be drawn first, or older drawing would land on top
    // of the newer pixels.
    flush_tex_batch();
    flush_geometry();
    s_perf_cur.upload += 1;
    int offsets[VK_UP_MAX_RECTS];
    const int total = vk_uplist_offsets(s_up_list, offsets);
    if (total == 0) {
        s_up_list.n = 0;
        return;
    }
    VkBuffer b16 = VK_NULL_HANDLE, b32 = VK_NULL_HANDLE;
    VkDeviceMemory m16 = VK_NULL_HANDLE, m32 = VK_NULL_HANDLE;
    void* map16 = nullptr;
    void* map32 = nullptr;
    if (!make_staging(uint64_t(total) * 2, &b16, &m16, &map16))
        return;  // the rectangles stay queued for the next attempt
    if (!make_staging(uint64_t(total) * 4, &b32, &m32, &map32)) {
        staging_release(b16, m16);
        return;
    }
    // Up to here the list is untouched, so a failure only has to give back the staging buffers and
    // the upload can be tried again.
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE) {
        staging_release(b16, m16);
        staging_release(b32, m32);
        return;
    }
    // The local copy keeps the rectangles for the blits, and for queueing them again if the second
    // command buffer request fails.
    const VkUploadList list = s_up_list;
    s_up_list.n = 0;
    fill_staging(list, offsets, static_cast<uint16_t*>(map16), static_cast<uint32_t*>(map32));
    record_copies(cb, list, offsets, b16, b32);
    s_work_pending = true;
    // The recorded copies read these buffers when the GPU runs them, so they are released later;
    // the failure paths above could release at once because nothing had been recorded.
    staging_defer(b16, m16);
    staging_defer(b32, m32);
    const VkDescriptorSet set = blit_set_for(s_up_view);
    // Fetched again after blit_set_for. On failure the emptied list takes back at most the entries
    // it held, so up_add finds room and does not start another flush from here.
    cb = work_cb();
    if (cb == VK_NULL_HANDLE) {
        // The raw mirror has them but the colour image does not: they go again with the next upload.
        for (int i = 0; i < list.n; ++i)
            up_add(list.rect[i].x0, list.rect[i].y0, list.rect[i].x1, list.rect[i].y1);
        return;
    }
    record_blits(cb, list, set);
    s_work_pending = true;
    // The colour image has changed; vram_readback does nothing until this flag is set.
    s_gpu_dirty = true;
}

// Packs the box in s_pack_dirty without checking s_pack_valid, so the caller must have joined an
// area first.
void pack_flush()
{
    const VkcRect r = s_pack_dirty;
    s_pack_valid = false;
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE)
        return;
    if (vk_copies_pending())
        begin_geo_pass(cb);
    VkBarriers to_pack;
    to_pack.to(s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The compute shader writes the raw mirror, and Vulkan requires the general layout for storage
    // image writes.
    to_pack.to(s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_GENERAL);
    to_pack.record(cb);
    end_vram_pass();
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pipe_pack);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pl_pack, 0, 1, &s_ds_pack, 0, nullptr);
    const int32_t pc[3] = {s_scale, r.x0, r.y0};
    p_vkCmdPushConstants(cb, s_pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof pc, pc);
    // Groups cover 8 x 8 pixels and the count is rounded up: columns 0 to 7 need 15 / 8 = 1 group,
    // columns 0 to 8 need 16 / 8 = 2.
    p_vkCmdDispatch(cb, uint32_t((r.x1 - r.x0 + 8) / 8), uint32_t((r.y1 - r.y0 + 8) / 8), 1);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    s_work_pending = true;
    s_perf_cur.pack += 1;
}

void vram_readback()
{
    if (!s_ready || !s_gpu_dirty || s_vram == nullptr)
        return;
    // During netplay the CPU copy is left as it is, and clearing the flag makes later calls return
    // early until the GPU copy changes again.
    if (psx_netplay_active()) {
        s_gpu_dirty = false;
        return;
    }
    // The order matters: skipped frames join the queue, the queue is uploaded, and the remaining
    // batches are drawn, so that the raw mirror ends up with everything before it replaces the CPU
    // copy.
    queue_skipped();
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    if (s_up_list.n > 0)
        return;  // CPU writes could not reach the GPU yet: reading back now would lose them
    // The copy below overwrites the whole CPU copy, so the whole of VRAM is packed and not just
    // the dirty box.
    pack_join(VkcRect{0, 0, VK_VRAM_W - 1, VK_VRAM_H - 1});
    pack_flush();
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void* map = nullptr;
    if (!make_staging(VK_READBACK_BYTES, &buf, &mem, &map))
        return;
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE) {
        staging_release(buf, mem);
        return;
    }
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    end_vram_pass();
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageExtent = {VK_VRAM_W, VK_VRAM_H, 1};
    p_vkCmdCopyImageToBuffer(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &c);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    s_work_pending = true;
    // The copy is only recorded so far; the mapped memory holds the pixels once the GPU has run
    // it. After this wait the buffer can be released without deferring.
    vk_gpu_sync_internal();
    std::memcpy(s_vram, map, VK_READBACK_BYTES);
    staging_release(buf, mem);
    vk_readback_done();
}

// The CPU copy is written even without a Vulkan context; only the queueing is skipped then.
void vkb_vram_write(int x, int y, uint16_t pixel)
{
    sw_vram_write(x, y, pixel);
    if (!s_ctx_ok)
        return;
    track_depth24(gpu_display_is_depth24() != 0);
    up_add(x & (VK_VRAM_W - 1), y & (VK_VRAM_H - 1), x & (VK_VRAM_W - 1), y & (VK_VRAM_H - 1));
}

void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src)
{
    sw_vram_transfer_in(x, y, w, h, src);
    if (!s_ctx_ok)
        return;
    const bool depth24 = gpu_display_is_depth24() != 0;
    track_depth24(depth24);
    // A transfer of the full VRAM size is queued even on a 24-bit display, since it replaces far
    // more than the displayed frame.
    if (depth24 && is_depth24_frame(x, y, w, h) && !(w >= VK_VRAM_W && h >= VK_VRAM_H)) {
        remember_skipped(x, y, w, h);
        return;
    }
    up_add_transfer(x, y, w, h);
}

uint16_t vkb_vram_read(int x, int y)
{
    if (s_vram == nullptr)
        return 0;
    vram_readback();
    return s_vram[size_t(y & (VK_VRAM_H - 1)) * VK_VRAM_W + size_t(x & (VK_VRAM_W - 1))];
}

// Coordinates wrap per pixel at the right and bottom edges. Without a CPU copy the output is
// zeroed, so the caller never gets unset memory.
void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst)
{
    if (w <= 0 || h <= 0)
        return;
    if (s_vram == nullptr) {
        std::memset(dst, 0, size_t(w) * size_t(h) * sizeof(uint16_t));
        return;
    }
    vram_readback();
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            dst[size_t(r) * size_t(w) + size_t(c)] =
                s_vram[size_t((y + r) & (VK_VRAM_H - 1)) * VK_VRAM_W + size_t((x + c) & (VK_VRAM_W - 1))];
}

// Uploads the whole CPU copy, which makes older queued and skipped rectangles redundant. Returns 1
// once the area is queued, even if the flush had to leave it for a later attempt.
int vk_renderer_restage_vram_after_savestate()
{
    if (!s_ctx_ok || s_vram == nullptr)
        return 0;
    s_up_list.n = 0;
    s_depth24_skip_up = false;
    s_skip_valid = false;
    up_add(0, 0, VK_VRAM_W - 1, VK_VRAM_H - 1);
    flush_cpu_upload();
    // Set directly and not through track_depth24, because the flush that a change of depth calls
    // for has just been done.
    if (gpu_display_is_depth24())
        s_depth24_skip_up = true;
    return 1;
}
