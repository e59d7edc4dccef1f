// The play path's video decisions that depend on nothing but their inputs: which renderer backend
// a session uses (netplay keeps the simulation software-authoritative), the scale it renders at,
// and the size of the game window on the usable display area.
#pragma once

#include <string>
#include <vector>

#include "host/window_size.h"

inline constexpr int kMinVideoScale = 1;
inline constexpr int kMaxVideoScale = 4;

struct RendererChoice {
    int backend = 0;         // handed to gr_set_backend
    int video_renderer = 0;  // g_video_renderer afterwards
    bool sim_native_scale = false;
    bool gl_present = false;  // OpenGL presents a software-authoritative frame (dual raster)
    std::vector<std::string> lines;
};

// The backend for the requested renderer (0 software, 1 OpenGL, 2 Vulkan), offline or in netplay.
RendererChoice choose_renderer(bool netplay, int video_renderer);

struct ScaleChoice {
    int backend_scale = 1;  // handed to gr_set_scale
    std::vector<std::string> lines;
};

// The requested scale clamped to 1..4; in netplay only the OpenGL dual-raster presenter keeps it.
int clamp_video_scale(int scale);
ScaleChoice choose_scale(bool netplay, int requested, bool gl_dual_raster);

