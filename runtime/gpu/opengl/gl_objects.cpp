// The renderer's shared GL objects: the entry points, the window and context, the GPU copy of
// VRAM (scaled target with its stencil, scratch, raw 16-bit texture, upload staging), the vertex
// arrays, the programs and their uniforms, and the helpers that compile programs and make
// textures and framebuffers. Every file of the renderer draws with these; gl_context creates them.
#include <SDL.h>

#include <cstdio>

#include "runtime/gpu/opengl/gl_internal.h"

namespace glr {

#define GLR_DEFINE_ENTRY(type, name) type p_##name = nullptr;
GLR_REQUIRED_ENTRY_POINTS(GLR_DEFINE_ENTRY)
GLR_OPTIONAL_ENTRY_POINTS(GLR_DEFINE_ENTRY)
#undef GLR_DEFINE_ENTRY

SDL_Window* s_win = nullptr;
void* s_ctx = nullptr;
uint16_t* s_vram = nullptr;
int s_req_scale = 1, s_scale = 1;
int s_swap_interval = 1;
int s_raster_ok = 0;
int s_cpu_auth_dual = 0;
int s_gpu_dirty = 0;
int s_stencil_valid = 1;

GLuint s_hr_tex = 0, s_hr_fbo = 0, s_hr_rb = 0;
GLuint s_scratch_tex = 0, s_scratch_fbo = 0;
int s_scratch_w = 0;
GLuint s_raw_tex = 0, s_raw_fbo = 0;
GLuint s_up_tex = 0;
uint32_t* s_conv = nullptr;

GLuint s_present_tex = 0;
int s_present_w = 0, s_present_h = 0;
GLuint s_osd_tex = 0;
int s_osd_tw = 0, s_osd_th = 0;
int s_aspect_num = 4, s_aspect_den = 3;
GLuint s_empty_vao = 0, s_present_vao = 0;

GLuint s_geo_vao = 0, s_geo_vbo = 0, s_tex_vao = 0, s_tex_vbo = 0, s_blit_vao = 0, s_blit_vbo = 0;
GLuint s_present_prog = 0, s_interp_prog = 0, s_geo_prog = 0, s_tex_prog = 0, s_blit_prog = 0, s_pack_prog = 0,
       s_stencil_prog = 0;

FlatUniforms s_geo_u, s_line_u;
GLuint s_line_prog = 0;
GLuint s_copy_prog = 0;
GLuint s_tex_nearest_prog = 0;
TexUniforms s_tex_u, s_tex_nearest_u;
BlitUniforms s_blit_u;
PresentUniforms s_present_u, s_copy_u;
InterpUniforms s_interp_u;
GLint s_pack_u_hr = -1, s_pack_u_scale = -1, s_stencil_u_src = -1;

namespace {

constexpr int kLogBytes = 1024;

void* proc(const char* name) { return SDL_GL_GetProcAddress(name); }

}  // namespace

bool load_entry_points()
{
    bool ok = true;
#define GLR_LOAD_REQUIRED(type, name)                      \
    p_##name = reinterpret_cast<type>(proc(#name));        \
    ok = ok && p_##name != nullptr;
    GLR_REQUIRED_ENTRY_POINTS(GLR_LOAD_REQUIRED)
#undef GLR_LOAD_REQUIRED
#define GLR_LOAD_OPTIONAL(type, name) p_##name = reinterpret_cast<type>(proc(#name));
    GLR_OPTIONAL_ENTRY_POINTS(GLR_LOAD_OPTIONAL)
#undef GLR_LOAD_OPTIONAL
    return ok;
}

void clear_entry_points()
{
#define GLR_CLEAR_ENTRY(type, name) p_##name = nullptr;
    GLR_REQUIRED_ENTRY_POINTS(GLR_CLEAR_ENTRY)
    GLR_OPTIONAL_ENTRY_POINTS(GLR_CLEAR_ENTRY)
#undef GLR_CLEAR_ENTRY
}

// The first sample of each S x S block lies exactly on the guest's integer pixel, so that edges
// through pixel centres fall to the rasteriser's top-left rule as they do in the software
// rasteriser (left and top edges drawn, right and bottom edges not).
float sample_shift() { return 0.5f / float(s_scale); }

void set_canonical_wide_uniforms(GLuint program, GLint xoff, GLint xhalf, GLint xscale, GLint xcenter)
{
    p_glUseProgram(program);
    p_glUniform1f(xoff, 0.0f);
    p_glUniform1f(xhalf, float(kVramW / 2));
    p_glUniform1f(xscale, 1.0f);
    p_glUniform1f(xcenter, 0.0f);
}

GLuint compile_shader(GLenum type, const char* source)
{
    const GLuint shader = p_glCreateShader(type);
    p_glShaderSource(shader, 1, &source, nullptr);
    p_glCompileShader(shader);
    GLint ok = 0;
    p_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[kLogBytes] = {};
        p_glGetShaderInfoLog(shader, kLogBytes, nullptr, log);
        std::printf("corvane: GL shader compile failed: %s\n", log);
        p_glDeleteShader(shader);
        return 0;
    }
    return shader;
}

