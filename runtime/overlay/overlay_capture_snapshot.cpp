// Capture snapshots: RAM and the execution evidence copied whole, the pages that hold executed
// words, and the sequence numbers that order the commits.
#include "runtime/overlay/overlay_capture_snapshot.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "runtime/core/memory.h"

namespace {

// Copies RAM and both evidence bitmaps into a heap object that a writer can use while the game
// goes on changing the originals. capture_snapshot_create marks the pages to write through
// capture_executed_pages and stamps the copy with a sequence number; whoever ends up holding it
// releases it with capture_snapshot_free.
inline constexpr uint32_t kWordsPerPage = kCapturePageSize / 4 / 32;  // 32 bitmap words

std::atomic<uint32_t> s_snapshot_seq{0};

}  // namespace

// Numbers start at 1, above the initial 0 that the commit compares with.
uint64_t capture_next_seq() { return uint64_t(++s_snapshot_seq); }

OverlayCaptureSnapshot* capture_snapshot_create(uint32_t lo, uint32_t hi)
{
    // The braces zero the pointers, so the cleanup after a partly failed allocation deletes either
    // real arrays or null.
    auto* s = new (std::nothrow) OverlayCaptureSnapshot{};
    if (s == nullptr)
        return nullptr;
    s->ram = new (std::nothrow) uint8_t[kPsxRamSize];
    s->dispatch = new (std::nothrow) uint32_t[kInterpWordBitmapWords];
    s->exec = new (std::nothrow) uint32_t[kInterpWordBitmapWords];
    if (s->ram == nullptr || s->dispatch == nullptr || s->exec == nullptr) {
        capture_snapshot_free(s);
        return nullptr;
    }
    std::memcpy(s->ram, memory_get_ram_ptr(), kPsxRamSize);
    std::memcpy(s->dispatch, g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memcpy(s->exec, g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap);
    // Pages are chosen from the copied bitmap, not the live one, so they agree with the addresses
    // written later.
    capture_executed_pages(s->pages, kInterpPageBitmapWords, s->exec, lo, hi, true);
    s->words = kInterpPageBitmapWords;
    // Taken at copy time, so the order follows the age of the data and not the time of writing.
    s->seq = capture_next_seq();
    return s;
}

void capture_snapshot_free(OverlayCaptureSnapshot* snapshot)
{
    if (snapshot == nullptr)
        return;
    delete[] snapshot->ram;
    delete[] snapshot->dispatch;
    delete[] snapshot->exec;
    delete snapshot;
}

void capture_executed_pages(uint32_t* out, uint32_t words, const uint32_t* exec, uint32_t lo, uint32_t hi, bool widen)
{
    std::memset(out, 0, words * sizeof(uint32_t));
    // The output is already cleared, so an empty range selects nothing; leaving here also keeps hi
    // - 1 from wrapping when hi is 0.
    if (lo >= hi)
        return;
    uint32_t first = lo / kCapturePageSize;
    uint32_t last = (hi - 1) / kCapturePageSize;
    // For 0x11000 to 0x12000, first and last are both 17 and widening gives 16 to 18. A neighbour
    // is still marked only if it has executed words itself.
    if (widen) {
        if (first > 0)
            --first;
        if (last < kCapturePages - 1)
            ++last;
    }
    for (uint32_t p = first; p <= last && p / 32 < words; ++p) {
        const uint32_t* w = exec + p * kWordsPerPage;
        if (std::any_of(w, w + kWordsPerPage, [](uint32_t v) { return v != 0; }))
            out[p / 32] |= 1u << (p % 32);
    }
}
