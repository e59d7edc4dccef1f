// The drive's event trace and sector history. Only the debug server reads the trace, which every
// register access writes, so it records nothing until the server arms it.
#include "runtime/cdrom/cdrom_diag.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/env_switch.h"
#include "runtime/cdrom/cdrom_diag_internal.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/debug_rings.h"
#include "runtime/core/debug_words.h"

namespace {

// Keeps three rings: register events, sectors and commands. Each has a running number that counts
// every record since the last clear; reduced to the ring's size it picks the slot, so new records
// overwrite the oldest. Readers receive the live ring and that number, and work out order and age
// from them. Events are recorded only while the debug rings are armed, whereas sectors and
// commands are recorded as soon as their rings exist.
CdromTraceEntry* s_trace = nullptr;
uint32_t s_trace_seq = 0;
CdromSectorRecord* s_sectors = nullptr;
uint32_t s_sector_seq = 0;
CdromCommandRecord* s_commands = nullptr;
uint64_t s_command_seq = 0;
platform::EnvSwitch s_dma_trace_switch("PSX_CD_DMA_TRACE");
uint32_t s_masked_generation = 0;  // the interrupt set-up last traced as masked

// Reserved once and zero-filled: the pages cost nothing until recording touches them.
template <typename T>
T* reserve(uint32_t entries)
{
    // calloc runs no constructors, so only plain record types may live in a ring. If it fails the
    // pointer stays null and the recorders skip their work.
    static_assert(std::is_trivially_copyable_v<T>);
    return static_cast<T*>(std::calloc(entries, sizeof(T)));
}

void ensure_rings()
{
    // A ring that already exists is kept, so repeated initialisation neither leaks nor moves it;
    // only one that is null is reserved.
    if (s_trace == nullptr)
        s_trace = reserve<CdromTraceEntry>(kCdromTraceEntries);
    if (s_sectors == nullptr)
        s_sectors = reserve<CdromSectorRecord>(kCdromSectorHistoryEntries);
    if (s_commands == nullptr)
        s_commands = reserve<CdromCommandRecord>(kCdromCommandHistoryEntries);
}

}  // namespace

void cd_diag_init()
{
    // The rings must exist before they are cleared, and the 'N' event comes last so that the
    // clearing does not erase it.
    ensure_rings();
    cdrom_debug_clear_trace();
    cdrom_debug_clear_sector_history();
    cdrom_debug_clear_command_history();
    s_masked_generation = 0;
    cd_trace('N', 0, 0, 0);
}

void cd_trace_masked()
{
    const CdromRegs& c = g_cd;
    // A masked interrupt can be seen again and again while it stands. Tracing each generation once
    // keeps it from flooding the ring; kind 0 means there is no interrupt to report.
    if ((c.irq_flag & kIrqKindMask) == 0 || c.irq_generation == s_masked_generation)
        return;
    s_masked_generation = c.irq_generation;
    cd_trace('f', c.irq_flag, c.irq_generation, 1);
}

void cd_trace(char kind, uint32_t address, uint32_t value, uint8_t width)
{
    if (s_trace == nullptr || !debug_rings_armed())
        return;
    const CdromRegs& c = g_cd;
    const CdromReadState& r = g_cd_read;
    const CdromSlot& slot = r.ring[r.ring_read];
    // The mask works as a remainder only while the entry count is a power of two. In a ring of
    // 1,024, record 1,030 would land in slot 6.
    CdromTraceEntry& e = s_trace[s_trace_seq & (kCdromTraceEntries - 1)];
    e.seq = s_trace_seq++;
    e.kind = uint8_t(kind);
    e.width = width;
    e.index_reg = c.index_reg;
    e.request_reg = c.request_reg;
    e.irq_enable = c.irq_enable;
    e.irq_flag = c.irq_flag;
    e.mode_reg = c.mode_reg;
    e.stat_reg = c.stat_reg;
    e.address = address;
    e.value = value;
    e.param_count = uint8_t(c.param_count);
    e.response_read = uint8_t(c.response_read);
    e.response_count = uint8_t(c.response_count);
    e.slot_unread = cd_slot_has_unread(slot) ? 1 : 0;
    e.slot_size = uint16_t(slot.size);
    e.slot_pos = uint16_t(slot.pos);
    e.pending_cmd = c.pending.cmd;
    e.pending_armed = uint8_t(c.pending.active);
    const uint64_t now = cd_now();
    // Cycles left until the second response: due at 5,000 with the clock at 4,200 gives 800. It is
    // 0 when none is armed or it is already due, and the cap is applied before narrowing to 32
    // bits.
    e.pending_remaining = c.pending.active != 0 && c.pending.due > now
                              ? int32_t(std::min<uint64_t>(c.pending.due - now, kCdMaxCyclesToIrq))
                              : 0;
    e.read_delay = r.read_delay;
    e.reading = uint8_t(r.reading);
    e.read_cmd = r.read_cmd;
    e.func_addr = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.host_frame = uint32_t(debug_frame_count());
    e.i_stat = i_stat;
}

bool cd_dma_trace_on() { return s_dma_trace_switch.on_nonempty(); }

