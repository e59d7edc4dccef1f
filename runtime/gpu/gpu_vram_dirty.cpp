/*
 * Records changed VRAM rows in two bitmaps that are marked together but emptied separately:
 * gpu_vram_dirty_clear empties the first, gpu_vram_dirty_take_ring the second. One consumer
 * therefore cannot lose rows because the other has caught up. A separate flag stands for
 * "everything", and while tracking is off the queries answer as if every row had changed.
 */
#include "runtime/gpu/gpu_vram_dirty.h"

#include <bit>

#include "platform/env_switch.h"

int g_psx_vram_dirty_tracking = 0;

static uint64_t s_mask[GPU_VRAM_DIRTY_WORDS];
static uint64_t s_ring_mask[GPU_VRAM_DIRTY_WORDS];
static int s_all = 1;
static platform::EnvSwitch s_verify("PSX_NET_VRAM_DIRTY_VERIFY");

static void fill_mask(uint64_t word)
{
    for (uint64_t& w : s_mask)
        w = word;
}

static void fill_ring_mask(uint64_t word)
{
    for (uint64_t& w : s_ring_mask)
        w = word;
}

void gpu_vram_dirty_set_tracking(int on)
{
    if (on) {
        g_psx_vram_dirty_tracking = 1;
        s_all = 1;
        fill_mask(~uint64_t(0));
        fill_ring_mask(~uint64_t(0));
    } else {
        // The ring mask is left alone: while tracking is off gpu_vram_dirty_take_ring reports
        // every row anyway, and switching on refills it.
        s_all = 0;
        g_psx_vram_dirty_tracking = 0;
        fill_mask(0);
    }
}

int gpu_vram_dirty_tracking() { return g_psx_vram_dirty_tracking ? 1 : 0; }

void gpu_vram_dirty_mark_row_impl(int y)
{
    // Row 70 lands in word 1, bit 6; row 512 wraps to row 0.
    const int row = y & (GPU_VRAM_ROWS - 1);
    s_mask[row >> 6] |= uint64_t(1) << (row & 63);
    s_ring_mask[row >> 6] |= uint64_t(1) << (row & 63);
}

void gpu_vram_dirty_mark_all()
{
    if (!g_psx_vram_dirty_tracking)
        return;
    s_all = 1;
    fill_mask(~uint64_t(0));
    fill_ring_mask(~uint64_t(0));
}

void gpu_vram_dirty_mark_rows(int y, int n)
{
    if (!g_psx_vram_dirty_tracking || n <= 0)
        return;
    if (n >= GPU_VRAM_ROWS) {
        gpu_vram_dirty_mark_all();
        return;
    }
    // Wrapping is done per row, so y = 510 with n = 4 marks rows 510, 511, 0 and 1.
    for (int i = 0; i < n; ++i)
        gpu_vram_dirty_mark_row_impl(y + i);
}

void gpu_vram_dirty_mark_rect(int x, int y, int w, int h)
{
    (void)x;
    if (w <= 0)
        return;
    gpu_vram_dirty_mark_rows(y, h);
}

void gpu_vram_dirty_clear()
{
    if (!g_psx_vram_dirty_tracking)
        return;
    // The flag must drop with the bits, or the queries would go on reporting all rows.
    s_all = 0;
    fill_mask(0);
}

int gpu_vram_dirty_any()
{
    if (!g_psx_vram_dirty_tracking || s_all)
        return 1;
    for (uint64_t w : s_mask)
        if (w)
            return 1;
    return 0;
}

int gpu_vram_dirty_row_count()
{
    if (!g_psx_vram_dirty_tracking || s_all)
        return GPU_VRAM_ROWS;
    int n = 0;
    for (uint64_t w : s_mask)
        n += std::popcount(w);
    return n;
}

// With tracking off these words may all be zero although gpu_vram_dirty_any returns 1, so callers
// must test that state separately.
const uint64_t* gpu_vram_dirty_mask() { return s_mask; }

void gpu_vram_dirty_take_ring(uint64_t rows[GPU_VRAM_DIRTY_WORDS])
{
    for (int w = 0; w < GPU_VRAM_DIRTY_WORDS; ++w) {
        rows[w] = g_psx_vram_dirty_tracking ? s_ring_mask[w] : ~uint64_t(0);
        s_ring_mask[w] = 0;
    }
}

int gpu_vram_dirty_verify_enabled()
{
    return s_verify.is_set() && !s_verify.text().empty() && s_verify.text()[0] != '0';
}
