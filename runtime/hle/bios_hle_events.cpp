// The six kernel B0 functions of the event-control-block family, served on the guest kernel's own
// event table. Every table access goes through the CPU's bus operations, as the BIOS's would.
#include "runtime/core/dispatch.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/hle/bios_hle_internal.h"
#include "runtime/core/exec_phase.h"

namespace {

// Kernel words describing the table (read uncached).
inline constexpr uint32_t kEvcbTableAddress = 0xA0000120;
// A size in bytes, not entries: 448 bytes give 448 / 28 = 16 entries.
inline constexpr uint32_t kEvcbTableBytes = 0xA0000124;
inline constexpr uint32_t kEvcbMaxEntries = 4096;

// One 28-byte entry.
inline constexpr uint32_t kEvcbEntryBytes = 28;
inline constexpr uint32_t kEvcbClass = 0;
inline constexpr uint32_t kEvcbStatus = 4;
inline constexpr uint32_t kEvcbSpec = 8;
inline constexpr uint32_t kEvcbMode = 12;
inline constexpr uint32_t kEvcbHandler = 16;

inline constexpr uint32_t kStatusFree = 0;
inline constexpr uint32_t kStatusDisabled = 0x1000;
inline constexpr uint32_t kStatusEnabled = 0x2000;
inline constexpr uint32_t kStatusReady = 0x4000;
inline constexpr uint32_t kModeCallHandler = 0x1000;
inline constexpr uint32_t kModeMarkReady = 0x2000;

// An event handle is this OR the entry index; the functions take the index from its low half.
inline constexpr uint32_t kHandleBase = 0xF1000000;
inline constexpr uint32_t kHandleIndexMask = 0xFFFF;
inline constexpr uint32_t kNoHandle = 0xFFFFFFFF;

// B0 function numbers.
inline constexpr uint32_t kDeliverEvent = 0x07;
inline constexpr uint32_t kOpenEvent = 0x08;
inline constexpr uint32_t kCloseEvent = 0x09;
inline constexpr uint32_t kTestEvent = 0x0B;
inline constexpr uint32_t kEnableEvent = 0x0C;
inline constexpr uint32_t kDisableEvent = 0x0D;

// Costs in cycles, as the BIOS's own routines take them.
inline constexpr uint32_t kDeliverPerEntry = 12, kDeliverBase = 36;
inline constexpr uint32_t kOpenPerEntry = 6, kOpenBase = 46, kOpenFullBase = 40;
inline constexpr uint32_t kCloseCost = 36;
inline constexpr uint32_t kHandleCallCost = 40;  // TestEvent, EnableEvent, DisableEvent

inline uint32_t entry_address(const BiosHleEvcbTable& table, uint32_t index) { return table.base + index * kEvcbEntryBytes; }
inline uint32_t handle_entry(const BiosHleEvcbTable& table, CPUState* cpu)
{
    return entry_address(table, cpu->gpr[kPsxRegA0] & kHandleIndexMask);
}

// Calls a handler as a nested guest call that returns to the image's event-delivery anchor.
void call_handler(CPUState* cpu, uint32_t handler, uint32_t anchor)
{
    // ra and the execution phase are both overwritten for the nested call, and the code that
    // called DeliverEvent still needs its own return address afterwards.
    const uint32_t saved_ra = cpu->gpr[kPsxRegRa];
    const int32_t saved_phase = g_exec_phase;
    cpu->gpr[kPsxRegRa] = anchor;
    g_exec_phase = kExecPhaseCompiledFromInterp;
    psx_dispatch_call(cpu, handler, anchor);
    g_exec_phase = saved_phase;
    cpu->gpr[kPsxRegRa] = saved_ra;
}

// Scans the whole table without stopping at a match, so one delivery can reach several entries;
// with 16 entries the returned cost is 12 * 16 + 36 = 228, however many match.
uint32_t deliver_event(CPUState* cpu, const BiosHleEvcbTable& table)
{
    // Class and spec are copied before the loop because a handler run inside it can change a0 and
    // a1.
    const uint32_t event_class = cpu->gpr[kPsxRegA0];
    const uint32_t spec = cpu->gpr[kPsxRegA1];
    const uint32_t anchor = psx_bios_image.deliver_event_ret;
    for (uint32_t i = 0; i < table.count; ++i) {
        const uint32_t e = entry_address(table, i);
        // The status must be exactly enabled: an entry already marked ready is passed over until
        // it is enabled again, while handler mode leaves the status alone, so the entry can fire
        // on the next delivery too.
        if (cpu->read_word(e + kEvcbStatus) != kStatusEnabled || cpu->read_word(e + kEvcbClass) != event_class ||
            cpu->read_word(e + kEvcbSpec) != spec)
            continue;
        const uint32_t mode = cpu->read_word(e + kEvcbMode);
        if (mode == kModeMarkReady) {
            cpu->write_word(e + kEvcbStatus, kStatusReady);
        } else if (mode == kModeCallHandler) {
            const uint32_t handler = cpu->read_word(e + kEvcbHandler);
            if (handler != 0 && anchor != 0)
                call_handler(cpu, handler, anchor);
        }
    }
    // Set after the loop, so a handler's own v0 does not become the result.
    cpu->gpr[kPsxRegV0] = 0;
    return kDeliverPerEntry * table.count + kDeliverBase;
}

// Takes the first free entry; the cost grows with the entries passed, so index 3 gives handle
// 0xF1000003 and 6 * 3 + 46 = 64 cycles.
uint32_t open_event(CPUState* cpu, const BiosHleEvcbTable& table)
{
    for (uint32_t i = 0; i < table.count; ++i) {
        const uint32_t e = entry_address(table, i);
        if (cpu->read_word(e + kEvcbStatus) != kStatusFree)
            continue;
        cpu->write_word(e + kEvcbClass, cpu->gpr[kPsxRegA0]);
        cpu->write_word(e + kEvcbSpec, cpu->gpr[kPsxRegA1]);
        cpu->write_word(e + kEvcbMode, cpu->gpr[kPsxRegA2]);
        cpu->write_word(e + kEvcbHandler, cpu->gpr[kPsxRegA3]);
        // A new entry starts disabled, so deliver_event skips it until EnableEvent.
        cpu->write_word(e + kEvcbStatus, kStatusDisabled);
        cpu->gpr[kPsxRegV0] = kHandleBase | i;
        return kOpenPerEntry * i + kOpenBase;
    }
    // No entry was free: a full table of 16 costs 6 * 16 + 40 = 136.
    cpu->gpr[kPsxRegV0] = kNoHandle;
    return kOpenPerEntry * table.count + kOpenFullBase;
}

// Frees the entry by its status alone; the other words stay, but deliver_event tests the status
// first and open_event overwrites them on reuse.
uint32_t close_event(CPUState* cpu, const BiosHleEvcbTable& table)
{
    cpu->write_word(handle_entry(table, cpu) + kEvcbStatus, kStatusFree);
    cpu->gpr[kPsxRegV0] = 1;
    return kCloseCost;
}

// Consumes the ready mark: the first test after a delivery returns 1 and enables the entry again,
// the next returns 0 unless another delivery came between.
uint32_t test_event(CPUState* cpu, const BiosHleEvcbTable& table)
{
    const uint32_t status = handle_entry(table, cpu) + kEvcbStatus;
    const bool ready = cpu->read_word(status) == kStatusReady;
    if (ready)
        cpu->write_word(status, kStatusEnabled);
    cpu->gpr[kPsxRegV0] = ready ? 1 : 0;
    return kHandleCallCost;
}

// EnableEvent and DisableEvent: a used entry takes the new status, a free one stays free.
uint32_t set_used_status(CPUState* cpu, const BiosHleEvcbTable& table, uint32_t new_status)
{
    const uint32_t status = handle_entry(table, cpu) + kEvcbStatus;
    // Enabling a ready entry turns 0x4000 into 0x2000, which drops the pending mark; v0 is 1 even
    // for a free entry.
    if (cpu->read_word(status) != kStatusFree)
        cpu->write_word(status, new_status);
    cpu->gpr[kPsxRegV0] = 1;
    return kHandleCallCost;
}

}  // namespace

