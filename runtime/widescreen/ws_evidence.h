// The widescreen engine's scene evidence: vertices the GTE projects, polygons that overhang the 4:3
// screen, shaded polygons, and the sprite packets the game tags as world objects.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// Called by the GTE after each RTPS (1 vertex) or RTPT (3).
void psx_ws_note_gte_project(int vertices);
// Called by generated code at the entry of a configured sprite function; a0 holds the packet.
void psx_ws_sprite_tag(CPUState* cpu);
// 1 when the packet now executing is tagged; 0 in mode 0 or for an unknown source.
int psx_ws_prim_is_tagged();
// GP0 execution's note of every drawing command 0x20..0x7F with its raw vertex x and y values
// (n = 3 or 4 for polygons, 1 otherwise): backdrop phase, 3D stamp, overhang count and census.
void ws_note_primitive(uint32_t opcode, const int32_t* xs, const int32_t* ys, int n);
