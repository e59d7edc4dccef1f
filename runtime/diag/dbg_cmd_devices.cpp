// Debug commands that give one-shot snapshots of the machine's timing and device state: the
// interrupt controller with the CPU's status register, the root counters, the cycles to each
// device's next interrupt, the vblank counters, DMA, the MDEC, the active BIOS image and the
// savestate machinery. They change nothing.
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/dma/dma.h"
#include "runtime/dma/dma_diag.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/mdec/mdec.h"
#include "runtime/savestate/savestate.h"
#include "runtime/sio/sio.h"
#include "runtime/timers/timers.h"

namespace {

// Each handler ignores its request, reads the current state through globals or getters and writes
// it out as one reply. Where a getter fills a structure or a set of arrays, the copy is taken in a
// single call before any formatting. Nothing is kept between calls, so the handlers can be used in
// any order.
inline constexpr uint32_t kSrIec = 1u << 0;
// The interrupt controller of the PlayStation reaches the CPU on this one line, so a clear bit
// holds back all of its sources.
inline constexpr uint32_t kSrIm2 = 1u << 10;
inline constexpr uint32_t kSrBev = 1u << 22;
// Tested before each channel, so the reply may pass it by one channel's object.
inline constexpr size_t kDmaStateLimit = 1856;
inline constexpr size_t kSavestateJson = 256;

void handle_irq_state(int id, const char*)
{
    // Without a CPU the register reads as 0, and the three flags taken from it are then 0 as well.
    const uint32_t sr = debug_cpu_ptr != nullptr ? debug_cpu_ptr->cop0[kPsxCop0Sr] : 0;
    // With i_stat 0x5 and i_mask 0x4, pending is 0x4. The CPU takes such an interrupt only while
    // IEc and IM2 are both 1; a status register of 0x40000401 gives IEc 1, IM2 1 and BEV 0.
    DbgReply(id)
        .hex("i_stat", i_stat)
        .hex("i_mask", i_mask)
        .hex("pending", i_stat & i_mask)
        .hex("cop0_sr", sr)
        .num("IEc", (sr & kSrIec) ? 1 : 0)
        .num("IM2", (sr & kSrIm2) ? 1 : 0)
        .num("BEV", (sr & kSrBev) ? 1 : 0)
        .hex("dpcr", dma_get_dpcr())
        .hex("dicr", dma_get_dicr());
}

void handle_timers_state(int id, const char*)
{
    uint16_t counts[kTimerCount], targets[kTimerCount];
    uint32_t modes[kTimerCount], toggles[kTimerCount], fractions[kTimerCount];
    // The order of the arguments matters: modes, toggles and fractions have the same type, as do
    // counts and targets, so a swap would compile and only mislabel the output.
    timers_get_snapshot(counts, modes, targets, toggles, fractions);
    DbgReply r(id);
    r.begin_list("timers");
    for (int ch = 0; ch < kTimerCount; ++ch)
        r.begin_object()
            .num("ch", ch)
            .unum("counter", counts[ch])
            .hex("mode", modes[ch], 4)
            .unum("target", targets[ch])
            .unum("irq_line", toggles[ch])
            .unum("frac", fractions[ch])
            .end();
}

// The device figures are each asked for with the current i_mask. Set beside cycles_to_next_event,
// they help to tell which device the next event belongs to.
void handle_cycles_to_next_event(int id, const char*)
{
    DbgReply(id)
        .hex("i_stat", i_stat)
        .hex("i_mask", i_mask)
        .unum("cycles_to_next_event", cycles_to_next_event())
        .unum("timers", timers_cycles_to_irq(i_mask))
        .unum("cdrom", cdrom_cycles_to_irq(i_mask))
        .unum("dma", dma_cycles_to_irq(i_mask))
        .unum("sio", sio_cycles_to_irq(i_mask));
}

void handle_vblank_rate(int id, const char*)
{
    // The two doff bounds are written as signed numbers, the counts as unsigned.
    DbgReply(id)
        .unum("cycle_paced_raise", g_vblank_raise_count)
        .unum("delivered", g_vblank_deliver_count)
        .unum("pollhack_raise", g_pollhack_vblank_count)
        .num("doff_min", g_doff_min_last)
        .num("doff_max", g_doff_max_last)
        .unum("doff_cnt", g_doff_cnt_last);
}

void handle_dma_state(int id, const char*)
{
    DmaDebugState s{};
    dma_debug_get_state(&s);
    DbgReply r(id);
    r.hex("dpcr", s.dpcr).hex("dicr", s.dicr).begin_list("channels");
    for (int ch = 0; ch < kDmaChannelCount && r.size() < kDmaStateLimit; ++ch) {
        const DmaChannelDebug& c = s.channels[ch];
        r.begin_object()
            .num("ch", ch)
            .hex("madr", c.madr)
            .hex("bcr", c.bcr)
            .hex("chcr", c.chcr)
            .unum("active", c.active)
            .unum("remaining_words", c.remaining_words)
            .unum("cycles_accum", c.cycles_accum)
            .end();
    }
}

// The last member, trace_total, is the same total that mdec_trace works with. A client can note
// it, let the guest run, and then pass it as seq_lo to list the events logged since, as far as the
// ring still holds them.
void handle_mdec_state(int id, const char*)
{
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    DbgReply(id)
        .hex("command", s.command)
        .unum("expected_halfwords", s.expected_halfwords)
        .unum("input_count", s.input_count)
        .unum("output_size", s.output_size)
        .unum("output_pos", s.output_pos)
        .unum("output_depth", s.output_depth)
        .unum("output_signed", s.output_signed)
        .unum("output_bit15", s.output_bit15)
        .unum("busy", s.busy)
        .unum("input_full", s.input_full)
        .unum("enable_dma_in", s.enable_dma_in)
        .unum("enable_dma_out", s.enable_dma_out)
        .hex("last_status", s.last_status)
        .unum("decode_macroblocks", s.decode_macroblocks)
        .unum("decode_blocks", s.decode_blocks)
        .unum("decode_stop_reason", s.decode_stop_reason)
        .unum("decode_input_pos", s.decode_input_pos)
        .unum("decode_input_end", s.decode_input_end)
        .unum("dma_in_words", s.dma_in_words)
        .unum("dma_out_words", s.dma_out_words)
        .unum("dma_read_underflows", s.dma_read_underflows)
        .unum("trace_total", mdec_debug_get_event_total());
}

void handle_bios_info(int id, const char*)
{
    const PsxBiosImage& b = psx_bios_image;
    // Read once, so that the sum printed and the sum compared are the same value. Only the word
    // sums decide match; the SHA-256 and CRC-32 are reported from the image's description without
    // being checked against memory.
    const uint32_t loaded = memory_get_bios_checksum();
    DbgReply(id)
        .str("image_id", b.image_id != nullptr ? b.image_id : "")
        .str("sha256", b.sha256 != nullptr ? b.sha256 : "")
        .fmt("crc32", "%08X", b.crc32)
        .unum("size", b.size)
        .num("bundled", b.bundled)
        .fmt("kbless_ram_lo", "0x%X", b.kbless_ram_lo)
        .fmt("kbless_ram_hi", "0x%X", b.kbless_ram_hi)
        .fmt("kbless_rom_off", "0x%X", b.kbless_rom_off)
        .fmt("shell_entry_phys", "0x%X", b.shell_entry_phys)
        .fmt("deliver_event_ret", "0x%X", b.deliver_event_ret)
        .fmt("image_wordsum", "%08X", b.image_wordsum)
        .fmt("loaded_wordsum", "%08X", loaded)
        .num("match", loaded == b.image_wordsum ? 1 : 0);
}

// The savestate code writes its own JSON members, which are added to the reply as text. They must
// therefore come without enclosing braces and fit in 256 bytes with the terminator. The buffer
// starts as an empty string in case nothing is written.
void handle_savestate_status(int id, const char*)
{
    char members[kSavestateJson] = "";
    savestate_status_json(members, sizeof members);
    DbgReply(id).members(members);
}

}  // namespace

// The null pair ends the table, so additions go before it.
const DbgCommand kDbgDeviceCommands[] = {
    {"irq_state", handle_irq_state},
    {"timers_state", handle_timers_state},
    {"cycles_to_next_event", handle_cycles_to_next_event},
    {"vblank_rate", handle_vblank_rate},
    {"dma_state", handle_dma_state},
    {"mdec_state", handle_mdec_state},
    {"bios_info", handle_bios_info},
    {"savestate_status", handle_savestate_status},
    {nullptr, nullptr},
};
