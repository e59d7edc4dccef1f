/*
 * Keeps the newest events in a fixed ring and formats them as JSON for a buffer or a file. s_seq
 * counts the appends since the last clear and, masked by the ring size, also picks the slot, so
 * new records overwrite the oldest. Both dumps walk from s_seq - n up to s_seq, oldest event
 * first.
 */
#include "runtime/core/event_ring.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_clock.h"
#include "runtime/core/exec_phase.h"
#include "runtime/core/overlay_native_entry.h"

namespace {

inline constexpr uint8_t kPhaseNormal = 1;
inline constexpr uint8_t kPhaseInterpreter = 3;

inline constexpr int kDefaultDumpCount = 256;
// Must exceed the longest line format_event can produce, which is under 250 characters. The buffer
// dump keeps this much free before each event, and the file dump uses it as its line size.
inline constexpr int kEventReserve = 600;
inline constexpr uint8_t kPhaseOverlay = 2;

// Static and zero-filled: its pages are mapped when first touched, and recording never fails.
EventRingRecord s_ring[kEventRingSize];
uint64_t s_seq = 0;

const char* kind_name(uint16_t kind)
{
    static const char* const kNames[] = {"NONE",     "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                         "DMA_DONE", "MODE",        "DMA_SCHED", "ENQ",        "DEQ"};
    // A kind past the last name prints as NONE, so a new kind needs its name at the index equal to
    // its value.
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "NONE";
}

const char* mode_name(uint8_t mode)
{
    switch (mode) {
    case kPhaseNormal: return "STATIC";
    case kPhaseOverlay: return "NATIVE_OVERLAY";
    case kPhaseInterpreter: return "INTERP";
    default: return "UNKNOWN";
    }
}

int format_event(char* out, size_t size, const EventRingRecord& r)
{
    // The "pc" key carries the last store's address; the function entered last is under "func".
    return std::snprintf(out, size,
                         "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                         "\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}",
                         static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle), kind_name(r.kind),
                         mode_name(r.phase), r.store_pc, r.fn, r.overlay_load, r.i_stat, r.i_mask, unsigned(r.detail),
                         r.value);
}

}  // namespace

void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t value)
{
    const uint32_t overlay = overlay_loader_native_inprogress();
    // An overlay load wins over the interpreter, and every other phase, a GP0 write included,
    // counts as normal.
    const uint8_t phase = overlay != 0                               ? kPhaseOverlay
                          : g_exec_phase == kExecPhaseInterpreting ? kPhaseInterpreter
                                                                   : kPhaseNormal;
    // The mask needs a power-of-two ring size: sequence 65,537 lands in slot 1. The values are
    // positional and must follow the field order of EventRingRecord.
    s_ring[s_seq & (kEventRingSize - 1)] = {s_seq,  psx_get_cycle_count(), g_psx_last_fn_entry, g_debug_last_store_pc, overlay,
                                            i_stat, i_mask,                value,               kind,                  phase,
                                            detail};
    ++s_seq;
}

void event_ring_record(uint16_t kind, uint8_t detail) { event_ring_record_aux(kind, detail, 0); }

uint64_t event_ring_total() { return s_seq; }
const EventRingRecord* event_ring_records() { return s_ring; }

void event_ring_clear()
{
    std::memset(s_ring, 0, sizeof s_ring);
    s_seq = 0;
}

int event_ring_dump_json(char* buf, int size, int count)
{
    if (buf == nullptr || size <= 0)
        return 0;
    if (count <= 0)
        count = kDefaultDumpCount;
    uint64_t n = s_seq < uint64_t(count) ? s_seq : uint64_t(count);
    // Older records are already overwritten: with s_seq at 70,000 and count at 100,000, n drops to
    // 65,536 and the walk starts at sequence 4,464.
    if (n > kEventRingSize)
        n = kEventRingSize;
    int len = std::snprintf(buf, size_t(size), "{\"total\":%llu,\"events\":[", static_cast<unsigned long long>(s_seq));
    if (len < 0 || len >= size)
        return 0;
    // A buffer that runs short ends the list early, which leaves out the newest events but keeps
    // the JSON well formed.
    for (uint64_t i = s_seq - n; i < s_seq && size - len >= kEventReserve; ++i) {
        if (i != s_seq - n)
            buf[len++] = ',';
        len += format_event(buf + len, size_t(size - len), s_ring[i & (kEventRingSize - 1)]);
    }
    len += std::snprintf(buf + len, size_t(size - len), "]}");
    // snprintf returns the length it wanted, so a clipped ending is reported as the size - 1
    // characters that buf really holds.
    return len < size ? len : size - 1;
}

int event_ring_dump_file(const char* path)
{
    std::FILE* f = std::fopen(path != nullptr ? path : "event_ring.json", "w");
    if (f == nullptr)
        return -1;
    const uint64_t n = s_seq < kEventRingSize ? s_seq : kEventRingSize;
    char line[kEventReserve];
    std::fputc('[', f);
    for (uint64_t i = s_seq - n; i < s_seq; ++i) {
        if (i != s_seq - n)
            std::fputs(",\n", f);
        format_event(line, sizeof line, s_ring[i & (kEventRingSize - 1)]);
        std::fputs(line, f);
    }
    std::fputs("]\n", f);
    std::fclose(f);
    return int(n);
}
