// The renderer's context: its creation (the entry points, the presentation and drawing programs,
// the targets and the uniforms), the swap interval, the scale and shutdown, which resets every
// other part of the renderer.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/software/sw_renderer.h"

namespace glr {

namespace {

// Builds and tears down what the renderer keeps in its GL context. gl_renderer_init_context
// creates the context, and build_pipeline then loads the entry points, compiles programs,
// allocates targets and looks up uniforms, in an order where each step has what it needs from the
// earlier ones. s_raster_ok becomes 1 at the very end, and the batch and upload code tests it
// before drawing. A failed build deletes the context again and returns 0. Shutdown fetches drawn
// VRAM while the context still lives, then clears the shared state so that a later init starts
// afresh.
constexpr float kShiftBias = 1.0f / 64.0f;
constexpr int kDepthStencilBits = 8;

void forget_programs()
{
    // The names are zeroed without being deleted one by one, since the objects go away with their
    // context. Uniform locations become -1 where they are set directly, a value glUniform ignores,
    // while 0 can be a real location.
    s_present_prog = s_interp_prog = s_geo_prog = s_tex_prog = s_blit_prog = s_pack_prog = s_stencil_prog = 0;
    s_line_prog = s_copy_prog = s_tex_nearest_prog = 0;
    s_geo_u = s_line_u = FlatUniforms{};
    s_tex_u = s_tex_nearest_u = TexUniforms{};
    s_blit_u = BlitUniforms{};
    s_present_u = s_copy_u = PresentUniforms{};
    s_interp_u = InterpUniforms{};
    s_pack_u_hr = s_pack_u_scale = s_stencil_u_src = -1;
    s_hr_tex = s_hr_fbo = s_hr_rb = s_scratch_tex = s_scratch_fbo = s_raw_tex = s_raw_fbo = s_up_tex = 0;
    s_present_tex = s_osd_tex = s_empty_vao = s_present_vao = 0;
    s_geo_vao = s_geo_vbo = s_tex_vao = s_tex_vbo = s_blit_vao = s_blit_vbo = 0;
}

void destroy_context()
{
    if (s_ctx != nullptr)
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(s_ctx));
    s_ctx = nullptr;
    s_raster_ok = 0;
    forget_programs();
}

int apply_swap_interval()
{
    int rc = SDL_GL_SetSwapInterval(s_swap_interval);
    // A negative interval asks for adaptive sync, which a driver may refuse. The fallback to 1 is
    // stored, so later calls don't try the refused value again.
    if (rc != 0 && s_swap_interval < 0) {
        s_swap_interval = 1;
        rc = SDL_GL_SetSwapInterval(1);
    }
    return rc;
}

void vertex_attrib(GLuint index, int components, int stride_floats, int offset_floats)
{
    // With a buffer bound, the pointer argument is a byte offset into it: an offset of 2 floats is
    // passed as 8. The call also ties the attribute to the buffer bound at that moment.
    p_glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, GLsizei(stride_floats * sizeof(float)),
                            reinterpret_cast<const void*>(uintptr_t(offset_floats * sizeof(float))));
    p_glEnableVertexAttribArray(index);
}

