// The Vulkan renderer's shared state and internal operations, one set of module-level statics for
// the one context of the process, in the order of its files from the bottom up: each file uses
// only the ones declared before its own. Main thread only; no locks.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "runtime/gpu/vulkan/vk_choice.h"
#include "runtime/gpu/vulkan/vk_functions.h"
#include "runtime/gpu/vulkan/vk_log.h"
#include "runtime/gpu/vulkan/vk_upload_list.h"

inline constexpr int VK_FRAME_SLOTS = 2;
inline constexpr int VK_VRAM_W = 1024;
inline constexpr int VK_VRAM_H = 512;
inline constexpr int VK_MAX_SCALE = 4;
inline constexpr int VK_STAGING_ENTRIES = 16;
inline constexpr int VK_PENDING_MAX = 1024;
inline constexpr int VK_BLIT_SETS = 64;
inline constexpr int VK_GEO_VERTS = 65536;
inline constexpr int VK_TEX_VERTS = 0x6000;
inline constexpr int VK_GEO_FLOATS = 6;
inline constexpr int VK_TEX_FLOATS = 19;
inline constexpr int VK_WIDE_SLOTS = 4;
inline constexpr uint64_t VK_READBACK_BYTES = uint64_t(VK_VRAM_W) * VK_VRAM_H * 2;
// Moves every vertex by half a target pixel right and down, so that the host's pixel-centre
// samples fall exactly on the console's integer sample points; the host's top-left rule then
// includes and excludes the same edge pixels as the console's. Texture coordinates are nudged
// inward by the shader instead (see the textured fragment stage).
inline float vk_pixel_bias(int scale) { return 0.5f / float(scale); }

// Per-frame counters (vk_perf.cpp).
struct VkPerfRecord {
    uint32_t f;
    uint64_t qpc;
    uint32_t wait_us, acquire_us, present_us, alloc, alloc_kb, oneshot, submit, sync, pack, blit, upload, copy, geo,
        tex, wide, wclr;
};
extern VkPerfRecord s_perf_cur;
void vk_perf_commit();
void vk_perf_reset();
uint32_t vk_elapsed_us(uint64_t since);

// The context record (vk_objects.cpp), made by vk_context.cpp and vk_swapchain.cpp.
extern SDL_Window* s_win;
extern VkInstance s_instance;
extern VkSurfaceKHR s_surface;
extern VkPhysicalDevice s_phys;
extern uint32_t s_qfam;
extern VkPhysicalDeviceMemoryProperties s_memprops;
// The device draws on the host's CPU (a software Vulkan such as lavapipe).
extern bool s_cpu_device;
extern VkDevice s_dev;
extern VkQueue s_queue;
extern VkCommandPool s_cmd_pool;
extern VkCommandPool s_work_pool;
extern VkCommandBuffer s_cmd[VK_FRAME_SLOTS];
extern VkFence s_fence[VK_FRAME_SLOTS];
extern VkSemaphore s_sem_acquire[VK_FRAME_SLOTS];
extern VkSemaphore s_sem_render[VK_FRAME_SLOTS];
extern uint32_t s_frame_idx;
extern VkSwapchainKHR s_swapchain;
extern VkFormat s_sc_format;
extern VkExtent2D s_sc_extent;
extern std::vector<VkImage> s_sc_images;
extern int s_present_mode_req;
extern int s_scale;
extern uint16_t* s_vram;
extern bool s_ctx_ok;
extern bool s_ready;
extern bool s_sc_rebuild_due;
// Set by the first failed submit, present or wait: the context submits and presents nothing more.
extern bool s_failed;

// True for VK_SUCCESS. Any other result of what (a submit, a present, a wait) marks the context
// failed and says so once.
bool vk_result_ok(VkResult r, const char* what);

// The VRAM image and the targets beside it (vk_objects.cpp), made by vk_targets.cpp.
extern VkImage s_vram_img;
extern VkDeviceMemory s_vram_mem;
extern VkImageView s_vram_view;
extern VkImageLayout s_vram_layout;
extern VkImage s_raw_img;
extern VkDeviceMemory s_raw_mem;
extern VkImageView s_raw_view;
extern VkImageLayout s_raw_layout;
extern VkImage s_ds_img;
extern VkDeviceMemory s_ds_mem;
extern VkImageView s_ds_view;
extern VkFormat s_ds_format;
extern VkImage s_scratch_img;
extern VkDeviceMemory s_scratch_mem;
extern VkImageView s_scratch_view;
extern VkImageLayout s_scratch_layout;
extern VkImage s_up_img;
extern VkDeviceMemory s_up_mem;
extern VkImageView s_up_view;
extern VkImageLayout s_up_layout;

// The work command buffer (vk_objects.cpp), begun by work_cb(); s_work_pending while work
// recorded or submitted into it waits for the GPU sync.
extern VkCommandBuffer s_work_cb;
extern bool s_work_pending;

