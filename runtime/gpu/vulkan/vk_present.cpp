// Presentation: each entry point finishes the outstanding GPU work, acquires a swapchain image,
// records a blit (VRAM, a native-wide target or a CPU image) or a black clear into the frame
// slot's command buffer, copies the overlays on top, submits, presents and files the counters.
#include <algorithm>
#include <cstring>

#include "runtime/gpu/overlay_layout.h"
#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_renderer.h"

namespace {

// A frame slot's previous frame, or a swapchain image, that is not ready within this time is taken
// as a device that stopped answering.
constexpr uint64_t kFrameWaitNs = 5'000'000'000;
constexpr int kOverlays = 4;

VkOverlaySources s_sources{};

// A staging buffer that grows to the largest size asked of it and is kept for later frames.
struct HostBuffer {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void* map = nullptr;
    uint64_t cap = 0;
};

// One overlay staging buffer, and one for a picture scaled on the CPU, per frame slot: a slot's
// buffers are rewritten only after the slot's fence has shown that its previous copies are done.
HostBuffer s_osd[VK_FRAME_SLOTS];
HostBuffer s_scaled[VK_FRAME_SLOTS];
// The display area read back for a scale on the CPU (R8G8B8A8, as the VRAM image holds it); read
// only after the GPU sync that ends each present's emulation work. s_area_read is the scaled VRAM
// rectangle it holds: for linear filtering, the area and the pixels beside it.
HostBuffer s_area;
VkcBox s_area_read{};
VkcLinearScratch s_linear_scratch;

VkImage s_cpres_img = VK_NULL_HANDLE;
VkDeviceMemory s_cpres_imem = VK_NULL_HANDLE;
VkBuffer s_cpres_buf = VK_NULL_HANDLE;
VkDeviceMemory s_cpres_mem = VK_NULL_HANDLE;
void* s_cpres_map = nullptr;
int s_cpres_w = 0, s_cpres_h = 0;
VkImageLayout s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;

struct Frame {
    VkCommandBuffer cb;
    VkImage image;
    uint32_t index;
    int slot;
};

void release(HostBuffer& b)
{
    if (b.buf != VK_NULL_HANDLE)
        staging_destroy(b.buf, b.mem);
    b = HostBuffer{};
}

// False, with b empty, when no buffer of size bytes can be had.
bool hold(HostBuffer& b, uint64_t size)
{
    if (size <= b.cap)
        return true;
    release(b);
    if (!make_staging(size, &b.buf, &b.mem, &b.map)) {
        b = HostBuffer{};
        return false;
    }
    b.cap = size;
    return true;
}

void cpres_cache_free()
{
    if (s_cpres_img != VK_NULL_HANDLE || s_cpres_imem != VK_NULL_HANDLE)
        destroy_image(&s_cpres_img, &s_cpres_imem, nullptr);
    if (s_cpres_buf != VK_NULL_HANDLE)
        staging_destroy(s_cpres_buf, s_cpres_mem);
    s_cpres_buf = VK_NULL_HANDLE;
    s_cpres_mem = VK_NULL_HANDLE;
    s_cpres_map = nullptr;
    s_cpres_w = s_cpres_h = 0;
    s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

bool rebuild_swapchain()
{
    p_vkDeviceWaitIdle(s_dev);
    destroy_swapchain();
    s_sc_rebuild_due = false;
    return create_swapchain() != 0;
}

void finish_all_work()
{
    flush_tex_batch();
    flush_geometry();
    if (s_ready)
        vk_gpu_sync_internal();
}

// Submits the outstanding drawing without waiting, so that the device draws while the window image
// is acquired; acquire_present then waits for it before the frame is recorded.
void submit_all_work()
{
    flush_tex_batch();
    flush_geometry();
    if (s_ready)
        vk_gpu_submit();
}

bool acquire_present(Frame* f)
{
    // A swapchain that could not be rebuilt (a window without area) is tried again at each present;
    // until then frames are skipped.
    if (s_failed)
        return false;
    if ((s_swapchain == VK_NULL_HANDLE || s_sc_rebuild_due) && !rebuild_swapchain())
        return false;
    const int slot = int(s_frame_idx % VK_FRAME_SLOTS);
    if (!vk_result_ok(p_vkWaitForFences(s_dev, 1, &s_fence[slot], VK_TRUE, kFrameWaitNs), "waiting for a frame slot"))
        return false;
    uint32_t index = 0;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    const VkResult r =
        p_vkAcquireNextImageKHR(s_dev, s_swapchain, kFrameWaitNs, s_sem_acquire[slot], VK_NULL_HANDLE, &index);
    s_perf_cur.acquire_us += vk_elapsed_us(t0);
    if (s_ready)
        vk_gpu_sync_internal();
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        rebuild_swapchain();
        return false;
    }
    if (r != VK_SUBOPTIMAL_KHR && !vk_result_ok(r, "acquiring a swapchain image"))
        return false;
    // A suboptimal image is still shown; the swapchain is remade to the window's new shape next time.
    if (r == VK_SUBOPTIMAL_KHR)
        s_sc_rebuild_due = true;
    p_vkResetFences(s_dev, 1, &s_fence[slot]);
    p_vkResetCommandBuffer(s_cmd[slot], 0);
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    p_vkBeginCommandBuffer(s_cmd[slot], &bi);
    *f = Frame{s_cmd[slot], s_sc_images[index], index, slot};
    return true;
}

// Orders a write into the window image after the last one (the picture over the black clear, an
// overlay over the picture).
void after_last_write(const Frame& f)
{
    VkBarriers b;
    b.add(f.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
          VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
          VK_ACCESS_TRANSFER_WRITE_BIT);
    b.record(f.cb);
}

// Takes the window image to the transfer layout (with the source transitions the picture needs, in
// the same barrier) and clears it to black, unless the picture will cover all of it.
void clear_image(const Frame& f, VkBarriers& sources, bool covered)
{
    // The transfer stage is the one the acquire semaphore is waited at, so the transition follows it.
    sources.add(f.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    sources.record(f.cb);
    if (covered)
        return;
    VkClearColorValue black{};
    black.float32[3] = 1.0f;
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(f.cb, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    after_last_write(f);
}

void clear_image(const Frame& f)
{
    VkBarriers none;
    clear_image(f, none, false);
}

// True when a blit into the box leaves no pixel of the window image untouched.
bool covers_window(const VkcBox& box)
{
    return box.x <= 0 && box.y <= 0 && box.x + box.w >= int(s_sc_extent.width) &&
           box.y + box.h >= int(s_sc_extent.height);
}

void blit(const Frame& f, VkImage src, int sx0, int sy0, int sx1, int sy1, const VkcBox& box, int linear)
{
    if (sx1 <= sx0 || sy1 <= sy0 || box.w <= 0 || box.h <= 0)
        return;
    VkImageBlit b{};
    b.srcSubresource = b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    b.srcOffsets[0] = {sx0, sy0, 0};
    b.srcOffsets[1] = {sx1, sy1, 1};
    b.dstOffsets[0] = {box.x, box.y, 0};
    b.dstOffsets[1] = {box.x + box.w, box.y + box.h, 1};
    p_vkCmdBlitImage(f.cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                     &b, linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
}

// The part of an overlay picture that lands in the window, scaled to its place by nearest neighbour
// (as the other presenters draw it).
struct Overlay {
    const uint32_t* pixels;
    int w, h;
    OverlayPlace at;
    VkcCopy visible;
};

// Writes the visible part of the scaled picture into the staging buffer at `offset`, row after row,
// and copies it into the window image.
void osd_copy_scaled(const Frame& f, const Overlay& o, uint64_t offset)
{
    const VkcCopy& c = o.visible;
    vkc_scale_overlay(o.pixels, o.w, o.h, o.at.w, o.at.h, c,
                      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s_osd[f.slot].map) + offset));
    VkBufferImageCopy r{};
    r.bufferOffset = offset;
    r.bufferRowLength = uint32_t(c.w);
    r.bufferImageHeight = uint32_t(c.h);
    r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    r.imageOffset = {c.dx, c.dy, 0};
    r.imageExtent = {uint32_t(c.w), uint32_t(c.h), 1};
    p_vkCmdCopyBufferToImage(f.cb, s_osd[f.slot].buf, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
}

int gather_overlays(Overlay* out)
{
    const int W = int(s_sc_extent.width), H = int(s_sc_extent.height);
    int n = 0;
    const auto ask = [&](VkOverlayImage source, auto place) {
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        if (source == nullptr || !source(&px, &w, &h) || px == nullptr || w < 1 || h < 1)
            return;
        const OverlayPlace at = place(w, h);
        if (at.w < 1 || at.h < 1)
            return;
        const VkcCopy visible = vkc_clip_overlay(W, H, at.x, at.y, at.w, at.h);
        if (visible.w > 0 && visible.h > 0)
            out[n++] = Overlay{px, w, h, at, visible};
    };
    ask(s_sources.message, [&](int w, int h) { return overlay_message_place(W, H, w, h); });
    ask(s_sources.volume, [&](int w, int h) { return overlay_volume_place(W, H, w, h); });
    const float slide = s_sources.rewind_slide ? s_sources.rewind_slide() : 0.0f;
    ask(s_sources.rewind, [&](int w, int h) { return overlay_rewind_place(W, H, w, h, slide); });
    ask(s_sources.menu, [&](int, int) { return overlay_menu_place(W, H); });
    return n;
}

void draw_overlays(const Frame& f)
{
    Overlay ov[kOverlays];
    const int n = gather_overlays(ov);
    const bool bgra = s_sc_format == VK_FORMAT_B8G8R8A8_UNORM || s_sc_format == VK_FORMAT_B8G8R8A8_SRGB;
    if (n == 0 || !bgra)
        return;
    uint64_t total = 0;
    for (int i = 0; i < n; ++i)
        total += uint64_t(ov[i].visible.w) * uint64_t(ov[i].visible.h) * 4;
    if (!hold(s_osd[f.slot], total))
        return;
    uint64_t offset = 0;
    for (int i = 0; i < n; ++i) {
        after_last_write(f);
        osd_copy_scaled(f, ov[i], offset);
        offset += uint64_t(ov[i].visible.w) * uint64_t(ov[i].visible.h) * 4;
    }
}

void finish_present(const Frame& f)
{
    draw_overlays(f);
    if (s_sources.present_done)
        s_sources.present_done();
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = f.image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(f.cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr,
                           0, nullptr, 1, &b);
    p_vkEndCommandBuffer(f.cb);
    const VkPipelineStageFlags wait = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &s_sem_acquire[f.slot];
    si.pWaitDstStageMask = &wait;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &f.cb;
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &s_sem_render[f.slot];
    // A frame that was not submitted never signals its fence or its semaphore: nothing waits on
    // them again, since the failure ends presentation through this context.
    if (!vk_result_ok(p_vkQueueSubmit(s_queue, 1, &si, s_fence[f.slot]), "submitting a frame"))
        return;
    VkPresentInfoKHR pi{};
    pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &s_sem_render[f.slot];
    pi.swapchainCount = 1;
    pi.pSwapchains = &s_swapchain;
    pi.pImageIndices = &f.index;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    const VkResult r = p_vkQueuePresentKHR(s_queue, &pi);
    s_perf_cur.present_us += vk_elapsed_us(t0);
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR)
        s_sc_rebuild_due = true;
    else if (!vk_result_ok(r, "presenting a frame"))
        return;
    ++s_frame_idx;
}

// On a device that draws on the CPU, a present of a w x h picture into the box is scaled by our own
// code when the window image takes the picture's values unconverted: by nearest neighbour when it
// picks its pixels beyond doubt, and always with linear filtering. Such a device spends several
// times longer on a blit than the CPU on the same pixels, and a filtered blit keeps all its
// threads busy for about a frame's time. A GPU blits faster than it could read the picture back.
bool scales_on_cpu(int w, int h, const VkcBox& box, int smooth)
{
    if (!s_cpu_device || s_sc_format != VK_FORMAT_B8G8R8A8_UNORM || w <= 0 || h <= 0 || box.w <= 0 || box.h <= 0)
        return false;
    return smooth != 0 || (vkc_nearest_is_exact(w, box.w) && vkc_nearest_is_exact(h, box.h));
}

// The scaled VRAM rectangle a scale on the CPU reads: the area, and for linear filtering the pixel
// beside it on each side where VRAM has one, since the filter mixes those in at the edges.
VkcBox area_to_read(const VkcBox& area, int smooth)
{
    const int s = s_scale, beside = smooth != 0 ? 1 : 0;
    const int x0 = std::max(area.x * s - beside, 0), y0 = std::max(area.y * s - beside, 0);
    const int x1 = std::min((area.x + area.w) * s + beside, VK_VRAM_W * s);
    const int y1 = std::min((area.y + area.h) * s + beside, VK_VRAM_H * s);
    return VkcBox{x0, y0, x1 - x0, y1 - y0};
}

// Records the read-back of the area (at scale, with what the filter needs beside it) into s_area,
// after all drawing; the GPU sync of the present makes it readable.
bool read_back_area(const VkcBox& area, int smooth)
{
    const VkcBox read = area_to_read(area, smooth);
    const uint32_t w = uint32_t(read.w), h = uint32_t(read.h);
    const uint64_t bytes = uint64_t(w) * h * 4;
    // A dropped frame may have left its read-back running: a larger buffer replaces this one only
    // once the queue is idle.
    if (bytes > s_area.cap)
        vk_gpu_sync_internal();
    if (!hold(s_area, bytes))
        return false;
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE)
        return false;
    if (vk_copies_pending())
        begin_geo_pass(cb);
    VkBarriers source;
    source.to(s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    source.record(cb);
    end_vram_pass();
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageOffset = {read.x, read.y, 0};
    c.imageExtent = {w, h, 1};
    s_area_read = read;
    p_vkCmdCopyImageToBuffer(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_area.buf, 1, &c);
    VkBufferMemoryBarrier host{};
    host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    host.srcQueueFamilyIndex = host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    host.buffer = s_area.buf;
    host.size = VK_WHOLE_SIZE;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &host, 0,
                           nullptr);
    s_work_pending = true;
    return true;
}

// Has `scale` write the picture scaled to the box into the slot's buffer (box.w x box.h B8G8R8A8
// pixels) and copies it into the box; false when no buffer can be had (the caller blits instead).
template <typename Scale>
bool copy_scaled(const Frame& f, const VkcBox& box, const Scale& scale)
{
    HostBuffer& out = s_scaled[f.slot];
    if (!hold(out, uint64_t(box.w) * uint64_t(box.h) * 4))
        return false;
    scale(static_cast<uint32_t*>(out.map));
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageOffset = {box.x, box.y, 0};
    c.imageExtent = {uint32_t(box.w), uint32_t(box.h), 1};
    p_vkCmdCopyBufferToImage(f.cb, out.buf, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
    return true;
}

void present_black()
{
    Frame f;
    if (!acquire_present(&f))
        return;
    clear_image(f);
    finish_present(f);
    vk_perf_commit();
}

}  // namespace

void vk_renderer_set_overlay_sources(const VkOverlaySources& sources) { s_sources = sources; }

void vk_present_free_all()
{
    cpres_cache_free();
    for (int s = 0; s < VK_FRAME_SLOTS; ++s) {
        release(s_osd[s]);
        release(s_scaled[s]);
    }
    release(s_area);
    s_linear_scratch = VkcLinearScratch{};
}

int vk_renderer_present_vram(int x, int y, int w, int h, int smooth, int)
{
    if (!s_ctx_ok)
        return 0;
    flush_cpu_upload();
    const VkcBox area = vkc_clip_display_area(x, y, w, h);
    flush_tex_batch();
    flush_geometry();
    // The box is found again once the image is acquired: a rebuild of the swapchain may change it.
    const VkcBox planned = vkc_display_box(int(s_sc_extent.width), int(s_sc_extent.height));
    const int s = s_scale;
    const bool read_back = s_ready && s_swapchain != VK_NULL_HANDLE &&
                           scales_on_cpu(area.w * s, area.h * s, planned, smooth) && read_back_area(area, smooth);
    submit_all_work();
    Frame f;
    if (!acquire_present(&f))
        return 1;
    const VkcBox box = vkc_display_box(int(s_sc_extent.width), int(s_sc_extent.height));
    VkBarriers source;
    source.to(s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    clear_image(f, source, area.w > 0 && area.h > 0 && covers_window(box));
    const VkcPicture picture{static_cast<const uint32_t*>(s_area.map), s_area_read.w, s_area_read.h,
                             area.x * s - s_area_read.x, area.y * s - s_area_read.y, area.w * s, area.h * s};
    const auto scale = [&](uint32_t* out) {
        if (smooth != 0)
            vkc_scale_display_linear(picture, box.w, box.h, s_linear_scratch, out);
        else
            vkc_scale_display(picture.pixels, picture.w, picture.h, box.w, box.h, false, out);
    };
    if (!(read_back && scales_on_cpu(area.w * s, area.h * s, box, smooth) && copy_scaled(f, box, scale)))
        blit(f, s_vram_img, area.x * s, area.y * s, (area.x + area.w) * s, (area.y + area.h) * s, box, smooth);
    finish_present(f);
    vk_perf_commit();
    return 1;
}

int vk_renderer_present_wide(int x, int y, int h, int smooth)
{
    if (!s_ctx_ok || !s_ready || s_wide_w <= 0)
        return 0;
    const int i = wide_slot_for_key(x);
    if (i < 0)
        return 0;
    flush_cpu_upload();
    submit_all_work();
    Frame f;
    if (!acquire_present(&f))
        return 1;
    VkBarriers source;
    source.to(s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    clear_image(f, source, false);
    const int s = s_scale;
    const int top = y * s > 0 ? y * s : 0;
    const int bottom = (y + h) * s < VK_VRAM_H * s ? (y + h) * s : VK_VRAM_H * s;
    blit(f, s_wide_img[i], 0, top, s_wide_w * s, bottom,
         vkc_wide_box(int(s_sc_extent.width), int(s_sc_extent.height), s_wide_w, s_wide_offset), smooth);
    img_to(f.cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    finish_present(f);
    vk_perf_commit();
    return 1;
}

void vk_renderer_present_cpu(const uint32_t* pixels, int w, int h, int smooth, int)
{
    if (!s_ctx_ok || s_failed)
        return;
    if (pixels == nullptr || w <= 0 || h <= 0) {
        vk_renderer_present_blank();
        return;
    }
    finish_all_work();
    if (w != s_cpres_w || h != s_cpres_h) {
        vk_result_ok(p_vkQueueWaitIdle(s_queue), "waiting for the queue");
        cpres_cache_free();
        if (!make_staging(uint64_t(w) * uint64_t(h) * 4, &s_cpres_buf, &s_cpres_mem, &s_cpres_map) ||
            !make_image(VK_FORMAT_B8G8R8A8_UNORM, uint32_t(w), uint32_t(h),
                        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                        &s_cpres_img, &s_cpres_imem, nullptr)) {
            cpres_cache_free();
            present_black();
            return;
        }
        s_cpres_w = w;
        s_cpres_h = h;
        s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    }
    Frame f;
    if (!acquire_present(&f))
        return;
    clear_image(f);
    const VkcBox box = vkc_cpu_image_box(vkc_display_box(int(s_sc_extent.width), int(s_sc_extent.height)), h);
    const auto scale = [&](uint32_t* out) { vkc_scale_display(pixels, w, h, box.w, box.h, true, out); };
    if (!(smooth == 0 && scales_on_cpu(w, h, box, smooth) && copy_scaled(f, box, scale))) {
        std::memcpy(s_cpres_map, pixels, size_t(w) * size_t(h) * 4);
        img_to(f.cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkBufferImageCopy c{};
        c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.imageExtent = {uint32_t(w), uint32_t(h), 1};
        p_vkCmdCopyBufferToImage(f.cb, s_cpres_buf, s_cpres_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
        img_to(f.cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        blit(f, s_cpres_img, 0, 0, w, h, box, smooth);
    }
    finish_present(f);
    vk_result_ok(p_vkQueueWaitIdle(s_queue), "waiting for the queue");
    vk_perf_commit();
}

void vk_renderer_present_blank()
{
    if (!s_ctx_ok)
        return;
    submit_all_work();
    present_black();
}

void vk_renderer_sync_cpu()
{
    if (!s_ctx_ok || s_vram == nullptr)
        return;
    vram_readback();
}
