/*
 * Requested video settings become a choice plus the lines to log about it; nothing is printed or
 * applied here. The renderer choice comes first in netplay, since whether OpenGL presents there
 * decides if the scale is kept.
 */
#include "app/presenter_rules.h"

#include <algorithm>
#include <cstdio>

#include "runtime/gpu/gpu_render.h"

namespace {

std::string backend_line(const char* name)
{
    return std::string("renderer backend requested: ") + name;
}

std::string format_line(const char* fmt, int value)
{
    char text[128];
    // Text beyond 127 characters is cut off, never written past the buffer.
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

}  // namespace

RendererChoice choose_renderer(bool netplay, int video_renderer)
{
    RendererChoice c;
    c.video_renderer = video_renderer;
    if (!netplay) {
        // An unknown number falls back to the software backend, while video_renderer keeps the
        // number as requested.
        c.backend = video_renderer == GR_VULKAN ? GR_VULKAN : video_renderer == GR_OPENGL ? GR_OPENGL : GR_SOFTWARE;
        c.lines.push_back(backend_line(c.backend == GR_VULKAN ? "vulkan" : c.backend == GR_OPENGL ? "opengl" : "software"));
        return c;
    }
    c.sim_native_scale = true;
    if (video_renderer == GR_OPENGL) {
        c.backend = GR_OPENGL;
        c.gl_present = true;
        c.lines.push_back("netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO readback)");
        c.lines.push_back(backend_line("opengl (netplay dual-raster)"));
        return c;
    }
    c.backend = GR_SOFTWARE;
    if (video_renderer == GR_VULKAN) {
        // The renderer number is changed along with the backend, so the two agree on the software
        // window.
        c.video_renderer = GR_SOFTWARE;
        c.lines.push_back("netplay — Vulkan present not yet CPU-auth; using software window (was vulkan)");
    }
    c.lines.push_back(backend_line("software (netplay sim)"));
    return c;
}

int clamp_video_scale(int scale)
{
    return std::clamp(scale, kMinVideoScale, kMaxVideoScale);
}

// A request of 6 is clamped to 4. Offline or with dual raster the backend gets 4; in other netplay
// it gets 1, and the line names 4.
ScaleChoice choose_scale(bool netplay, int requested, bool gl_dual_raster)
{
    ScaleChoice c;
    const int scale = clamp_video_scale(requested);
    if (!netplay || gl_dual_raster) {
        c.backend_scale = scale;
        if (netplay && scale > 1)
            c.lines.push_back(format_line("netplay GL present supersampling %dx (SW authority stays 1x)", scale));
        return c;
    }
    c.backend_scale = 1;
    if (scale > 1)
        c.lines.push_back(format_line("netplay sim supersampling clamped to 1x (settings %dx kept for offline)", scale));
    return c;
}
