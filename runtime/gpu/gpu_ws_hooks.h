// Where the GPU meets the widescreen engine, which sits above it and reads the GPU's state: the
// engine's calls at packet execution, draw-area changes, resets, vblanks and presents are a record
// of functions the engine binds when it is attached; the few switches the renderers read on every
// primitive are plain words (gpu_ws_switches.h), which the engine and its debug commands set. While
// no record is bound (or for an entry the record leaves null) each call answers as the engine does
// with widescreen off: nothing is noted, moved or widened, and no native-wide target is kept. The
// software renderer, below the backend table, is handed the backdrop gate of the bound record.
// Emulation thread only.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_ws_switches.h"


// Index of the ordering-table slot whose packets are executing; -1 outside a list walk. DMA
// channel 2's linked-list transfer moves it, in the order begin, one call per executed node, end;
// the GPU's packet records and the engine's UI grouping read it.
extern int16_t gp0_ot_rank;
void gpu_ws_begin_linked_list();
void gpu_set_gp0_linked_list_node(uint32_t node_address, uint32_t word_count);
void gpu_ws_end_linked_list();

// 1 when the four vertices are exactly the four corners of their bounding box.
int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]);

// The engine's functions the GPU calls; coordinates are raw GP0 vertex values, before the drawing
// offset.
struct GpuWsHooks {
    // A GPU reset: the split-screen trace and the gate's cache start again.
    void (*reset)();
    // Every vblank: the frame's split-screen trace is closed.
    void (*vblank)();
    // After every draw-area change (GP0 E3/E4), for the split-screen trace.
    void (*note_draw_area)();
    // Re-targets native-wide drawing after a draw-area change or a snapshot load.
    void (*sync_wide_target)();
    // Every drawing command 0x20..0x7F with its vertices (n = 3 or 4 for polygons, 1 otherwise).
    void (*note_primitive)(uint32_t opcode, const int32_t* xs, const int32_t* ys, int n);
    // The HUD shift of n vertices, which applies while no sprite anchor is configured.
    void (*hud_shift_vertices)(int32_t* xs, int n);
    // The HUD shift of a span [x, x + w).
    int32_t (*hud_shift)(int32_t x, int32_t w);
    // Widens a rectangle covering the whole 4:3 display into the margins.
    void (*expand_fullscreen_rect)(int32_t* x, int32_t y, int32_t* w, int32_t h);
    // Squeezes a fixed-size or a variable-size textured rectangle; the new width, or 0 when unchanged.
    int32_t (*sprt_fixed_transform)(int32_t* x, int32_t y, int32_t w);
    int32_t (*sprt_variable_transform)(int32_t* x, int32_t y, int32_t w, int32_t h);
    // Squeezes a tagged sprite quad's x values about its anchor.
    void (*squeeze_tagged_quad)(int32_t xs[4]);
    // Squeezes a UI quad about its group's pivot.
    void (*auto_ui_transform_quad)(int32_t xs[4], const int32_t ys[4]);
    // Stretches a full-width backdrop quad into the margins.
    void (*backdrop_stretch_quad)(int32_t xs[4], const int32_t ys[4]);
    // A GP0(02) fill of a frame buffer also clears its native-wide target.
    void (*fill_wide_clear)(uint32_t x, uint32_t y, uint32_t rows, uint16_t colour);
    // GP1(03) turned an enabled display off.
    void (*display_off_reveal)();
    // Width of the 4:3 display (or of a local half viewport) in pixels.
    int (*display_width)();
    // Horizontal drawing-area bounds that reject primitives, widened over a native-wide target.
    void (*draw_area_x_bounds)(int32_t* left, int32_t* right);
    // Backdrop class of the packet now executing (0 no, 1 backdrop, 2 textured-polygon edge), and
    // whether it is a tagged sprite.
    int (*prim_in_backdrop)();
    int (*prim_is_tagged)();
    // Once per presented frame (OpenGL): the backdrop debug gate's match counts move on.
    void (*gate_frame_snapshot)();
    // DMA channel 2's linked-list transfer, before it walks the list from its first node.
    void (*prepass_linked_list)(uint32_t start_address);
};

// The bound entries, called directly by the GPU's draw paths and presenters.
extern GpuWsHooks g_gpu_ws_hooks;
// The entries are copied at the call; nullptr binds the widescreen-off answers again. The bound
// prim_in_backdrop is handed to the software renderer too.
void gpu_ws_bind_hooks(const GpuWsHooks* hooks);
