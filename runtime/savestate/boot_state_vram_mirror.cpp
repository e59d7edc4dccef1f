// The VRAM mirror of raw snapshots: a copy of VRAM kept up to date row by row from the GPU's dirty
// rows, so that snapshots taken every frame copy only what was drawn since the last one.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/boot_state_internal.h"

namespace {

constexpr size_t kRowPixels = kVramWidth;
constexpr int kRowsPerMaskWord = 64;

uint16_t s_mirror[kVramWidth * kVramHeight];
int s_mirror_valid = 0;
uint32_t s_last_dirty_rows = GPU_VRAM_ROWS;
int s_last_incremental = 0;

void read_back_full()
{
    gr_vram_transfer_out(0, 0, kVramWidth, kVramHeight, s_mirror);
    s_mirror_valid = 1;
    s_last_dirty_rows = GPU_VRAM_ROWS;
    s_last_incremental = 0;
}

void verify_against_read_back()
{
    auto* check = static_cast<uint16_t*>(std::malloc(kVramBytes));
    if (check == nullptr)
        return;
    gr_vram_transfer_out(0, 0, kVramWidth, kVramHeight, check);
    if (std::memcmp(check, s_mirror, kVramBytes) != 0) {
        std::fprintf(stderr, "corvane: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n", s_last_dirty_rows,
                     s_last_incremental);
        std::memcpy(s_mirror, check, kVramBytes);
        s_last_dirty_rows = GPU_VRAM_ROWS;
        s_last_incremental = 0;
    }
    std::free(check);
}

}  // namespace

const uint16_t* boot_state_vram_mirror_update()
{
    const int dirty_rows = gpu_vram_dirty_row_count();
    s_last_dirty_rows = uint32_t(dirty_rows);
    const uint16_t* vram = gpu_get_vram();
    if (vram == nullptr) {
        read_back_full();
    } else if (!s_mirror_valid || dirty_rows >= GPU_VRAM_ROWS) {
        std::memcpy(s_mirror, vram, kVramBytes);
        s_mirror_valid = 1;
        s_last_incremental = 0;
    } else {
        const uint64_t* mask = gpu_vram_dirty_mask();
        for (int word = 0; word < GPU_VRAM_DIRTY_WORDS; word++) {
            uint64_t bits = mask[word];
            while (bits != 0) {
                const int row = word * kRowsPerMaskWord + __builtin_ctzll(bits);
                bits &= bits - 1;
                std::memcpy(s_mirror + size_t(row) * kRowPixels, vram + size_t(row) * kRowPixels, kRowPixels * 2);
            }
        }
        s_last_incremental = 1;
    }
    if (vram != nullptr && gpu_vram_dirty_verify_enabled())
        verify_against_read_back();
    gpu_vram_dirty_clear();
    return s_mirror;
}

void boot_state_vram_mirror_after_load(const uint8_t* section)
{
    if (gpu_vram_dirty_tracking()) {
        // The section holds little-endian pixels; the host is little-endian.
        std::memcpy(s_mirror, section, kVramBytes);
        s_mirror_valid = 1;
        gpu_vram_dirty_clear();
    } else {
        s_mirror_valid = 0;
    }
}

void boot_state_vram_mirror_reset()
{
    s_mirror_valid = 0;
    s_last_dirty_rows = GPU_VRAM_ROWS;
    s_last_incremental = 0;
}

uint32_t boot_state_last_vram_dirty_rows() { return s_last_dirty_rows; }
int boot_state_last_vram_incremental() { return s_last_incremental; }
