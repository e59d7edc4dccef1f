/*
 * Collects the overlay images and draws them over a finished frame in the window's back buffer. On
 * the main thread the providers' pictures go straight to drawing; for the presenter thread they
 * are first published as a set that owns or keeps alive its pixels, then viewed as the same plain
 * structure. Both routes end in one draw routine that uploads each picture into a single shared
 * texture, so the two threads must not draw at the same time, and callers hold the interpolation
 * lock around it.
 */
#include "runtime/gpu/opengl/gl_overlays.h"

#include <algorithm>

#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/overlay_layout.h"

namespace glr {
namespace {

const GlOsdProviders* s_osd = nullptr;

// A missing or empty image becomes a null pointer, which from_copy turns back into an image
// without pixels that draw_overlays passes over.
std::shared_ptr<const std::vector<uint32_t>> copy_image(const uint32_t* pixels, int w, int h)
{
    if (pixels == nullptr || w <= 0 || h <= 0)
        return nullptr;
    return std::make_shared<const std::vector<uint32_t>>(pixels, pixels + size_t(w) * size_t(h));
}

OverlayImage from_copy(const std::shared_ptr<const std::vector<uint32_t>>& v, int w, int h)
{
    return v ? OverlayImage{v->data(), w, h} : OverlayImage{};
}

}  // namespace

Overlays overlays_from_providers()
{
    Overlays o;
    if (s_osd == nullptr)
        return o;
    s_osd->image(&o.osd.pixels, &o.osd.w, &o.osd.h);
    s_osd->volume_image(&o.volume.pixels, &o.volume.w, &o.volume.h);
    // The rewind and menu callbacks may be absent; the image and volume ones are called unchecked,
    // so a provider table must supply them.
    if (s_osd->rewind_image != nullptr)
        s_osd->rewind_image(&o.rewind.pixels, &o.rewind.w, &o.rewind.h);
    if (s_osd->rewind_slide != nullptr)
        o.slide = s_osd->rewind_slide();
    if (s_osd->menu_image != nullptr)
        s_osd->menu_image(&o.menu.pixels, &o.menu.w, &o.menu.h);
    return o;
}

PublishedOverlays overlays_publish()
{
    const Overlays o = overlays_from_providers();
    PublishedOverlays p;
    if (s_osd != nullptr) {
        GlOsdImage text{}, bar{};
        // The message and volume pictures are not copied: the snapshot's keeper holds their pixels
        // alive. The rewind and menu images have no such keeper and are copied below.
        s_osd->snapshot(&p.osd_keep, &text, &bar);
        p.osd_text = OverlayImage{text.pixels, text.width, text.height};
        p.osd_bar = OverlayImage{bar.pixels, bar.width, bar.height};
    }
    p.rewind = copy_image(o.rewind.pixels, o.rewind.w, o.rewind.h);
    p.rewind_w = o.rewind.w;
    p.rewind_h = o.rewind.h;
    p.menu = copy_image(o.menu.pixels, o.menu.w, o.menu.h);
    p.menu_w = o.menu.w;
    p.menu_h = o.menu.h;
    p.slide = o.slide;
    return p;
}

// The result points into the published set and is valid as long as that set keeps its images.
Overlays overlays_view(const PublishedOverlays& p)
{
    Overlays o;
    o.osd = p.osd_text;
    o.volume = p.osd_bar;
    o.rewind = from_copy(p.rewind, p.rewind_w, p.rewind_h);
    o.menu = from_copy(p.menu, p.menu_w, p.menu_h);
    o.slide = p.slide;
    return o;
}

int osd_needs_present() { return s_osd != nullptr ? s_osd->needs_present() : 0; }

void osd_present_done()
{
    if (s_osd != nullptr)
        s_osd->present_done();
}

void gl_draw_osd_image(const uint32_t* pixels, int w, int h, int dst_w, int dst_h, int dst_x, int dst_y, int W, int H,
                       GLuint vao)
{
    if (pixels == nullptr || w <= 0 || h <= 0 || dst_w <= 0 || dst_h <= 0 || W <= 0 || H <= 0 || s_copy_prog == 0)
        return;
    // The part of the destination inside the window, and the matching part of the image.
    const int cx0 = std::max(dst_x, 0), cy0 = std::max(dst_y, 0);
    // Everything is clipped to the window, as a picture sliding in may lie partly or wholly
    // outside it.
    const int cx1 = std::min(dst_x + dst_w, W), cy1 = std::min(dst_y + dst_h, H);
    if (cx0 >= cx1 || cy0 >= cy1)
        return;
    if (s_osd_tex == 0)
        s_osd_tex = make_texture(GL_RGBA8, w, h, GL_BGRA, GL_UNSIGNED_BYTE, false);
    glBindTexture(GL_TEXTURE_2D, s_osd_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (w == s_osd_tw && h == s_osd_th) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_osd_tw = w;
        s_osd_th = h;
    }
    // The clipped part as fractions of the whole picture: placed at x -10 with a width of 100, it
    // starts at column 0 of the window and u0 is 0.1.
    const float u0 = float(cx0 - dst_x) / float(dst_w), u1 = float(cx1 - dst_x) / float(dst_w);
    const float v0 = float(cy0 - dst_y) / float(dst_h), v1 = float(cy1 - dst_y) / float(dst_h);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // Places are measured from the top of the window but GL viewports from the bottom. In a window
    // 720 high, a picture covering rows 20 to 60 gets a viewport starting at 660.
    glViewport(cx0, H - cy1, cx1 - cx0, cy1 - cy0);
    p_glActiveTexture(GL_TEXTURE0);
    p_glUseProgram(s_copy_prog);
    p_glUniform1i(s_copy_u.tex, 0);
    p_glUniform4f(s_copy_u.uv_rect, u0, v0, u1, v1);
    p_glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glUseProgram(0);
}

// Later pictures cover earlier ones, so the menu ends up on top.
void draw_overlays(const Overlays& o, int W, int H, GLuint vao)
{
    const auto draw = [&](const OverlayImage& image, const OverlayPlace& at) {
        gl_draw_osd_image(image.pixels, image.w, image.h, at.w, at.h, at.x, at.y, W, H, vao);
    };
    if (o.osd.pixels != nullptr)
        draw(o.osd, overlay_message_place(W, H, o.osd.w, o.osd.h));
    if (o.volume.pixels != nullptr)
        draw(o.volume, overlay_volume_place(W, H, o.volume.w, o.volume.h));
    if (o.rewind.pixels != nullptr)
        draw(o.rewind, overlay_rewind_place(W, H, o.rewind.w, o.rewind.h, o.slide));
    if (o.menu.pixels != nullptr)
        draw(o.menu, overlay_menu_place(W, H));
}

}  // namespace glr

// Keeps the pointer and not a copy, so the table must outlive its use; null turns the overlays
// off.
void gl_renderer_set_osd_providers(const GlOsdProviders* providers) { glr::s_osd = providers; }