// Drawing state (vk_draw_state.cpp).
extern int s_texfilter, s_semi_en, s_semi_mode, s_mask_set, s_mask_check;
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern bool s_pc_valid, s_pq_valid;
extern float s_pc_x[3], s_pc_y[3], s_pq[3];
extern int s_da_x1, s_da_y1, s_da_x2, s_da_y2;
void vk_draw_reset_state();

// Memory, images, buffers and the staging cache (vk_resources.cpp).
struct VkStagingEntry {
    VkBuffer buffer;
    VkDeviceMemory memory;
    uint64_t size;
    void* map;
    bool in_use;
};
extern VkStagingEntry s_staging_cache[VK_STAGING_ENTRIES];

int find_memory_type(uint32_t allowed, VkMemoryPropertyFlags flags);
int make_image(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage* image, VkDeviceMemory* memory, VkImageView* view);
void destroy_image(VkImage* image, VkDeviceMemory* memory, VkImageView* view);
int create_buffer_mapped(uint64_t size, VkBuffer* buffer, VkDeviceMemory* memory, void** map);
int make_staging(uint64_t size, VkBuffer* buffer, VkDeviceMemory* memory, void** map);
void staging_release(VkBuffer buffer, VkDeviceMemory memory);
void staging_destroy(VkBuffer buffer, VkDeviceMemory memory);
void staging_destroy_all();

// The swapchain (vk_swapchain.cpp).
int create_swapchain();
void destroy_swapchain();

// Pipelines (vk_pipelines.cpp).
extern VkRenderPass s_rpass;
extern VkFramebuffer s_fbo;
extern VkSampler s_samp;
extern VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
extern VkDescriptorSet s_ds_tex, s_ds_pack;
extern VkDescriptorSet s_ds_blit_ring[VK_BLIT_SETS];
extern int s_ds_blit_idx;
extern VkPipeline s_pipe_pack;
extern VkBuffer s_vbuf, s_tbuf;
extern float* s_vmap;
extern float* s_tmap;
extern int s_vbase, s_vcount, s_tbase, s_tcount;
// The render pass, framebuffer, sampler, descriptor sets, pipeline layouts and shaders, on the
// VRAM image and the targets beside it.
int create_pipeline_objects();
void destroy_pipeline_objects();
int create_vertex_buffers();
void destroy_vertex_buffers();
// filter 1 (textured kind only): the fragment stage samples bilinearly.
VkPipeline get_pipeline(int kind, int blend, int stencil, int colour_off, int filter);
// The blend mode of a semi-transparency value: -1 opaque gives 0, mode m gives m + 1.
inline int blend_for_semi(int semi) { return semi < 0 ? 0 : semi + 1; }
// The push constants of the blit pipeline (uploads and VRAM copies).
struct VkBlitPush {
    float bias;
    int32_t mode, force_mask, scale_div;
    int32_t src_offset[2];
    int32_t pad[2];
    int32_t dst[4];
};
static_assert(sizeof(VkBlitPush) == 48, "the blit push block is 48 bytes");

// VRAM copies waiting for their draw (vk_copy_queue.cpp): a copy takes its source into the scratch
// image at once and waits with its draw for the next VRAM pass (begin_geo_pass), so that copies in
// a row share one pass.
struct VkPendingCopy {
    int sx, sy, dx, dy, w, h, mask_set, mask_check;
};
bool vk_copies_pending();
bool vk_copy_queue_full();
// Whether the area at (x, y) meets a waiting copy's destination (its draw has not happened yet) or
// its source (its snapshot in the scratch image).
bool vk_copy_meets_pending(int x, int y, int w, int h, bool destination);
// The first copy of a run gives the descriptor set its draws sample the scratch image through.
void vk_copy_queue_open(VkDescriptorSet scratch_set);
void vk_copy_queue_add(const VkPendingCopy& copy);
void draw_pending_copies(VkCommandBuffer cb);
void drop_pending_copies();