void make_vertex_array(GLuint* vao, GLuint* vbo, void (*layout)())
{
    p_glGenVertexArrays(1, vao);
    p_glGenBuffers(1, vbo);
    // Both objects must be bound before layout runs, because vertex_attrib records its settings in
    // the current vertex array and takes the current array buffer as their source.
    p_glBindVertexArray(*vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, *vbo);
    layout();
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void flat_layout()
{
    // Floats 0 and 1 are the position and floats 2 to 5 the second attribute, so a vertex needs at
    // least six floats. x_range in the batch code relies on x being float 0.
    vertex_attrib(0, 2, kFlatFloats, 0);
    vertex_attrib(1, 4, kFlatFloats, 2);
}

void tex_layout()
{
    // Each pair is a component count and an offset in floats. The offsets run on without gaps: the
    // attribute of 4 at offset 4 is followed by one at 8, and the last ends at 20. A change here
    // must match the order in which vertices are written and kTexFloats.
    static const int kAttr[][2] = {{2, 0}, {2, 2}, {4, 4}, {2, 8}, {2, 10}, {1, 12}, {1, 13}, {4, 14}, {1, 18}, {1, 19}};
    for (GLuint i = 0; i < 10; ++i)
        vertex_attrib(i, kAttr[i][0], kTexFloats, kAttr[i][1]);
}

void blit_layout() { vertex_attrib(0, 2, kBlitFloats, 0); }

bool build_presentation()
{
    s_present_tex = make_texture(GL_RGBA8, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, false);
    s_present_prog = build_program_ex(kFullscreenVs, kPresentFs, 0);
    s_copy_prog = build_program_ex(kFullscreenVs, kCopyFs, 0);
    s_interp_prog = build_program_ex(kFullscreenVs, kInterpFs, 0);
    // The checks come before the lookups, as program 0 has no uniforms to ask for.
    if (s_present_prog == 0 || s_copy_prog == 0 || s_interp_prog == 0)
        return false;
    s_copy_u.tex = p_glGetUniformLocation(s_copy_prog, "u_tex");
    s_copy_u.uv_rect = p_glGetUniformLocation(s_copy_prog, "u_uv_rect");
    s_present_u.tex = p_glGetUniformLocation(s_present_prog, "u_tex");
    s_present_u.uv_rect = p_glGetUniformLocation(s_present_prog, "u_uv_rect");
    s_present_u.tex_size = p_glGetUniformLocation(s_present_prog, "u_tex_size");
    s_present_u.sharp_scale = p_glGetUniformLocation(s_present_prog, "u_sharp_scale");
    s_present_u.sharp = p_glGetUniformLocation(s_present_prog, "u_sharp");
    s_interp_u.prev = p_glGetUniformLocation(s_interp_prog, "u_prev");
    s_interp_u.curr = p_glGetUniformLocation(s_interp_prog, "u_curr");
    s_interp_u.alpha = p_glGetUniformLocation(s_interp_prog, "u_alpha");
    s_interp_u.uv_rect = p_glGetUniformLocation(s_interp_prog, "u_uv_rect");
    s_interp_u.blend_mode = p_glGetUniformLocation(s_interp_prog, "u_blend_mode");
    p_glGenVertexArrays(1, &s_present_vao);
    return true;
}

bool build_drawing_programs()
{
    s_geo_prog = build_program_gs(kFlatVs, kFlatGs, kFlatFs, 0);
    s_line_prog = build_program_ex(kLineVs, kLineFs, 0);
    // The two textured programs share their vertex and geometry stages and differ in the fragment
    // shader, so one vertex layout serves both.
    s_tex_prog = build_program_gs(kTexVs, kTexGs, kTexFs, 1);
    s_tex_nearest_prog = build_program_gs(kTexVs, kTexGs, kTexNearestFs, 1);
    s_blit_prog = build_program_ex(kBlitVs, kBlitFs, 0);
    s_pack_prog = build_program_ex(kFullscreenVs, kPackFs, 0);
    s_stencil_prog = build_program_ex(kFullscreenVs, kStencilFs, 0);
    return s_geo_prog && s_line_prog && s_tex_prog && s_tex_nearest_prog && s_blit_prog && s_pack_prog &&
           s_stencil_prog;
}

bool build_targets()
{
    // Room for all of VRAM at 32 bits a pixel, which is the largest rectangle convert_rect can get
    // after up_add has clamped it. It is freed on a failed init and at shutdown.
    s_conv = static_cast<uint32_t*>(std::malloc(size_t(kVramW) * kVramH * sizeof(uint32_t)));
    if (s_conv == nullptr)
        return false;
    const int sw = kVramW * s_scale, sh = kVramH * s_scale;
    s_hr_tex = make_texture(GL_RGBA8, sw, sh, GL_RGBA, GL_UNSIGNED_BYTE, false);
    s_scratch_w = kVramW;
    s_scratch_tex = make_texture(GL_RGBA8, sw, sh, GL_RGBA, GL_UNSIGNED_BYTE, false);
    s_up_tex = make_texture(GL_RGBA8, kVramW, kVramH, GL_RGBA, GL_UNSIGNED_BYTE, false);
    s_raw_tex = make_texture(GL_R16UI, kVramW, kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT, false);
    const uint32_t zero = 0;
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    // Texel (0, 0) alone is written here. The real contents arrive with the full upload that
    // reset_coherence_state queues.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();
    p_glGenRenderbuffers(1, &s_hr_rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, s_hr_rb);
    // The stencil must have the size of the scaled target it is attached to. The raw and scratch
    // framebuffers get no such buffer, so mask tests work on s_hr_fbo but not on them.
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, sw, sh);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return make_fbo(&s_hr_fbo, s_hr_tex, s_hr_rb) && make_fbo(&s_raw_fbo, s_raw_tex, 0) &&
           make_fbo(&s_scratch_fbo, s_scratch_tex, 0);
}