namespace {

// Links compiled shaders (a 0 entry is one that failed to compile) into a program, binding the two
// blend outputs when dual_source. The shaders are deleted either way; 0 on any failure.
GLuint link_program(const GLuint* shaders, int count, int dual_source)
{
    bool compiled = true;
    for (int i = 0; i < count; ++i)
        compiled = compiled && shaders[i] != 0;
    GLuint program = 0;
    if (compiled) {
        program = p_glCreateProgram();
        for (int i = 0; i < count; ++i)
            p_glAttachShader(program, shaders[i]);
        if (dual_source) {
            p_glBindFragDataLocationIndexed(program, 0, 0, "frag");
            p_glBindFragDataLocationIndexed(program, 0, 1, "blend_factor");
        }
        p_glLinkProgram(program);
    }
    for (int i = 0; i < count; ++i)
        if (shaders[i] != 0)
            p_glDeleteShader(shaders[i]);
    if (program == 0)
        return 0;
    GLint ok = 0;
    p_glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[kLogBytes] = {};
        p_glGetProgramInfoLog(program, kLogBytes, nullptr, log);
        std::printf("corvane: GL program link failed: %s\n", log);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace

GLuint build_program_ex(const char* vertex_source, const char* fragment_source, int dual_source)
{
    const GLuint vs = compile_shader(GL_VERTEX_SHADER, vertex_source);
    const GLuint shaders[2] = {vs, vs != 0 ? compile_shader(GL_FRAGMENT_SHADER, fragment_source) : 0};
    return link_program(shaders, 2, dual_source);
}

GLuint build_program_gs(const char* vertex_source, const char* geometry_source, const char* fragment_source,
                        int dual_source)
{
    const GLuint shaders[3] = {compile_shader(GL_VERTEX_SHADER, vertex_source),
                               compile_shader(GL_GEOMETRY_SHADER, geometry_source),
                               compile_shader(GL_FRAGMENT_SHADER, fragment_source)};
    return link_program(shaders, 3, dual_source);
}

int make_fbo(GLuint* out, GLuint texture, GLuint renderbuffer)
{
    p_glGenFramebuffers(1, out);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *out);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (renderbuffer != 0)
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    const GLenum status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("corvane: GL FBO incomplete (0x%X)\n", unsigned(status));
        return 0;
    }
    return 1;
}

GLuint make_texture(GLenum internal, int w, int h, GLenum format, GLenum type, bool linear)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), w, h, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    set_texture_filter_mode(t, linear);
    return t;
}

bool scratch_ensure(int width)
{
    if (width <= s_scratch_w)
        return true;
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width * s_scale, kVramH * s_scale, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    s_scratch_w = width;
    return true;
}

void set_texture_filter_mode(GLuint texture, bool linear)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLint f = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace glr
