// VRAM transfers of the software rasteriser: single pixels, CPU-to-VRAM and VRAM-to-CPU rectangles
// and VRAM-to-VRAM copies. The hi-res buffer follows every write with flat s x s blocks.
#include <cstring>

#include "platform/changed_copy.h"
#include "runtime/gpu/software/sw_internal.h"
#include "runtime/gpu/software/sw_transfers.h"

namespace {

// A 1x pixel's block in the hi-res buffer. Masked 1x coordinates keep s * c + l inside the buffer,
// so the block never wraps.
inline uint16_t* hr_block(int col, int row) { return g_hr + (g_scale * row) * g_hr_w + g_scale * col; }

void hr_set_block(int col, int row, uint16_t value)
{
    uint16_t* p = hr_block(col, row);
    for (int k = 0; k < g_scale; ++k, p += g_hr_w)
        for (int l = 0; l < g_scale; ++l)
            p[l] = value;
}

bool whole_vram(int x, int y, int w, int h) { return x == 0 && y == 0 && w == SW_VRAM_W && h == SW_VRAM_H; }

bool wraps(int x, int y, int w, int h)
{
    return (x & SW_VRAM_X_MASK) + w > SW_VRAM_W || (y & SW_VRAM_Y_MASK) + h > SW_VRAM_H;
}

// Repeats w pixels of 1x row `row` from column col as their s x s blocks in the hi-res buffer: the
// first hi-res row expanded, then copied to the other s - 1.
void hr_expand_row(int col, int row, int w)
{
    const int s = g_scale;
    const uint16_t* src = g_vram + row * SW_VRAM_W + col;
    uint16_t* first = hr_block(col, row);
    for (int j = 0; j < w; ++j)
        for (int l = 0; l < s; ++l)
            first[s * j + l] = src[j];
    for (int k = 1; k < s; ++k)
        std::memcpy(first + k * g_hr_w, first, sizeof(uint16_t) * s * w);
}

// Refills the hi-res buffer from the whole 1x VRAM.
void hr_refill_from_vram()
{
    for (int row = 0; row < SW_VRAM_H; ++row)
        hr_expand_row(0, row, SW_VRAM_W);
}

// One row of a copy whose columns wrap on neither side. memmove reads the whole source row before it
// writes, as the copy does; the hi-res buffer's s rows of each 1x row never overlap another 1x row's.
void copy_row_whole(int src_col, int src_row, int dst_col, int dst_row, int w, uint16_t set)
{
    uint16_t* dst = g_vram + dst_row * SW_VRAM_W + dst_col;
    std::memmove(dst, g_vram + src_row * SW_VRAM_W + src_col, sizeof(uint16_t) * w);
    for (int j = 0; set && j < w; ++j)
        dst[j] = uint16_t(dst[j] | set);
    if (!g_hr)
        return;
    const int s = g_scale, hw = s * w;
    for (int k = 0; k < s; ++k) {
        uint16_t* hdst = hr_block(dst_col, dst_row) + k * g_hr_w;
        std::memmove(hdst, hr_block(src_col, src_row) + k * g_hr_w, sizeof(uint16_t) * hw);
        for (int j = 0; set && j < hw; ++j)
            hdst[j] = uint16_t(hdst[j] | set);
    }
}

// The same row when destination pixels with the mask bit set are kept. The 1x pixel decides for its
// hi-res block, as it was before the row was written. A row copied onto itself is read through a
// buffer first; other rows never overlap. Branch-free, so that it runs on whole vectors.
void copy_row_masked(int src_col, int src_row, int dst_col, int dst_row, int w, uint16_t set)
{
    static uint16_t line[SW_VRAM_W * SW_MAX_SCALE];
    static uint16_t keep[SW_VRAM_W * SW_MAX_SCALE];  // all ones where the destination is protected
    const bool same_row = src_row == dst_row;
    const auto source = [&](const uint16_t* from, int n) {
        if (!same_row)
            return from;
        std::memcpy(line, from, sizeof(uint16_t) * n);
        return static_cast<const uint16_t*>(line);
    };
    uint16_t* __restrict dst = g_vram + dst_row * SW_VRAM_W + dst_col;
    const uint16_t* __restrict src = source(g_vram + src_row * SW_VRAM_W + src_col, w);
    for (int j = 0; j < w; ++j)
        keep[j] = uint16_t(-int((dst[j] & SW_MASK_BIT) != 0));
    for (int j = 0; j < w; ++j)
        dst[j] = uint16_t((dst[j] & keep[j]) | ((src[j] | set) & ~keep[j]));
    if (!g_hr)
        return;
    const int s = g_scale, hw = s * w;
    for (int j = w - 1; j >= 0; --j)
        for (int l = 0; l < s; ++l)
            keep[s * j + l] = keep[j];
    for (int k = 0; k < s; ++k) {
        uint16_t* __restrict hdst = hr_block(dst_col, dst_row) + k * g_hr_w;
        const uint16_t* __restrict hsrc = source(hr_block(src_col, src_row) + k * g_hr_w, hw);
        for (int j = 0; j < hw; ++j)
            hdst[j] = uint16_t((hdst[j] & keep[j]) | ((hsrc[j] | set) & ~keep[j]));
    }
}

}  // namespace

