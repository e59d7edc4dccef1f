// Internals of the OpenGL renderer shared by its files: the loaded entry points, the GPU copy of
// VRAM and its programs, the drawing state, the batches, the coherence records and the helpers the
// drawing, transfer and presentation paths have in common. Main thread only, unless a name says
// otherwise (the interpolation presenter's state lives in gl_interp.cpp).
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

#include "runtime/gpu/opengl/gl_upload_list.h"

struct SDL_Window;

namespace glr {

inline constexpr int kVramW = 1024;
inline constexpr int kVramH = 512;
inline constexpr int kMaxScale = 4;
inline constexpr int kWideSlots = 4;
inline constexpr uint16_t kMaskBit = 0x8000;
inline constexpr int kChannelMax = 31;

// Vertex formats, in floats.
inline constexpr int kFlatFloats = 6;
inline constexpr int kTexFloats = 20;
inline constexpr int kBlitFloats = 2;
// Batch capacity and the fill level at which a triangle no longer fits.
inline constexpr int kBatchVertices = 8190;
inline constexpr int kBatchAppendLimit = 8187;

// Semi value of the textured batch drawn in one dual-source pass.
inline constexpr int kSemiDualSource = 4;

// ---- entry points beyond OpenGL 1.1, loaded by name -------------------------------------------
#define GLR_REQUIRED_ENTRY_POINTS(X)                                                                         \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                 \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                 \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                               \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                   \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                         \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                 \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                               \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                 \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                   \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                 \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                       \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                     \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                     \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                       \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                                       \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                                                       \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                                                       \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                                       \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                                       \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                                                     \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                       \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                               \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                           \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                           \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                               \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                     \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                     \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                                     \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                   \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                           \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed)                                   \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                                                       \
    X(PFNGLWAITSYNCPROC, glWaitSync)                                                                         \
    X(PFNGLDELETESYNCPROC, glDeleteSync)                                                                     \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                           \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                           \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                     \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                                 \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                             \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                           \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                                         \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                                   \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                                         \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                                   \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)

#define GLR_OPTIONAL_ENTRY_POINTS(X)                                                                         \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                                     \
    X(PFNGLENDQUERYPROC, glEndQuery)                                                                         \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                                                   \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)

#define GLR_DECLARE_ENTRY(type, name) extern type p_##name;
GLR_REQUIRED_ENTRY_POINTS(GLR_DECLARE_ENTRY)
GLR_OPTIONAL_ENTRY_POINTS(GLR_DECLARE_ENTRY)
#undef GLR_DECLARE_ENTRY

// Loads every entry point; false (naming nothing) when a required one is missing.
bool load_entry_points();
void clear_entry_points();

// ---- context, targets and programs ------------------------------------------------------------
extern SDL_Window* s_win;
extern void* s_ctx;
extern uint16_t* s_vram;
extern int s_req_scale, s_scale;
extern int s_swap_interval;
extern int s_raster_ok;
extern int s_cpu_auth_dual;
extern int s_gpu_dirty;
extern int s_stencil_valid;
// The pipeline is up on a live context: what a read-out needs.
inline bool pipeline_and_context() { return s_raster_ok && s_ctx != nullptr; }

extern GLuint s_hr_tex, s_hr_fbo, s_hr_rb;
extern GLuint s_scratch_tex, s_scratch_fbo;
extern int s_scratch_w;  // in VRAM pixels: 1024, or the widest native-wide target once one is configured
extern GLuint s_raw_tex, s_raw_fbo;
extern GLuint s_up_tex;
extern uint32_t* s_conv;

extern GLuint s_present_tex;
extern int s_present_w, s_present_h;
extern GLuint s_osd_tex;
extern int s_osd_tw, s_osd_th;
extern int s_aspect_num, s_aspect_den;
extern GLuint s_empty_vao, s_present_vao;

extern GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo;
extern GLuint s_present_prog, s_interp_prog, s_geo_prog, s_tex_prog, s_blit_prog, s_pack_prog, s_stencil_prog;
extern GLuint s_line_prog;  // lines: the flat program without its geometry stage
extern GLuint s_tex_nearest_prog;  // the textured program without the bilinear filter
// The present program's plain sampling alone: every present without a sharp filter mode, the bezel
// and the OSD images (a software rasteriser fills the window far faster through a shader without
// the sharp filters' branches).
extern GLuint s_copy_prog;

