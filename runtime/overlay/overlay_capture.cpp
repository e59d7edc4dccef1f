/*
 * Records the code that DMA transfers bring into RAM and saves the evidence of what ran there
 * before it is overwritten. Two DMA hooks do the work: one snapshots and then clears the execution
 * bitmaps of the pages about to be replaced, the other keeps a copy of the incoming bytes and
 * offers them to the overlay loader's cache check. Snapshots go to a background writer, or are
 * written on the calling thread when that fails. Recording becomes active at the first enabled
 * transfer after the game has started; until then nothing is preserved or written.
 */
#include "runtime/overlay/overlay_capture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/disc/crc32.h"
#include "runtime/dma/dma.h"
#include "runtime/overlay/overlay_capture_commit.h"
#include "runtime/overlay/overlay_capture_preserve.h"
#include "runtime/overlay/overlay_capture_snapshot.h"
#include "runtime/overlay/overlay_loader.h"

namespace {

inline constexpr size_t kMaxRegions = 4096;
inline constexpr const char* kDefaultCaptureName = "overlay_captures.json";
inline constexpr size_t kMaxCapturePath = 767;

struct CaptureRegion {
    uint32_t addr;
    std::vector<uint8_t> bytes;
};

bool s_enabled = false;
std::atomic<bool> s_active{false};
// Holds at most one entry per start address. No lock guards it, so the DMA hook and the readers
// below must not run at the same time.
std::vector<CaptureRegion> s_regions;

// One bitmap word covers 128 bytes, one bit per 4-byte instruction, hence the shift by 7: address
// 0x1000 is word 32. hi is exclusive and rounds down, so callers pass page boundaries.
bool window_has_executed(uint32_t lo, uint32_t hi)
{
    for (uint32_t w = lo >> 7; w < (hi >> 7); ++w)
        if (g_dirty_ram_exec_pc_bitmap[w] != 0)
            return true;
    return false;
}

// end is exclusive but last_page is inclusive. In the page bitmap, page 37 is bit 5 of word 1.
void clear_window_evidence(uint32_t start, uint32_t end, uint32_t first_page, uint32_t last_page)
{
    const uint32_t lo = start >> 7, hi = end >> 7;
    std::memset(g_dirty_ram_exec_pc_bitmap + lo, 0, (hi - lo) * sizeof(uint32_t));
    std::memset(g_dirty_ram_dispatch_pc_bitmap + lo, 0, (hi - lo) * sizeof(uint32_t));
    for (uint32_t p = first_page; p <= last_page; ++p)
        g_dirty_ram_exec_page_bitmap[p / 32] &= ~(1u << (p % 32));
}

bool capture_is_active() { return s_active.load(std::memory_order_acquire); }

// Stores the capture path and starts the preserve writer, whether or not it can start.
void store_capture_path(const std::string& path)
{
    capture_commit_set_path(path);
    preserve_writer_start();
}

}  // namespace

int overlay_capture_active() { return capture_is_active() ? 1 : 0; }

// The hooks are installed even for 0; the flag alone turns them into no-ops. Disabling does not
// clear the active state, so the final write still works.
void overlay_capture_set_enabled(int flag)
{
    dma_set_capture_hooks({.before_dma = overlay_capture_before_dma, .on_dma = overlay_capture_on_dma});
    s_enabled = flag != 0;
}

void overlay_capture_on_dma(uint32_t addr, uint32_t len, const uint8_t* bytes)
{
    if (!s_enabled || len == 0 || bytes == nullptr)
        return;
    if (!capture_is_active()) {
        if (!fntrace_is_game_started())
            return;
        s_active.store(true, std::memory_order_release);
    }
    const auto same = std::find_if(s_regions.begin(), s_regions.end(),
                                   [addr](const CaptureRegion& r) { return r.addr == addr; });
    // An unchanged reload stops here, which also spares a second cache check.
    if (same != s_regions.end() && same->bytes.size() == len && std::equal(bytes, bytes + len, same->bytes.begin()))
        return;
    // A full table refuses new addresses, while known ones can still be replaced.
    if (same == s_regions.end() && s_regions.size() >= kMaxRegions)
        return;
    try {
        std::vector<uint8_t> copy(bytes, bytes + len);
        if (same != s_regions.end())
            same->bytes = std::move(copy);
        else
            s_regions.push_back({addr, std::move(copy)});
    } catch (const std::bad_alloc&) {
        return;  // the old region (if any) stays as it was
    }
    overlay_loader_check_cache(addr, len, bytes);
}

int overlay_capture_count() { return int(s_regions.size()); }

