/*
 * Records snapshots of guest state into a ring, together with who last wrote each watched word.
 * Stores reported by the bus update per-slot writer arrays, and each accepted record copies those
 * arrays beside the words' current values. A record whose extra value equals a non-zero trigger
 * freezes the trace, after which neither records nor writes are taken until a reset. Arming must
 * have allocated the ring before anything is recorded; configuration may come before or after it.
 */
#include "runtime/core/parity_trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bus_observers.h"
#include "runtime/core/memory_map.h"
#include "runtime/core/guest_kernel_tcb.h"
#include "runtime/core/psx_clock.h"
#include "runtime/core/debug_words.h"

uint32_t g_parity_write_watch = 0;
uint32_t g_parity_trace_armed = 0;

namespace {

// Masking works as a modulo because the ring size is a power of two: record 131072 goes to slot 0,
// over record 0.
inline constexpr uint64_t kRingMask = kParityRingSize - 1;
inline constexpr uint32_t kDefaultEpcOffset = kTcbResumePc;

uint32_t s_watched_tcb = 0;
uint32_t s_trigger = 0;
uint32_t s_epc_off = kDefaultEpcOffset;
uint32_t s_state_off = 0;
uint32_t s_watch[kParityWatchMax];
uint32_t s_watch_count = 0;
uint32_t s_wpc[kParityWatchMax];
uint64_t s_wcycle[kParityWatchMax];
uint32_t s_wframe[kParityWatchMax];
uint32_t s_wtcb[kParityWatchMax];
uint32_t s_last_current_tcb = 0;
uint32_t s_frozen = 0;
uint64_t s_seq = 0;
ParityTraceRecord* s_ring = nullptr;  // allocated when first armed

// Every change of the write watch goes through here, so that the bus's observer bit follows it.
void update_write_watch()
{
    g_parity_write_watch = g_parity_trace_armed != 0 && s_frozen == 0 && s_watch_count != 0;
    memory_set_observer(kBusObserveParityWrites, g_parity_write_watch != 0);
}

void clear_writers()
{
    std::memset(s_wpc, 0, sizeof s_wpc);
    std::memset(s_wcycle, 0, sizeof s_wcycle);
    std::memset(s_wframe, 0, sizeof s_wframe);
    std::memset(s_wtcb, 0, sizeof s_wtcb);
}

}  // namespace

uint32_t parity_cpu_read_word(void* context, uint32_t address)
{
    return static_cast<CPUState*>(context)->read_word(address);
}

void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off,
                         const uint32_t* watch_list, uint32_t watch_count)
{
    s_watched_tcb = watched_tcb;
    s_trigger = trigger;
    s_epc_off = epc_off;
    s_state_off = state_off;
    s_watch_count = std::min(watch_count, kParityWatchMax);
    // Slots past the count are zeroed, and a null list gives all zeroes; address 0 is treated as
    // an empty slot wherever the list is used.
    for (uint32_t i = 0; i < kParityWatchMax; ++i)
        s_watch[i] = watch_list != nullptr && i < s_watch_count ? watch_list[i] : 0;
    // The writers kept so far belong to the old word list, so they must not appear beside the new
    // one.
    clear_writers();
    update_write_watch();
}

void parity_trace_arm(int flag)
{
    // The ring is allocated once and kept when disarmed, so its records stay readable; if the
    // allocation fails the trace stays disarmed.
    if (flag != 0 && s_ring == nullptr)
        s_ring = static_cast<ParityTraceRecord*>(std::calloc(kParityRingSize, sizeof(ParityTraceRecord)));
    g_parity_trace_armed = flag != 0 && s_ring != nullptr;
    update_write_watch();
}

// Lifts a trigger freeze as well as emptying the ring; the arming and the configuration stay as
// they are.
void parity_trace_reset()
{
    s_seq = 0;
    s_frozen = 0;
    if (s_ring != nullptr)
        std::memset(static_cast<void*>(s_ring), 0, kParityRingSize * sizeof(ParityTraceRecord));
    clear_writers();
    s_last_current_tcb = 0;
    update_write_watch();
}

int parity_trace_is_frozen() { return s_frozen != 0; }
uint64_t parity_trace_total() { return s_seq; }

const char* parity_kind_str(uint32_t kind)
{
    static const char* const kNames[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t extra, ParityReadWord read_word,
                         void* context)
{
    if (g_parity_trace_armed == 0 || s_frozen != 0 || read_word == nullptr)
        return;
    const uint32_t p = read_word(context, kTcbCurrentPtrAddress);
    const uint32_t current = p == 0 ? 0 : read_word(context, p);
    // Stored before the thread filter, since noted writes are stamped with this value and may come
    // while an unwatched thread is current.
    s_last_current_tcb = current;
    if (s_watched_tcb != 0 && s_watched_tcb != current)
        return;
    if (current == 0 && s_watched_tcb != 0)
        return;
    ParityTraceRecord& r = s_ring[s_seq & kRingMask];
    r.seq = s_seq;
    r.frame = uint32_t(debug_frame_count());
    r.kind = kind;
    r.cycle = psx_get_cycle_count();
    r.current_tcb = current;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    r.tcb_epc = s_watched_tcb != 0 ? read_word(context, s_watched_tcb + s_epc_off) : 0;
    r.tcb_state = s_watched_tcb != 0 ? read_word(context, s_watched_tcb + s_state_off) : 0;
    r.extra = extra;
    for (uint32_t i = 0; i < kParityWatchMax; ++i) {
        r.values[i] = i < s_watch_count && s_watch[i] != 0 ? read_word(context, s_watch[i]) : 0;
        r.writer_pc[i] = s_wpc[i];
        r.write_cycle[i] = s_wcycle[i];
        r.write_frame[i] = s_wframe[i];
        r.write_tcb[i] = s_wtcb[i];
    }
    ++s_seq;
    // r still refers to the slot just filled, so the triggering record is kept as the newest one
    // and only its kind is replaced.
    if (s_trigger != 0 && extra == s_trigger) {
        s_frozen = 1;
        r.kind = kParityTrigger;
        update_write_watch();
    }
}

void parity_trace_note_write(uint32_t address, uint32_t width, uint32_t writer_pc)
{
    if (g_parity_trace_armed == 0 || s_frozen != 0)
        return;
    const uint32_t a = psx_phys(address);
    const uint32_t end = a + (width == 0 ? 1 : width);
    for (uint32_t i = 0; i < s_watch_count; ++i) {
        const uint32_t w = psx_phys(s_watch[i]);
        // Tests whether the byte ranges overlap: with physical addresses, a halfword store at
        // 0x1002 hits a watched word at 0x1000, while a byte store at 0x1004 does not.
        if (s_watch[i] == 0 || !(a < w + 4 && w < end))
            continue;
        s_wpc[i] = writer_pc;
        s_wcycle[i] = psx_get_cycle_count();
        s_wframe[i] = uint32_t(debug_frame_count());
        s_wtcb[i] = s_last_current_tcb;
    }
}

uint32_t parity_trace_get(ParityTraceRecord* out, uint32_t max)
{
    if (out == nullptr || max == 0 || s_ring == nullptr)
        return 0;
    // With 5 records taken and max 3, n is 3 and the copy starts at sequence 2, giving 2, 3, 4.
    const uint64_t n = std::min<uint64_t>({s_seq, kParityRingSize, max});
    for (uint64_t i = 0; i < n; ++i)
        out[i] = s_ring[(s_seq - n + i) & kRingMask];
    return uint32_t(n);
}