void lookup_drawing_uniforms()
{
    const auto loc = [](GLuint prog, const char* name) { return p_glGetUniformLocation(prog, name); };
    const auto tex_uniforms_of = [&](GLuint prog) {
        // The struct is filled by position, so the names must stand in the order of its fields.
        // The blit and flat structs below depend on the same rule.
        return TexUniforms{loc(prog, "u_vram"),    loc(prog, "u_semipass"), loc(prog, "u_semimode"),
                           loc(prog, "u_twin"),    loc(prog, "u_maskset"),  loc(prog, "u_filter"),
                           loc(prog, "u_xoff"),    loc(prog, "u_xhalf"),    loc(prog, "u_xscale"),
                           loc(prog, "u_xcenter"), loc(prog, "u_shift"),    loc(prog, "u_scale")};
    };
    s_tex_u = tex_uniforms_of(s_tex_prog);
    s_tex_nearest_u = tex_uniforms_of(s_tex_nearest_prog);
    s_blit_u = BlitUniforms{loc(s_blit_prog, "u_src"),     loc(s_blit_prog, "u_stp_pass"),
                            loc(s_blit_prog, "u_maskset"), loc(s_blit_prog, "u_src_div"),
                            loc(s_blit_prog, "u_src_off"), loc(s_blit_prog, "u_shift")};
    s_pack_u_hr = loc(s_pack_prog, "u_hr");
    s_pack_u_scale = loc(s_pack_prog, "u_scale");
    s_stencil_u_src = loc(s_stencil_prog, "u_src");
    const auto flat_uniforms = [&](GLuint prog) {
        return FlatUniforms{loc(prog, "u_xoff"),    loc(prog, "u_xhalf"), loc(prog, "u_xscale"),
                            loc(prog, "u_xcenter"), loc(prog, "u_shift"), loc(prog, "u_scale")};
    };
    s_geo_u = flat_uniforms(s_geo_prog);
    s_line_u = flat_uniforms(s_line_prog);
    const float shift = sample_shift();
    const auto canonical = [&](GLuint prog, const auto& u) {
        // p_glUniform1f acts on the program in use, so this call has to come first and leave prog
        // current for the two lines after it.
        set_canonical_wide_uniforms(prog, u.xoff, u.xhalf, u.xscale, u.xcenter);
        p_glUniform1f(u.shift, shift);
        p_glUniform1i(u.scale, s_scale);
    };
    canonical(s_geo_prog, s_geo_u);
    canonical(s_line_prog, s_line_u);
    canonical(s_tex_prog, s_tex_u);
    canonical(s_tex_nearest_prog, s_tex_nearest_u);
    p_glUseProgram(s_blit_prog);
    p_glUniform1f(s_blit_u.shift, shift - kShiftBias);
    p_glUseProgram(0);
}

bool build_pipeline()
{
    // The p_ functions are pointers that this call fills in, so nothing that uses them can run
    // earlier.
    if (!load_entry_points())
        return false;
    if (!build_presentation())
        return false;
    // The requested scale becomes the real one here, before the targets and uniforms are derived
    // from it. Changing s_scale later would leave them at the old size.
    s_scale = s_req_scale;
    if (!build_drawing_programs() || !build_targets())
        return false;
    lookup_drawing_uniforms();
    make_vertex_array(&s_geo_vao, &s_geo_vbo, flat_layout);
    make_vertex_array(&s_tex_vao, &s_tex_vbo, tex_layout);
    make_vertex_array(&s_blit_vao, &s_blit_vbo, blit_layout);
    p_glGenVertexArrays(1, &s_empty_vao);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    // Scissor and stencil mask both limit glClear, so they are opened first. The target then
    // starts with zero colour and zero stencil, meaning no mask bits set.
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

}  // namespace

}  // namespace glr

