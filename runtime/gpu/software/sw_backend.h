// The software instance of the renderer backend table (sw_backend.cpp).
#pragma once

#include "runtime/gpu/render_backend.h"

extern const RenderBackend SW_BACKEND;
