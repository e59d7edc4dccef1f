// The overlay images drawn over every presented frame: the OSD message, the volume bar, the rewind
// strip and the menu overlay. The main thread reads them from their providers; the interpolation
// presenter only ever sees a copy the main thread published, which never changes once published.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <vector>


namespace glr {

struct OverlayImage {
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
};

struct Overlays {
    OverlayImage osd, volume, rewind, menu;
    float slide = 0;
};

// What the main thread hands to the interpolation presenter: the OSD pictures (kept alive by the
// snapshot) and owned copies of the rewind and menu images.
struct PublishedOverlays {
    std::shared_ptr<const void> osd_keep;
    OverlayImage osd_text, osd_bar;
    std::shared_ptr<const std::vector<uint32_t>> rewind, menu;
    int rewind_w = 0, rewind_h = 0, menu_w = 0, menu_h = 0;
    float slide = 0;
};

// Main thread only.
Overlays overlays_from_providers();
// The OSD's own questions, 0 without providers.
int osd_needs_present();
void osd_present_done();
PublishedOverlays overlays_publish();
// Any thread: views into a published set.
Overlays overlays_view(const PublishedOverlays& p);
// Draws them over the default framebuffer of a W x H window with the given vertex array.
void draw_overlays(const Overlays& o, int W, int H, GLuint vao);
void gl_draw_osd_image(const uint32_t* pixels, int w, int h, int dst_w, int dst_h, int dst_x, int dst_y, int W, int H,
                       GLuint vao);

}  // namespace glr