void cd_note_sector(int32_t lba, const uint8_t* raw, const uint8_t* user, int have_raw, uint8_t header_mode,
                    int delivered, int xa_played)
{
    // An upper-case 'S' marks a sector delivered as data, a lower-case one a sector that was not.
    // This goes to the event ring even if the sector ring could not be reserved.
    cd_trace(delivered != 0 ? 'S' : 's', uint32_t(lba), platform_subheader(raw), 0);
    if (s_sectors == nullptr)
        return;
    CdromSectorRecord& e = s_sectors[s_sector_seq & (kCdromSectorHistoryEntries - 1)];
    e.seq = s_sector_seq++;
    e.lba = lba;
    // A sector that was not delivered is recorded with size 0, so the drive's last delivered size
    // is not mistaken for its own.
    e.size = delivered != 0 ? uint32_t(g_cd_read.last_sector_size) : 0;
    e.host_frame = uint32_t(debug_frame_count());
    e.mode_reg = g_cd.mode_reg;
    e.have_raw = uint8_t(have_raw);
    e.header_mode = header_mode;
    // The subheader is taken from raw whatever have_raw says, so raw must always point to readable
    // sector bytes. have_raw only decides which buffer the sample below comes from.
    e.xa_file = raw[kSectorSubheaderFile];
    e.xa_channel = raw[kSectorSubheaderChannel];
    e.xa_submode = raw[kSectorSubheaderSubmode];
    e.xa_coding = raw[kSectorSubheaderCoding];
    e.delivered = uint8_t(delivered);
    e.xa_played = uint8_t(xa_played);
    e.sample_length = kCdromSectorSample;
    std::memcpy(e.sample, have_raw != 0 ? raw : user, kCdromSectorSample);
}

// The result is the number of events since the last clear and may exceed the ring's size. The
// newest entry is at that number less one, reduced to the ring. The ring pointer is null until
// initialisation has reserved it.
uint32_t cdrom_debug_get_trace(const CdromTraceEntry** ring)
{
    if (ring != nullptr)
        *ring = s_trace;
    return s_trace_seq;
}

void cdrom_debug_clear_trace()
{
    // Only entries ever written are zeroed, so untouched pages stay unmapped.
    if (s_trace != nullptr)
        std::memset(s_trace, 0, sizeof(CdromTraceEntry) * std::min(s_trace_seq, kCdromTraceEntries));
    s_trace_seq = 0;
}

uint32_t cdrom_debug_get_sector_history(const CdromSectorRecord** ring)
{
    if (ring != nullptr)
        *ring = s_sectors;
    return s_sector_seq;
}

void cdrom_debug_clear_sector_history()
{
    if (s_sectors != nullptr)
        std::memset(s_sectors, 0, sizeof(CdromSectorRecord) * std::min(s_sector_seq, kCdromSectorHistoryEntries));
    s_sector_seq = 0;
}

size_t cdrom_debug_copy_last_sector(size_t offset, size_t length, uint8_t* destination, CdromLastSectorInfo* info)
{
    const CdromReadState& r = g_cd_read;
    // The description is filled in even when no bytes can be copied, so a caller may pass a null
    // destination to ask for it alone.
    if (info != nullptr) {
        const CdromSlot& slot = r.ring[r.ring_read];
        *info = {slot.pos, cd_slot_has_unread(slot) ? 1 : 0, slot.size, r.last_sector_lba, r.last_sector_size,
                 r.last_sector_frame, r.last_sector_mode, r.last_sector_have_raw};
    }
    const size_t size = std::min<size_t>(r.last_sector_size, kWholeSectorSize);
    if (destination == nullptr || offset >= size)
        return 0;
    // A request reaching past the end is shortened: 100 bytes from offset 2,000 of a 2,048-byte
    // sector give 48. An offset at or past the end was already answered with 0, so the subtraction
    // cannot wrap.
    const size_t n = std::min(length, size - offset);
    std::memcpy(destination, r.last_sector_buffer + offset, n);
    return n;
}

void cd_note_command(char kind, uint8_t cmd, const uint8_t* params, int32_t count)
{
    if (s_commands == nullptr)
        return;
    const CdromRegs& c = g_cd;
    const CdromReadState& r = g_cd_read;
    // The plain remainder works for any ring size, unlike the masks used by the other two rings.
    CdromCommandRecord& e = s_commands[s_command_seq % kCdromCommandHistoryEntries];
    // The slot is wiped first, so parameter bytes beyond the count read as zero and not as
    // leftovers of an older command.
    e = CdromCommandRecord{};
    e.seq = s_command_seq++;
    e.cycle = cd_now();
    e.frame = uint32_t(debug_frame_count());
    e.kind = uint8_t(kind);
    e.cmd = cmd;
    // Parameters beyond what the record can hold are cut off, and the stored count is the cut one.
    e.param_count = uint8_t(std::clamp(count, 0, int32_t(sizeof e.params)));
    std::memcpy(e.params, params, e.param_count);
    e.stat = c.stat_reg;
    e.request = c.request_reg;
    e.irq_enable = c.irq_enable;
    e.irq_flag = c.irq_flag;
    e.mode = c.mode_reg;
    e.seek_msf[0] = c.seek_min;
    e.seek_msf[1] = c.seek_sec;
    e.seek_msf[2] = c.seek_sect;
    e.read_msf[0] = uint8_t(r.read_min);
    e.read_msf[1] = uint8_t(r.read_sec);
    e.read_msf[2] = uint8_t(r.read_sect);
    e.read_cmd = r.read_cmd;
    e.reading = uint8_t(r.reading != 0);
    e.pending_cmd = c.pending.cmd;
    e.pending = uint8_t(c.pending.active != 0);
    e.queued_cmd = c.queued_cmd.cmd;
    e.queued = uint8_t(c.queued_cmd.active != 0);
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
    e.i_stat = i_stat;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** ring)
{
    if (ring != nullptr)
        *ring = s_commands;
    return s_command_seq;
}

void cdrom_debug_clear_command_history()
{
    // The whole ring is zeroed here, however few commands were recorded; the other two clears stop
    // at the entries written.
    if (s_commands != nullptr)
        std::memset(s_commands, 0, sizeof(CdromCommandRecord) * kCdromCommandHistoryEntries);
    s_command_seq = 0;
}