// Layout transitions and drawing passes (vk_barriers.cpp).
// Image barriers recorded as one command (on the work command buffer, after ending the open VRAM
// pass): the device finishes earlier work once for all of them.
struct VkBarriers {
    static constexpr int kMax = 6;
    VkImageMemoryBarrier barrier[kMax];
    int n = 0;
    VkPipelineStageFlags src = 0, dst = 0;
    void add(VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
             VkPipelineStageFlags src_stage, VkAccessFlags src_access, VkPipelineStageFlags dst_stage,
             VkAccessFlags dst_access);
    // A colour image to new_layout, updating its layout static; nothing when it is there already.
    void to(VkImage image, VkImageLayout* layout, VkImageLayout new_layout);
    // What orders a drawing pass on a colour target and its stencil after the last one: the colour
    // image moves to the attachment layout, or waits for the last pass's writes when it is there.
    void attachments(VkImage colour, VkImageLayout* colour_layout, VkImage stencil);
    void record(VkCommandBuffer cb);
};
void img_to(VkCommandBuffer cb, VkImage image, VkImageLayout* layout, VkImageLayout new_layout);
// Opens the VRAM drawing pass (VRAM and stencil as attachments) after the given barriers; an open
// pass is kept when there are none. The pass stays open for the next flush: it ends when anything
// else is recorded into the work command buffer (end_vram_pass) or at the GPU sync.
// Copies waiting for their draw are drawn first in a newly opened pass.
void begin_geo_pass(VkCommandBuffer cb, VkBarriers* before = nullptr);
void end_vram_pass();
// The VRAM pass's viewport, and its scissor on the drawing area.
void set_vp_scissor(VkCommandBuffer cb);
// Forgets the open pass and the waiting copies (the context is gone).
void vk_pass_reset_state();

// The work command buffer, its submission and the GPU sync (vk_work.cpp).
// Hands a staging buffer back at the next GPU sync (its copy is recorded, not executed).
void staging_defer(VkBuffer buffer, VkDeviceMemory memory);
// The open work command buffer, begun when needed; null when none can be allocated.
VkCommandBuffer work_cb();
void vk_gpu_sync_internal();
// Submits the open work command buffer without waiting for it (the next GPU sync waits); nothing
// when one submitted ahead is still unwaited.
void vk_gpu_submit();
// The next descriptor set of the blit ring, pointing at view; syncs when the ring is used up.
VkDescriptorSet blit_set_for(VkImageView view);

// The VRAM image and the targets beside it, with the pipeline objects and vertex buffers
// (vk_targets.cpp).
int create_vram_image();
int create_render_targets();
void destroy_render_targets();

// Coherence records of the three copies of VRAM (vk_coherence.cpp).
extern bool s_pack_valid;
extern VkcRect s_pack_dirty;
extern bool s_gpu_dirty;
// Grows the box by r (the box is r when not valid yet).
void vk_box_join(bool* valid, VkcRect* box, const VkcRect& r);
// r was drawn on the GPU: it is packed before textures read it, and read back before the CPU copy.
void pack_join(const VkcRect& r);
// True when the GPU has drawn or copied into r since the last read-back.
bool vk_drawn_since_readback(const VkcRect& r);
// A read-back brought the CPU copy level with the GPU.
void vk_readback_done();
void vk_coherence_reset_state();

// Native-wide targets (vk_wide_targets.cpp).
extern int s_wide_w, s_wide_offset, s_wide_cur, s_wide_cur_base;
extern int s_wide_base[VK_WIDE_SLOTS];
extern VkImage s_wide_img[VK_WIDE_SLOTS];
extern VkImageLayout s_wide_layout[VK_WIDE_SLOTS];
inline uint32_t wide_target_w() { return uint32_t(s_wide_w * s_scale); }
inline uint32_t wide_target_h() { return uint32_t(VK_VRAM_H * s_scale); }
void wide_free_all();
// The slot of the key's target, made and cleared when there is none yet; -1 when none can be had.
int wide_surf_for(int key);
// Opens a pass on slot i's target and stencil after the last one.
void wide_target_pass_begin(VkCommandBuffer cb, int i);
// Opens a pass on the current target with its viewport and the drawing area's rows.
void wide_pass_begin(VkCommandBuffer cb);
int wide_slot_for_key(int key);

// The vertex batches and their flushes (vk_batches.cpp): the state the open geometry batch was
// begun with and the box its vertices span, and the same for the textured batch.
extern int s_geo_semi, s_geo_mask, s_geo_check;
extern bool s_geo_bbox_valid;
extern int s_geo_bx0, s_geo_by0, s_geo_bx1, s_geo_by1;
// The open geometry batch is not drawn into the native-wide target (a full-width rectangle is).
extern bool s_geo_mirror_suppress;
extern int s_tb_semi, s_tb_mask, s_tb_check, s_tb_filter;
extern int s_tb_twin[4];
// Whether a texel of the open batch may have bit 15 set; the draw of those texels is left out
// when none can.
extern bool s_tb_bit15;
void push_geo(VkCommandBuffer cb, float x_offset, float half_width);
void bind_geo(VkCommandBuffer cb, int semi, int check, int mask);
void flush_geometry();
void flush_tex_batch();
void vk_batches_reset_state();

// Uploads, pack and read-back (vk_upload.cpp).
extern VkUploadList s_up_list;
extern bool s_depth24_skip_up;
// True when the CPU copy holds what the GPU holds in r: nothing drawn there since the last
// read-back, no CPU write there still waiting for the GPU.
bool vk_cpu_copy_current(const VkcRect& r);
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void pack_flush();
void vram_readback();
void vk_upload_reset_state();

// Presentation (vk_present.cpp).
void vk_present_free_all();
