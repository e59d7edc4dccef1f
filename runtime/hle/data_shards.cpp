#include "runtime/hle/data_shards.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"

namespace {

inline constexpr uint32_t kShardBytes = kDsScratchpadOffset + kPsxScratchpadSize;
inline constexpr uint32_t kPageShift = 12;  // 4 KiB pages
inline constexpr uint32_t kPageBytes = 1u << kPageShift;
inline constexpr uint32_t kPageCount = (kShardBytes + kPageBytes - 1) / kPageBytes;
// A capture that touches more bytes than this is not worth keeping.
inline constexpr uint32_t kTouchBudget = 0x400000;
// Addresses from here up (the BIOS ROM and beyond) are constant for a capture and not recorded.
inline constexpr uint32_t kIgnoredFrom = kPsxBiosRomBase;

enum class Poison { Mmio, Dma, Thread, Budget };

int32_t s_enabled = 0;
bool s_poisoned = false;
uint32_t s_key = 0;

// Per shard byte: kDsByteRead / kDsByteWritten, and the value a read saw first. Allocated with the
// first capture; only the pages a capture touched are cleared for the next.
std::unique_ptr<uint8_t[]> s_flags;
std::unique_ptr<uint8_t[]> s_first;
bool s_page_touched[kPageCount];
uint16_t s_pages[kPageCount];
uint32_t s_page_count = 0;
uint32_t s_touched_bytes = 0;

uint64_t s_captures_armed = 0;
uint64_t s_captures_ok = 0;
uint64_t s_captures_poisoned = 0;
uint32_t s_last_key = 0;
uint32_t s_last_poison_key = 0;
uint32_t s_poison_mmio = 0;
uint32_t s_poison_dma = 0;
uint32_t s_poison_thread = 0;
uint32_t s_poison_budget = 0;

inline bool capturing() { return g_ds_recording != 0 && !s_poisoned; }

// Every change of the recording flag goes through here, so that the bus's observer bit follows it and
// the bus reports to this capture.
void set_recording(int32_t on)
{
    bus_bind_data_shard_recorder({ds_note_read, ds_note_write, ds_note_dma_write, ds_note_thread_switch});
    g_ds_recording = on;
    memory_set_observer(kBusObserveDataShards, on != 0);
}

void poison(Poison cause)
{
    s_poisoned = true;
    s_last_poison_key = s_key;
    switch (cause) {
    case Poison::Mmio: ++s_poison_mmio; break;
    case Poison::Dma: ++s_poison_dma; break;
    case Poison::Thread: ++s_poison_thread; break;
    case Poison::Budget: ++s_poison_budget; break;
    }
}

enum class Where { Shard, Ignored, Io };

// Where a byte address lies: RAM (folded to 2 MiB) and the scratchpad have a shard offset.
Where classify(uint32_t address, uint32_t* offset)
{
    const uint32_t phys = psx_phys(address);
    if ((phys & kPsxRamRegionMask) == 0) {
        *offset = phys & kPsxRamOffsetMask;
        return Where::Shard;
    }
    if (phys >= kPsxScratchpadBase && phys <= kPsxScratchpadEnd) {
        *offset = kDsScratchpadOffset + (phys - kPsxScratchpadBase);
        return Where::Shard;
    }
    return phys < kIgnoredFrom ? Where::Io : Where::Ignored;
}

uint8_t byte_at(uint32_t offset)
{
    if (offset < kDsScratchpadOffset)
        return g_psx_ram[offset];
    return memory_get_scratchpad_ptr()[offset - kDsScratchpadOffset];
}

// Marks a newly recorded byte's page and counts it; false when the budget is spent.
bool count_byte(uint32_t offset)
{
    const uint32_t page = offset >> kPageShift;
    if (!s_page_touched[page]) {
        s_page_touched[page] = true;
        s_pages[s_page_count++] = uint16_t(page);
    }
    if (++s_touched_bytes <= kTouchBudget)
        return true;
    poison(Poison::Budget);
    return false;
}

// Runs mark(offset) for each recorded byte of an access; stops at I/O or a spent budget.
template <typename Mark>
void note_bytes(uint32_t addr, uint32_t size, Mark mark)
{
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t offset = 0;
        const Where where = classify(addr + i, &offset);
        if (where == Where::Io) {
            poison(Poison::Mmio);
            return;
        }
        if (where == Where::Shard && !mark(offset))
            return;
    }
}

