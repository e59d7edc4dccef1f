// VRAM dirty rows: which of the 512 VRAM rows changed since the mask was last cleared, so savestates
// and netplay snapshots can copy VRAM incrementally. Every writer of VRAM marks the rows it touches.
#pragma once

#include <cstdint>

inline constexpr int GPU_VRAM_ROWS = 512;
inline constexpr int GPU_VRAM_DIRTY_WORDS = GPU_VRAM_ROWS / 64;

// Tracking switch. Callers that mark single rows test it themselves.
extern int g_psx_vram_dirty_tracking;

// On: tracking, everything dirty. Off: tracking off and every bit clear.
void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking();
// Marks row y & 511, without a tracking test.
void gpu_vram_dirty_mark_row_impl(int y);
// When tracking and n > 0: rows y .. y + n - 1 modulo 512; n >= 512 marks everything.
void gpu_vram_dirty_mark_rows(int y, int n);
// When tracking, w > 0 and h > 0: the rows of the rectangle modulo 512 (x is not used).
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all();
void gpu_vram_dirty_clear();
// 1 when tracking is off, everything is dirty or any row is marked.
int gpu_vram_dirty_any();
// 512 when tracking is off or everything is dirty, else the number of marked rows.
int gpu_vram_dirty_row_count();
// Eight words; bit r & 63 of word r >> 6 is row r.
const uint64_t* gpu_vram_dirty_mask();
// The rows marked since the rollback ring's snapshots last took them (every row while tracking is
// off), in the form of gpu_vram_dirty_mask; kept apart from the mask above, which the savestate's
// VRAM mirror clears.
void gpu_vram_dirty_take_ring(uint64_t rows[GPU_VRAM_DIRTY_WORDS]);
// PSX_NET_VRAM_DIRTY_VERIFY: on when set, non-empty and not starting with '0'.
int gpu_vram_dirty_verify_enabled();