bool bios_hle_evcb_table(CPUState* cpu, BiosHleEvcbTable* table)
{
    // Both fields are filled in even when the result is false. A size under 28 bytes divides to 0
    // entries and is refused, as is a count above 4096.
    table->base = cpu->read_word(kEvcbTableAddress);
    table->count = cpu->read_word(kEvcbTableBytes) / kEvcbEntryBytes;
    return table->base != 0 && table->count >= 1 && table->count <= kEvcbMaxEntries;
}

bool bios_hle_evcb_call(CPUState* cpu, const BiosHleEvcbTable& table, uint32_t fn, uint32_t* cost)
{
    // cost and v0 are written only for a served number; 0x0A, for instance, falls to default and
    // changes nothing, so the caller can still pass the call on.
    switch (fn) {
    case kDeliverEvent: *cost = deliver_event(cpu, table); return true;
    case kOpenEvent: *cost = open_event(cpu, table); return true;
    case kCloseEvent: *cost = close_event(cpu, table); return true;
    case kTestEvent: *cost = test_event(cpu, table); return true;
    case kEnableEvent: *cost = set_used_status(cpu, table, kStatusEnabled); return true;
    case kDisableEvent: *cost = set_used_status(cpu, table, kStatusDisabled); return true;
    default: return false;
    }
}
