#include "runtime/hle/bios_hle_ring.h"

#include <memory>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"

namespace {

inline constexpr uint64_t kRingSlotMask = kPsxHleRingSize - 1;
static_assert((kPsxHleRingSize & kRingSlotMask) == 0, "the ring size must be a power of two");
// How many of the newest records a call may be folded into.
inline constexpr uint64_t kFoldWindow = 8;
// Kernel word holding the address of the word that holds the current thread control block.
inline constexpr uint32_t kCurrentTcbPointer = 0x108;

// Allocated at the first record: the ring is large and most runs never install the hook.
std::unique_ptr<PsxHleRingEntry[]> s_ring;
uint64_t s_seq = 0;

// The current TCB, read straight from RAM so that recording touches no bus hook.
uint32_t current_tcb()
{
    const uint32_t pointer = memory_ram_load_word(kCurrentTcbPointer);
    if ((pointer & kPsxRamRegionMask) != 0)
        return 0;
    return memory_ram_load_word(pointer & kPsxRamOffsetMask);
}

bool same_call(const PsxHleRingEntry& a, const PsxHleRingEntry& b)
{
    return a.vec == b.vec && a.fn == b.fn && a.route == b.route && a.a0 == b.a0 && a.a1 == b.a1 && a.a2 == b.a2 &&
           a.a3 == b.a3 && a.ra == b.ra && a.v0 == b.v0 && a.tcb == b.tcb && a.exc == b.exc;
}

}  // namespace

void hle_record(CPUState* cpu, uint32_t vec, uint32_t fn, uint32_t v0, uint8_t route)
{
    if (!s_ring)
        s_ring = std::make_unique<PsxHleRingEntry[]>(kPsxHleRingSize);
    const uint64_t now = psx_get_cycle_count();
    PsxHleRingEntry call{};
    call.vec = vec;
    call.fn = fn;
    call.a0 = cpu->gpr[kPsxRegA0];
    call.a1 = cpu->gpr[kPsxRegA1];
    call.a2 = cpu->gpr[kPsxRegA2];
    call.a3 = cpu->gpr[kPsxRegA3];
    call.ra = cpu->gpr[kPsxRegRa];
    call.v0 = v0;
    call.tcb = current_tcb();
    call.route = route;
    call.exc = psx_get_in_exception() != 0 ? 1 : 0;

    const uint64_t window = s_seq < kFoldWindow ? s_seq : kFoldWindow;
    for (uint64_t back = 1; back <= window; ++back) {
        PsxHleRingEntry& old = s_ring[(s_seq - back) & kRingSlotMask];
        if (same_call(old, call)) {
            ++old.repeat;
            old.cycle_last = now;
            return;
        }
    }
    call.seq = s_seq;
    call.cycle = now;
    call.cycle_last = now;
    call.repeat = 1;
    s_ring[s_seq & kRingSlotMask] = call;
    ++s_seq;
}

uint64_t psx_hle_ring_seq() { return s_seq; }

const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq)
{
    if (seq >= s_seq || s_seq - seq > kPsxHleRingSize)
        return nullptr;
    return &s_ring[seq & kRingSlotMask];
}