// Builds a zero-filled image of the window and hashes it, so gaps count as zeros. Only regions
// starting inside the window take part, compared by address exactly as stored. 0 is also the
// answer when the buffer cannot be allocated.
uint32_t overlay_capture_get_region_crc(uint32_t base, uint32_t size)
{
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::calloc(size, 1)), &std::free);
    if (buffer == nullptr)
        return 0;
    for (const CaptureRegion& r : s_regions) {
        if (r.addr < base || r.addr - base >= size)
            continue;
        const uint32_t at = r.addr - base;
        // Cuts a region that runs past the window: with size 0x1000, one of 0x200 bytes at offset
        // 0xF00 gives 0x100.
        const size_t n = std::min<size_t>(r.bytes.size(), size - at);
        std::memcpy(buffer.get() + at, r.bytes.data(), n);
    }
    return crc32_compute(buffer.get(), size);
}

void overlay_capture_before_dma(uint32_t addr, uint32_t len)
{
    if (!s_enabled || !capture_is_active() || len == 0)
        return;
    const uint32_t off = addr & kCaptureRamMask;
    const uint32_t end = off + len;
    const uint32_t start = addr & (kCaptureRamMask & ~(kCapturePageSize - 1));
    // The window defaults to the end of RAM and is narrowed only if the transfer fits; end > off
    // rejects a sum that wrapped. Using end - 1 keeps a transfer that stops exactly on a page
    // boundary from claiming the next page.
    uint32_t last_page = kCapturePages - 1;
    uint32_t window_end = kPsxRamSize;
    if (end <= kPsxRamSize && end > off) {
        last_page = (end - 1) / kCapturePageSize;
        window_end = (last_page + 1) * kCapturePageSize;
    }
    if (!window_has_executed(start, window_end))
        return;

    bool queued = false;
    if (preserve_writer_start()) {
        OverlayCaptureSnapshot* snapshot = capture_snapshot_create(start, window_end);
        if (snapshot != nullptr) {
            // A queued snapshot belongs to the writer; a refused one is still ours to free.
            queued = preserve_snapshot_enqueue_owned(snapshot);
            if (!queued)
                capture_snapshot_free(snapshot);
        }
    }
    if (!queued) {
        // The evidence would be gone after this DMA: write it now, on this thread.
        uint32_t pages[kInterpPageBitmapWords];
        capture_executed_pages(pages, kInterpPageBitmapWords, g_dirty_ram_exec_pc_bitmap, start, window_end, true);
        if (write_and_commit_snapshot(kInterpPageBitmapWords, pages, g_dirty_ram_dispatch_pc_bitmap,
                                      g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(), kCaptureReasonSyncFallback,
                                      capture_next_seq()) == 0)
            std::fprintf(stderr, "corvane: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
    }
    // Runs even when saving failed: marks left behind would be credited to the code this DMA
    // brings in. It must follow the snapshot, which needs them.
    clear_window_evidence(start, window_end, off / kCapturePageSize, last_page);
}

// Null or empty selects the default name. A path over 767 bytes returns 0 and leaves the earlier
// path in force.
int overlay_capture_set_path(const char* path)
{
    const std::string p = path != nullptr && path[0] != '\0' ? path : kDefaultCaptureName;
    if (p.size() > kMaxCapturePath) {
        std::fprintf(stderr, "corvane: overlay capture path is too long (%zu bytes)\n", p.size());
        return 0;
    }
    store_capture_path(p);
    return 1;
}

void overlay_capture_set_out_dir(const char* dir)
{
    const std::string folder = dir != nullptr ? dir : ".";
    store_capture_path((folder + "/" + kDefaultCaptureName).substr(0, kMaxCapturePath));
}

void overlay_capture_init(const char* dir) { overlay_capture_set_out_dir(dir); }

// Writes on the calling thread, covers all of RAM and leaves the bitmaps as they are.
void overlay_capture_write_json()
{
    if (!capture_is_active())
        return;
    uint32_t pages[kInterpPageBitmapWords];
    capture_executed_pages(pages, kInterpPageBitmapWords, g_dirty_ram_exec_pc_bitmap, 0, kPsxRamSize, false);
    write_and_commit_snapshot(kInterpPageBitmapWords, pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap,
                              memory_get_ram_ptr(), kCaptureReasonShutdown, capture_next_seq());
}

void overlay_capture_test_reset()
{
    // The writer stops first, so that it is not at work while the commit state is reset below.
    preserve_writer_stop();
    s_enabled = false;
    s_active.store(false);
    s_regions.clear();
    capture_commit_reset();
}