// Uniform locations, -1 until the programs exist.
struct FlatUniforms {
    GLint xoff = -1, xhalf = -1, xscale = -1, xcenter = -1, shift = -1, scale = -1;
};
struct TexUniforms {
    GLint vram = -1, semipass = -1, semimode = -1, twin = -1, maskset = -1, filter = -1;
    GLint xoff = -1, xhalf = -1, xscale = -1, xcenter = -1, shift = -1, scale = -1;
};
struct BlitUniforms {
    GLint src = -1, stp_pass = -1, maskset = -1, src_div = -1, src_off = -1, shift = -1;
};
struct PresentUniforms {
    GLint tex = -1, uv_rect = -1, tex_size = -1, sharp_scale = -1, sharp = -1;
};
struct InterpUniforms {
    GLint prev = -1, curr = -1, alpha = -1, uv_rect = -1, blend_mode = -1;
};
extern FlatUniforms s_geo_u, s_line_u;
extern TexUniforms s_tex_u, s_tex_nearest_u;
// The textured program of a batch with or without the filter, and its uniforms.
inline GLuint tex_program(int filter) { return filter ? s_tex_prog : s_tex_nearest_prog; }
inline const TexUniforms& tex_uniforms(int filter) { return filter ? s_tex_u : s_tex_nearest_u; }
extern BlitUniforms s_blit_u;
extern PresentUniforms s_present_u, s_copy_u;
extern InterpUniforms s_interp_u;
extern GLint s_pack_u_hr, s_pack_u_scale, s_stencil_u_src;

GLuint compile_shader(GLenum type, const char* source);
GLuint build_program_ex(const char* vertex_source, const char* fragment_source, int dual_source);
// The same with a geometry stage between the two.
GLuint build_program_gs(const char* vertex_source, const char* geometry_source, const char* fragment_source,
                        int dual_source);
int make_fbo(GLuint* out, GLuint texture, GLuint renderbuffer);
// A texture with nearest (or linear) filtering and clamp-to-edge.
GLuint make_texture(GLenum internal, int w, int h, GLenum format, GLenum type, bool linear);
void set_texture_filter_mode(GLuint texture, bool linear);
// Grows the scratch target to hold width VRAM pixels (the widest native-wide target).
bool scratch_ensure(int width);

// Shader sources.
extern const char* const kFullscreenVs;
extern const char* const kPresentFs;
extern const char* const kCopyFs;
extern const char* const kInterpFs;
extern const char* const kFlatVs;
extern const char* const kFlatGs;
extern const char* const kFlatFs;
extern const char* const kLineVs;
extern const char* const kLineFs;
extern const char* const kTexVs;
extern const char* const kTexGs;
extern const char* const kTexFs;
extern const char* const kTexNearestFs;
extern const char* const kBlitVs;
extern const char* const kBlitFs;
extern const char* const kPackFs;
extern const char* const kStencilFs;

// The canonical native-wide uniforms of a program (no shift, VRAM width, no stretch).
void set_canonical_wide_uniforms(GLuint program, GLint xoff, GLint xhalf, GLint xscale, GLint xcenter);
// 0.5 / S - 1/64: aligns the scaled sample grid with the guest's integer pixel grid.
float sample_shift();

// ---- drawing state ----------------------------------------------------------------------------
extern int s_tex_filter;
extern int s_semi_en, s_semi_mode;
extern int s_mask_set, s_mask_check;
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int s_pc_valid;
extern float s_pc_x[3], s_pc_y[3];
extern int s_pq_valid;
extern float s_pq[3];
extern int s_area_x1, s_area_y1, s_area_x2, s_area_y2;

// The semi value a primitive takes: the mode when semi-transparency is on, else -1.
inline int current_semi() { return s_semi_en ? s_semi_mode : -1; }
// Stencil test and operation for a pass with mask-set flag `mask_set` and the current check flag.
void apply_mask_stencil(int mask_set);
// The stencil state that sets stencil 1 on what a pass draws (always-1 replace, or with the check
// equal-0 invert).
void apply_stencil_set_one();
// The blend equation of mode 0..3; -1 turns blending off.
void apply_psx_blend(int semi);
void apply_dual_source_blend();
// Blending off with additive equations, stencil and scissor off, no vertex array, no program,
// default framebuffer.
void restore_default_state();
// Binds the scaled target with the full scaled viewport and the drawing-area scissor.
void hr_begin();

// ---- batches ----------------------------------------------------------------------------------
extern float s_fb[kBatchVertices * kFlatFloats];
extern int s_fb_n, s_fb_semi, s_fb_mask;
extern float s_tb[kBatchVertices * kTexFloats];
extern int s_tb_n, s_tb_semi, s_tb_mask, s_tb_filter, s_tb_gate;
extern int s_tb_twin[4];

void flush_flat_batch();
void flush_tex_batch();
inline void flush_batches()
{
    flush_flat_batch();
    flush_tex_batch();
}

// ---- coherence --------------------------------------------------------------------------------
extern UploadList s_up;
struct DirtyRect {
    int valid;
    int x0, y0, x1, y1;
};
extern DirtyRect s_pack_dirty;
extern int s_depth24_skip_up;
extern DirtyRect s_d24_skip_fb;

