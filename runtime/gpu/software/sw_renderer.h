// The software rasteriser: the renderer instance SW_BACKEND ("software"). It draws into the GPU
// core's 1x VRAM, which stays authoritative, and again at scale 2-4 into the hi-res buffer and the
// current native-wide surface. The OpenGL renderer calls these operations directly in its
// dual-raster mode. One thread; no locks. Each part declares its operations in its own header;
// this one gathers them for the renderers and tools that use the whole.
#pragma once

#include "runtime/gpu/software/sw_backend.h"
#include "runtime/gpu/software/sw_lines.h"
#include "runtime/gpu/software/sw_rectangles.h"
#include "runtime/gpu/software/sw_scanout.h"
#include "runtime/gpu/software/sw_state.h"
#include "runtime/gpu/software/sw_surfaces.h"
#include "runtime/gpu/software/sw_transfers.h"
#include "runtime/gpu/software/sw_triangles.h"