void sw_vram_write(int x, int y, uint16_t value)
{
    const int col = x & SW_VRAM_X_MASK, row = y & SW_VRAM_Y_MASK;
    g_vram[row * SW_VRAM_W + col] = value;
    if (g_psx_vram_dirty_tracking)
        gpu_vram_dirty_mark_row_impl(row);
    if (g_hr)
        hr_set_block(col, row, value);
}

uint16_t sw_vram_read(int x, int y) { return g_vram[(y & SW_VRAM_Y_MASK) * SW_VRAM_W + (x & SW_VRAM_X_MASK)]; }

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels)
{
    if (!pixels || w <= 0 || h <= 0)
        return;
    if (whole_vram(x, y, w, h)) {
        std::memmove(g_vram, pixels, sizeof(uint16_t) * SW_VRAM_W * SW_VRAM_H);
        gpu_vram_dirty_mark_all();
        if (g_hr)
            hr_refill_from_vram();
        return;
    }
    if (!wraps(x, y, w, h)) {
        const int col = x & SW_VRAM_X_MASK, row = y & SW_VRAM_Y_MASK;
        for (int i = 0; i < h; ++i) {
            std::memcpy(g_vram + (row + i) * SW_VRAM_W + col, pixels + int64_t(i) * w, sizeof(uint16_t) * w);
            if (g_hr)
                hr_expand_row(col, row + i, w);
        }
        gpu_vram_dirty_mark_rect(col, row, w, h);
        return;
    }
    for (int i = 0; i < h; ++i) {
        const int row = (y + i) & SW_VRAM_Y_MASK;
        const uint16_t* src = pixels + int64_t(i) * w;
        for (int j = 0; j < w; ++j) {
            const int col = (x + j) & SW_VRAM_X_MASK;
            g_vram[row * SW_VRAM_W + col] = src[j];
            if (g_hr)
                hr_set_block(col, row, src[j]);
        }
        if (g_psx_vram_dirty_tracking)
            gpu_vram_dirty_mark_row_impl(row);
    }
}

void sw_vram_restore(const uint16_t* pixels)
{
    if (!pixels)
        return;
    // The hi-res buffer follows only the rows it is told of: at a higher scale the image goes in whole.
    if (g_hr) {
        sw_vram_transfer_in(0, 0, SW_VRAM_W, SW_VRAM_H, pixels);
        return;
    }
    const size_t row_bytes = sizeof(uint16_t) * SW_VRAM_W;
    for (int row = 0; row < SW_VRAM_H; ++row) {
        const size_t at = size_t(row) * SW_VRAM_W;
        if (platform::copy_changed(g_vram + at, pixels + at, row_bytes) && g_psx_vram_dirty_tracking)
            gpu_vram_dirty_mark_row_impl(row);
    }
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* pixels)
{
    if (!pixels || w <= 0 || h <= 0)
        return;
    if (whole_vram(x, y, w, h)) {
        std::memcpy(pixels, g_vram, sizeof(uint16_t) * SW_VRAM_W * SW_VRAM_H);
        return;
    }
    if (!wraps(x, y, w, h)) {
        const int col = x & SW_VRAM_X_MASK, row = y & SW_VRAM_Y_MASK;
        for (int i = 0; i < h; ++i)
            std::memcpy(pixels + int64_t(i) * w, g_vram + (row + i) * SW_VRAM_W + col, sizeof(uint16_t) * w);
        return;
    }
    for (int i = 0; i < h; ++i) {
        const uint16_t* row = g_vram + ((y + i) & SW_VRAM_Y_MASK) * SW_VRAM_W;
        for (int j = 0; j < w; ++j)
            pixels[int64_t(i) * w + j] = row[(x + j) & SW_VRAM_X_MASK];
    }
}

