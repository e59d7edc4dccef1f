// The UI prepass that finds the frame's textured UI primitives in the ordering table before it is
// drawn: DMA channel 2's linked-list transfer runs it through the GPU's widescreen hooks, after
// the list walk's begin (the walk's ordering-table rank is the GPU's, gpu_ws_hooks.h).
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_ws_hooks.h"

void gpu_ws_prepass_linked_list(uint32_t start_address);