void clear_touched_pages()
{
    for (uint32_t i = 0; i < s_page_count; ++i) {
        const uint32_t start = uint32_t(s_pages[i]) << kPageShift;
        const uint32_t len = std::min(kPageBytes, kShardBytes - start);
        std::memset(&s_flags[start], 0, len);
        s_page_touched[s_pages[i]] = false;
    }
    s_page_count = 0;
}

}  // namespace

void ds_note_read(uint32_t addr, uint32_t size)
{
    if (!capturing())
        return;
    note_bytes(addr, size, [](uint32_t offset) {
        uint8_t& flags = s_flags[offset];
        if (flags != 0)
            return true;
        flags = kDsByteRead;
        s_first[offset] = byte_at(offset);
        return count_byte(offset);
    });
}

void ds_note_write(uint32_t addr, uint32_t size)
{
    if (!capturing())
        return;
    note_bytes(addr, size, [](uint32_t offset) {
        uint8_t& flags = s_flags[offset];
        if ((flags & kDsByteWritten) != 0)
            return true;
        flags |= kDsByteWritten;
        return count_byte(offset);
    });
}

void ds_note_dma_write()
{
    if (capturing())
        poison(Poison::Dma);
}

void ds_note_thread_switch()
{
    if (capturing())
        poison(Poison::Thread);
}

void ds_note_mmio()
{
    if (capturing())
        poison(Poison::Mmio);
}

void ds_set_enabled(int32_t flag) { s_enabled = flag != 0 ? 1 : 0; }

bool ds_capture_begin(uint32_t key)
{
    if (s_enabled == 0 || g_ds_recording != 0)
        return false;
    if (!s_flags) {
        s_flags = std::make_unique<uint8_t[]>(kShardBytes);
        s_first = std::make_unique<uint8_t[]>(kShardBytes);
    }
    clear_touched_pages();
    s_touched_bytes = 0;
    s_poisoned = false;
    s_key = key;
    s_last_key = key;
    ++s_captures_armed;
    set_recording(1);
    return true;
}

DsCaptureResult ds_capture_end()
{
    if (g_ds_recording == 0)
        return {false, 0, 0};
    set_recording(0);
    ++(s_poisoned ? s_captures_poisoned : s_captures_ok);
    return {s_poisoned, s_touched_bytes, s_page_count};
}

uint8_t ds_capture_byte_flags(uint32_t offset) { return s_flags && offset < kShardBytes ? s_flags[offset] : 0; }

uint8_t ds_capture_first_read(uint32_t offset)
{
    return s_flags && offset < kShardBytes && (s_flags[offset] & kDsByteRead) != 0 ? s_first[offset] : 0;
}

int ds_stats_json(char* buf, size_t size)
{
    // Shards are neither written nor replayed by this program, so their counters stay 0.
    constexpr uint64_t kNoShardWork = 0;
    return std::snprintf(
        buf, size,
        "\"enabled\":%d,\"enters\":%" PRIu64 ",\"replays\":%" PRIu64 ",\"captures_armed\":%" PRIu64
        ",\"captures_ok\":%" PRIu64 ",\"captures_poisoned\":%" PRIu64 ",\"verify_fail\":%" PRIu64 ",\"shards\":%u,"
        "\"bytes_replayed\":%" PRIu64 ",\"cyc_credited\":%" PRIu64 ",\"recording\":%d,\"last_key\":\"0x%08X\","
        "\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,"
        "\"poison_budget\":%u,\"poison_stale\":%u",
        s_enabled, kNoShardWork, kNoShardWork, s_captures_armed, s_captures_ok, s_captures_poisoned, kNoShardWork, 0u,
        kNoShardWork, kNoShardWork, g_ds_recording, s_last_key, s_last_poison_key, s_poison_mmio, s_poison_dma,
        s_poison_thread, s_poison_budget, 0u);
}