using namespace glr;

int gl_renderer_init_context(SDL_Window* window)
{
    s_present_w = s_present_h = 0;
    s_win = window;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, kDepthStencilBits);
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    if (ctx == nullptr) {
        std::printf("corvane: GL context creation failed (%s)\n", SDL_GetError());
        return 0;
    }
    s_ctx = ctx;
    if (SDL_GL_MakeCurrent(window, ctx) != 0) {
        std::printf("corvane: MakeCurrent failed (%s)\n", SDL_GetError());
        destroy_context();
        return 0;
    }
    apply_swap_interval();
    glDisable(GL_DEPTH_TEST);
    // The two triangles of blit_rect_quad wind in opposite directions, so with culling on half of
    // each uploaded rectangle would be missing.
    glDisable(GL_CULL_FACE);
    const GLubyte* version = glGetString(GL_VERSION);
    std::printf("corvane: OpenGL context created (%s)\n", version ? reinterpret_cast<const char*>(version) : "?");
    if (!build_pipeline()) {
        std::printf("corvane: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
        std::fflush(stdout);
        std::free(s_conv);
        s_conv = nullptr;
        // The context goes before the entry points are cleared, and s_raster_ok is 0 afterwards,
        // so the software renderer can take over.
        destroy_context();
        clear_entry_points();
        return 0;
    }
    // This runs while s_raster_ok is still 0, so the full-VRAM rectangle stays queued and is
    // uploaded at the first flush after init.
    reset_coherence_state();
    forget_last_present();
    s_raster_ok = 1;
    if (s_cpu_auth_dual)
        std::printf("corvane: GL GPU pipeline ready (dual-raster, internal scale %dx, SW@1x authority, no FBO "
                    "readback)\n",
                    s_scale);
    else
        std::printf("corvane: GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture window, GPU "
                    "copy/upload)\n",
                    s_scale);
    std::fflush(stdout);
    return 1;
}

void gl_renderer_set_swap_interval(int n)
{
    s_swap_interval = n;
    // Without a context the value is just kept, and gl_renderer_init_context applies it later.
    if (s_ctx != nullptr)
        apply_swap_interval();
}

int gl_renderer_ready() { return s_raster_ok; }

void gl_renderer_shutdown()
{
    interp_shutdown();
    // The read-back and the release of the wide targets below act on the current context, so it
    // has to be this one.
    if (s_ctx != nullptr && s_win != nullptr)
        SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
    // Pixels that exist only on the GPU would vanish with the context, so the read rule runs first
    // and settles which copy counts.
    if (s_raster_ok && s_gpu_dirty)
        gl_renderer_sync_cpu();
    if (s_ctx != nullptr) {
        // Must come before destroy_context, while there is still a context to free the targets in.
        wide_free_all();
        destroy_context();
    }
    clear_entry_points();
    std::free(s_conv);
    s_conv = nullptr;
    s_raster_ok = 0;
    s_present_w = s_present_h = 0;
    s_osd_tex = 0;
    s_osd_tw = s_osd_th = 0;
    s_depth24_skip_up = 0;
    s_d24_skip_fb.valid = 0;
    drop_hold();
    wide_reset_slots();
}

// ---- the table's init and scale ----------------------------------------------------------------

void glb_init(uint16_t* vram)
{
    // Both renderers work on this one array, so the software side sees what the read-back stores.
    // The pointer is kept even when no context exists yet.
    s_vram = vram;
    sw_renderer_init(vram);
    // A GPU reset with the pipeline up: the GPU copy takes the reset VRAM before anything is drawn.
    if (s_raster_ok)
        gl_renderer_restage_vram_after_savestate();
}

void glb_set_scale(int scale)
{
    // Zero and negative requests become 1, and requests above kMaxScale become kMaxScale.
    s_req_scale = scale <= 0 ? 1 : (scale > kMaxScale ? kMaxScale : scale);
    // The software renderer stays at native size whatever scale the GPU uses.
    sw_renderer_set_scale(1);
}

int glb_scale() { return s_scale; }
