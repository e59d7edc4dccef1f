// The widescreen engine's backdrop classification of the packet now executing, its debug gate, the
// backdrop-stretch switches (the renderers read the stretch itself from the GPU's words), and the
// backdrop ring of the guest backdrop hooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gpu/gpu_ws_hooks.h"

// Which gate decides what is stretched: 0 the renderer's geometric gate, non-zero the backdrop
// gate psx_ws_prim_in_backdrop (initially 1); the geometric gate's tolerance in pixels (initially 24).
extern int g_ws_bd_phase_mode;
extern int g_ws_bd_phase_thresh;

// Debug gate (set by the debug server): mode 0 normal, 1..8 a selection of packets.
extern int32_t g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi;
extern uint16_t g_dbg_clut;
// Matches of the last presented frame.
extern uint32_t g_dbg_match_n, g_dbg_match_tagged;
// The packet-address range seen in the frame g_bdg_src_frame.
extern uint32_t g_bdg_src_lo, g_bdg_src_hi, bdg_src_frame;
// The interpreter's backdrop range: primitives whose source lies in [lo, hi) are the backdrop the
// game scrolls.
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;

// Backdrop class of the packet now executing: 0 no, 1 backdrop, 2 textured-polygon edge.
int psx_ws_prim_in_backdrop();
// Once per presented frame: moves the match counts into the last-frame copies.
void psx_ws_dbg_gate_frame_snapshot();

// The backdrop ring: 512 notes of the guest backdrop hooks.
void psx_ws_backdrop_ring_note(uint32_t pc, int32_t kind, int32_t wc, int32_t o, int32_t fin, int32_t ext, int32_t cam,
                               int32_t cnt, uint32_t base, uint32_t dl);
// JSON members "seq", "n" and "ents" without braces; the length written.
int psx_ws_backdrop_ring_json(char* buffer, size_t size);
