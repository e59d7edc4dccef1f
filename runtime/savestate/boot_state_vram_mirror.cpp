// The VRAM mirror of raw snapshots: VRAM as the last raw snapshot saw it, brought up to date row by
// row from the GPU's dirty rows, so that snapshots taken every frame copy only what was drawn since
// the last one. The software renderer draws into the host copy of VRAM itself, which then holds
// every byte the mirror would: its rows are written into the container directly, and the mirror
// keeps its own copy only where something reads it (a hardware renderer's read-backs, the
// verification against a full read-back).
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
// Whether s_mirror holds the rows too; not while the host copy of VRAM stands in for it.
int s_mirror_bytes = 0;
uint32_t s_last_dirty_rows = GPU_VRAM_ROWS;
int s_last_incremental = 0;

// The host copy of VRAM is the mirror's content when the software renderer draws into it and no
// verification needs a copy of the mirror's own.
bool host_vram_is_mirror() { return gr_backend() == GR_SOFTWARE && gpu_vram_dirty_verify_enabled() == 0; }

void read_back_full()
{
    gr_vram_transfer_out(0, 0, kVramWidth, kVramHeight, s_mirror);
    s_mirror_valid = 1;
    s_mirror_bytes = 1;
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
    const bool whole = !s_mirror_valid || dirty_rows >= GPU_VRAM_ROWS;
    if (vram != nullptr && host_vram_is_mirror()) {
        s_mirror_valid = 1;
        s_mirror_bytes = 0;
        s_last_incremental = whole ? 0 : 1;
        gpu_vram_dirty_clear();
        return vram;
    }
    if (vram == nullptr) {
        read_back_full();
    } else if (whole || !s_mirror_bytes) {
        std::memcpy(s_mirror, vram, kVramBytes);
        s_mirror_valid = 1;
        s_mirror_bytes = 1;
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

const uint16_t* boot_state_vram_now()
{
    const uint16_t* vram = gpu_get_vram();
    return vram != nullptr && host_vram_is_mirror() ? vram : boot_state_vram_mirror_update();
}

void boot_state_vram_note_copied(uint32_t rows, int incremental)
{
    s_last_dirty_rows = rows;
    s_last_incremental = incremental;
}

void boot_state_vram_load(const uint8_t* section)
{
    // The section holds little-endian pixels; the host is little-endian.
    // After a rollback most of VRAM is as the snapshot left it, and the renderer writes only what differs.
    gr_vram_restore(reinterpret_cast<const uint16_t*>(section));
    if (gpu_vram_dirty_tracking()) {
        s_mirror_bytes = host_vram_is_mirror() ? 0 : 1;
        if (s_mirror_bytes != 0)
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
    s_mirror_bytes = 0;
    s_last_dirty_rows = GPU_VRAM_ROWS;
    s_last_incremental = 0;
}

uint32_t boot_state_last_vram_dirty_rows() { return s_last_dirty_rows; }
int boot_state_last_vram_incremental() { return s_last_incremental; }