void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    const int src_col = src_x & SW_VRAM_X_MASK, dst_col = dst_x & SW_VRAM_X_MASK;
    const bool whole_rows = w > 0 && src_col + w <= SW_VRAM_W && dst_col + w <= SW_VRAM_W;
    const bool masked = g_mask_check_bit != 0;
    if (!whole_rows) {
        sw_copy_rect_per_pixel(src_x, src_y, dst_x, dst_y, w, h);
        return;
    }
    const uint16_t set = g_mask_set_bit ? SW_MASK_BIT : 0;
    for (int n = 0; n < h; ++n) {
        const int src_row = (src_y + n) & SW_VRAM_Y_MASK, dst_row = (dst_y + n) & SW_VRAM_Y_MASK;
        if (masked)
            copy_row_masked(src_col, src_row, dst_col, dst_row, w, set);
        else
            copy_row_whole(src_col, src_row, dst_col, dst_row, w, set);
        if (g_psx_vram_dirty_tracking)
            gpu_vram_dirty_mark_row_impl(dst_row);
    }
}

void sw_copy_rect_per_pixel(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    if (h <= 0)
        return;
    // Row buffers of one VRAM width: columns j and j + 1024 of a source row are the same pixel, read
    // before the row is written, so a wider copy reads them from the same entry.
    static uint16_t line[SW_VRAM_W];
    static uint16_t blocks[SW_VRAM_W * SW_MAX_SCALE * SW_MAX_SCALE];
    const int cols = w > 0 ? w : 0;
    const int read_cols = cols < SW_VRAM_W ? cols : SW_VRAM_W;
    const int s = g_scale;
    const int block = s * s;
    const uint16_t set = g_mask_set_bit ? SW_MASK_BIT : 0;

    for (int n = 0; n < h; ++n) {
        const int src_row = (src_y + n) & SW_VRAM_Y_MASK;
        for (int j = 0; j < read_cols; ++j)
            line[j] = g_vram[src_row * SW_VRAM_W + ((src_x + j) & SW_VRAM_X_MASK)];
        if (g_hr)
            for (int j = 0; j < read_cols; ++j) {
                const uint16_t* b = hr_block((src_x + j) & SW_VRAM_X_MASK, src_row);
                for (int k = 0; k < s; ++k)
                    for (int l = 0; l < s; ++l)
                        blocks[j * block + k * s + l] = b[k * g_hr_w + l];
            }

        const int dst_row = (dst_y + n) & SW_VRAM_Y_MASK;
        for (int j = 0; j < cols; ++j) {
            const int dst_col = (dst_x + j) & SW_VRAM_X_MASK;
            const int from = j & SW_VRAM_X_MASK;
            uint16_t& dst = g_vram[dst_row * SW_VRAM_W + dst_col];
            if (g_mask_check_bit && (dst & SW_MASK_BIT))
                continue;
            dst = uint16_t(line[from] | set);
            if (g_hr) {
                uint16_t* b = hr_block(dst_col, dst_row);
                for (int k = 0; k < s; ++k)
                    for (int l = 0; l < s; ++l)
                        b[k * g_hr_w + l] = uint16_t(blocks[from * block + k * s + l] | set);
            }
        }
        if (g_psx_vram_dirty_tracking)
            gpu_vram_dirty_mark_row_impl(dst_row);
    }
}