void pack_dirty_add(int x0, int y0, int x1, int y1);
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
// Performs every queued upload (nothing when the list is empty).
void flush_cpu_upload();
inline void flush_pending_uploads()
{
    if (s_raster_ok && s_up.count > 0)
        flush_cpu_upload();
}
void pack_flush();
void ensure_cpu();
// The rule of every CPU-side read: the GPU copy is read back unless the software copy is
// authoritative (dual-raster) or netplay runs, in which case the stale flag is just cleared.
void apply_read_rule();
void depth24_mark_scanout_band();
// The coherence records and the native-wide slots as a new context starts.
void reset_coherence_state();

// ---- present-dirty bitmap ---------------------------------------------------------------------
extern uint64_t s_present_dirty[32];
extern uint64_t s_probe_dirty_marks;
void present_dirty_mark(int x0, int y0, int x1, int y1);
void present_dirty_clear(int x0, int y0, int x1, int y1);
void present_dirty_clear_rows(int y0, int y1);
bool present_dirty_rows_any(int y0, int y1);
void present_dirty_set_all();

// ---- native-wide targets ----------------------------------------------------------------------
extern int g_wide_w, g_wide_off;
extern GLuint g_wide_cur;
extern int g_wide_cur_base;
extern GLuint s_wide_fbo[kWideSlots], s_wide_tex[kWideSlots], s_wide_rb[kWideSlots];
extern int s_wide_base[kWideSlots];
extern int s_wide_fast;
extern int s_wide_suppress;
extern int s_bd_gate;
extern int s_ws_ablate;
// The native-wide gate statistics since the last present: extra draws it stretched, primitives drawn.
extern uint64_t s_bdg_applied, s_bdg_prims;

// Ablation modes of the native-wide draws: off, no extra draws, extra draws without their draw
// calls, extra draws into the scaled target.
inline constexpr int kAblateNoWide = 1;
inline constexpr int kAblateSkipDraw = 2;
inline constexpr int kAblateScaledTarget = 3;
inline constexpr int kAblateModes = 4;

// The slot holding base's target, or -1.
int wide_slot_for(int base);
// Binds a native-wide target with its full scaled viewport.
void bind_wide_target(GLuint fbo);
void wide_free_all();
void wide_reset_slots();
void wide_blit_center(int slot, int base);
// The full-width flat rectangle drawn at once into the current target over the whole target width.
void wide_full_width_rect(int y, int h, uint16_t colour);
// The backdrop gate of a textured triangle at queueing time (min and max vertex x).
int wide_geometric_gate(float min_x, float max_x);
// Which program the extra draw runs in.
enum class WideProgram { Flat, Line, Textured };
// The extra draw of a flat batch, textured batch or line into the current target; draw() issues the
// same draw calls again.
void wide_extra_draw(WideProgram program, int gate, float min_x, float max_x, bool line, void (*draw)());

// ---- presentation -----------------------------------------------------------------------------
extern int s_last_present_path;
extern int s_force_present_remaining;
void drop_hold();
void forget_last_present();
// Forgets the last present and the held frame, marks all of VRAM dirty, forces the next presents
// through and resets the interpolation captures.
void force_fresh_presents();

// ---- frame interpolation ----------------------------------------------------------------------
// Resets the captures under the interpolation mutex when it exists.
void interp_reset_locked();
void interp_shutdown();
bool interp_active();  // enabled and not suspended
int interp_capture(GLuint source_fbo, int x, int y, int w, int h, int linear, int force_4_3, int source_path);
// The interpolation mutex (nothing when it does not exist): held around every swap and every use
// of the textures the presenter thread shares.
void interp_lock();
void interp_unlock();

// ---- diagnostics ------------------------------------------------------------------------------
enum CohKind : uint8_t {
    kCohUpload = 1,
    kCohFill = 2,
    kCohCopySrc = 3,
    kCohCopyDst = 4,
    kCohPrim = 5,
    kCohPack = 6,
    kCohReadback = 7,
    kCohPresent = 8,
    kCohTransferIn = 9,
    kCohPeek = 10,
    kCohDiff = 11,
};
void coh_record(int kind, int x0, int y0, int x1, int y1);
struct PresentRecord {
    int path;
    int sx, sy, sw, sh;
    int vx, vy, vw, vh;
};
// Records a presentation (any thread; the interpolation thread holds its mutex).
void pres_record(const PresentRecord& r);
extern uint64_t s_batch_total;
extern uint64_t s_batch_reason[7];
extern uint64_t s_rt_up_diag[6];
extern uint64_t s_scene_prims, s_scene_prims_tex;
extern uint64_t s_probe_skip, s_probe_swap;
bool perf_diag_on();
void gl_perf_present_enter();

}  // namespace glr
