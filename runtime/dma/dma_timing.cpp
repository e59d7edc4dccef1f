// Guest time for the asynchronous channels: dma_advance moves the MDEC and CD-ROM words the elapsed
// cycles pay for and expires the delayed completions; the deadline queries tell the scheduler when
// the DMA next needs service and when it can next raise interrupt 3. Cycles that pass while a
// channel cannot move are not credited to it.
#include <algorithm>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/bus_dma.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/dma/dma_diag_internal.h"
#include "runtime/dma/dma_state.h"
#include "runtime/dma/dma_timing.h"
#include "runtime/dma/dma_transfer.h"
#include "runtime/mdec/mdec.h"

namespace {

// Cycles a word costs: MDEC in 1, MDEC out 14, CD-ROM 1.
inline constexpr uint32_t kMdecInCycles = 1;
inline constexpr uint32_t kMdecOutCycles = 14;
// A saturated credit's budget in words.
inline constexpr uint32_t kSaturated = 0xFFFFFFFFu;
// Rounded down to 306,783,378 words, so that the budget times 14 still fits in the 32-bit credit
// it is subtracted from.
inline constexpr uint32_t kMdecOutSaturatedBudget = kSaturated / kMdecOutCycles;
// CD-ROM loads into the top of RAM are not captured.
inline constexpr uint32_t kCaptureHighestStart = 0x1BFFFF;

// The defaults are empty functions, which lets the transfer code call the hooks without testing
// for null.
DmaCaptureHooks s_capture = {.before_dma = [](uint32_t, uint32_t) {},
                             .on_dma = [](uint32_t, uint32_t, const uint8_t*) {}};

// Whether the direction bit suits the channel: MDEC in from RAM, MDEC out and CD-ROM to RAM.
bool direction_fits(int ch, uint32_t chcr)
{
    const bool from_ram = (chcr & kChcrFromRam) != 0;
    return ch == DMA_CH_MDEC_IN ? from_ram : !from_ram;
}

bool started_and_enabled(int ch) { return (g_dma.channels[ch].chcr & kChcrBusy) != 0 && dma_channel_enabled(ch); }

bool mdec_ready(int ch) { return ch == DMA_CH_MDEC_IN ? mdec_dma_write_ready() != 0 : mdec_dma_read_ready() != 0; }

void finish_mdec(int ch, uint32_t address)
{
    // Read first, because cancel_async_transfer clears the record.
    const uint32_t total = g_dma.mdec_async[ch].total_words;
    if (ch == DMA_CH_MDEC_IN)
        mdec_debug_dma_in_end(address, total);
    else
        mdec_debug_dma_out_end(address, total);
    // Cancelling also disarms a delayed completion of this channel, so only the completion on the
    // next line takes place.
    cancel_async_transfer(ch);
    complete_transfer(ch);
}

// MDEC input with a plus-4 step: whole runs of RAM go to the decoder in one call.
uint32_t feed_mdec_bulk(DmaAsyncTransfer& r, uint32_t& a, uint32_t budget)
{
    uint32_t moved = 0;
    if (r.remaining_words == 0)
        return 0;
    uint8_t* ram = memory_get_ram_ptr();
    while (mdec_dma_write_ready()) {
        // The run also stops at the end of RAM, because the decoder reads straight from host
        // memory. From address 0x1FFFF8 at most 2 words go in one call, then the address wraps to
        // 0 and the loop carries on.
        const uint32_t n = std::min({budget, r.remaining_words, (kDmaRamBytes - a) / kDmaWordBytes});
        const uint32_t k = mdec_dma_write_words(ram + a, n);
        // The decoder may take fewer words than offered. Leaving when it takes none prevents an
        // endless loop while it still reports ready.
        if (k == 0)
            break;
        a = (a + kDmaWordBytes * k) & kDmaAddrMask;
        budget -= k;
        r.remaining_words -= k;
        moved += k;
        if (r.remaining_words == 0 || budget == 0)
            break;
    }
    return moved;
}

// MDEC input with a minus-4 step: one bus read per word.
uint32_t feed_mdec_words(DmaAsyncTransfer& r, uint32_t& a, uint32_t budget)
{
    uint32_t moved = 0;
    if (r.remaining_words == 0 || budget == 0)
        return 0;
    while (mdec_dma_write_ready()) {
        const uint32_t word = psx_read_word(a);
        a = dma_next_addr(a, -4);
        mdec_dma_write_word(word);
        --r.remaining_words;
        ++moved;
        if (r.remaining_words == 0 || moved == budget)
            break;
    }
    return moved;
}

// MDEC output into RAM through the bus, attributed to channel 1.
uint32_t drain_mdec(DmaAsyncTransfer& r, uint32_t& a, uint32_t budget, int32_t step)
{
    const DmaChannelRegs& c = g_dma.channels[DMA_CH_MDEC_OUT];
    ++g_dma_exec_depth;
    g_dma_cur_ch = DMA_CH_MDEC_OUT;
    g_dma_cur_bcr = c.bcr;
    // The guest has moved on since it started the channel, so the writes are attributed to the PC
    // saved at the start.
    g_dma_initiator_pc = s_dma_ch_initiator_pc[DMA_CH_MDEC_OUT];
    uint32_t moved = 0;
    if (r.remaining_words != 0 && budget != 0) {
        while (mdec_dma_read_ready()) {
            // Published before the write, so that the bus sees the address of the word being
            // stored.
            g_dma_cur_madr = a;
            ++moved;
            psx_write_word(a, mdec_dma_read_word());
            a = dma_next_addr(a, step);
            --r.remaining_words;
            if (moved == budget || r.remaining_words == 0)
                break;
        }
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = -1;
    return moved;
}

// Turns elapsed cycles into a word budget, moves what the decoder accepts and keeps the rest as
// credit. For MDEC out, 30 cycles of credit pay for 2 words (28 cycles) and leave 2 for the next
// call.
void advance_mdec_channel(int ch, uint32_t cycles)
{
    DmaChannelRegs& c = g_dma.channels[ch];
    DmaAsyncTransfer& r = g_dma.mdec_async[ch];
    if (!started_and_enabled(ch))
        return;
    const int32_t step = dma_step(c.chcr);
    // A transfer in the wrong direction moves no data: it ends at once at its current address and
    // still completes like a normal one.
    if (!direction_fits(ch, c.chcr)) {
        finish_mdec(ch, c.madr & kDmaAddrMask);
        return;
    }
    // Must come before the credit is added, or time spent waiting for the decoder would later be
    // paid out as a burst.
    if (!mdec_ready(ch))
        return;
    const uint32_t cost = ch == DMA_CH_MDEC_IN ? kMdecInCycles : kMdecOutCycles;
    uint32_t budget;
    // Compares against the room left instead of adding first, since the sum could wrap. A credit
    // of 0xFFFFFFF0 plus 0x20 cycles saturates here.
    if (r.cycles_accum > kSaturated - cycles) {
        r.cycles_accum = kSaturated;
        budget = ch == DMA_CH_MDEC_IN ? kSaturated : kMdecOutSaturatedBudget;
    } else {
        r.cycles_accum += cycles;
        // Less than one word's cost: the credit stays in the record and builds up over further
        // calls.
        if (r.cycles_accum < cost)
            return;
        budget = r.cycles_accum / cost;
    }
    uint32_t a = c.madr & kDmaAddrMask;
    uint32_t moved;
    if (ch == DMA_CH_MDEC_OUT)
        moved = drain_mdec(r, a, budget, step);
    else if (step > 0)
        moved = feed_mdec_bulk(r, a, budget);
    else
        moved = feed_mdec_words(r, a, budget);
    if (moved == 0)
        return;
    // The words moved never exceed the budget, so this cannot go below zero.
    r.cycles_accum -= moved * cost;
    // MADR holds the progress between calls, and the next step resumes from it.
    c.madr = a;
    if (r.remaining_words == 0)
        finish_mdec(ch, a);
}

bool cdrom_serviceable()
{
    const uint32_t chcr = g_dma.channels[DMA_CH_CDROM].chcr;
    return g_dma.cdrom_async.active && (chcr & kChcrBusy) != 0 && (chcr & kChcrFromRam) == 0 &&
           dma_channel_enabled(DMA_CH_CDROM);
}

// Clips the length in bytes at the end of RAM, although the transfer itself wraps. From 0x1BF000,
// 0x20000 words would be 0x80000 bytes but only 0x41000 are reported. The start must lie inside
// RAM or the subtraction wraps.
uint32_t capture_length(uint32_t start, uint32_t words)
{
    return std::min(kDmaRamBytes - start, words * kDmaWordBytes);
}

// A finished CD-ROM load: closes its history entry, logs it and hands it to the overlay capture.
void finish_cdrom(const DmaChannelRegs& c, DmaAsyncTransfer& r, uint32_t a)
{
    // The history may have been cleared in mid-transfer, in which case there is no entry to close.
    if (cdrom_dma_history_is_open())
        cdrom_dma_history_close(a, 1);
    // The log and the hook describe a range going up from start_addr, which a backward transfer
    // does not fill.
    if (r.total_words * kDmaWordBytes != 0 && (c.chcr & kChcrStepBack) == 0 && r.start_addr <= kCaptureHighestStart) {
        const uint32_t length = capture_length(r.start_addr, r.total_words);
        const int32_t lba = cdrom_get_setloc_lba();
        // A negative LBA keeps the load out of the log, but the capture hook is still called.
        if (lba >= 0)
            cd_dma_log_append(lba, r.start_addr, length);
        s_capture.on_dma(r.start_addr, length, memory_get_ram_ptr() + r.start_addr);
    }
    // Cleared only now, because the steps above read the total and the start address from the
    // record.
    dma_clear_async(r);
    g_dma.delayed_complete[DMA_CH_CDROM] = {};
    complete_transfer(DMA_CH_CDROM);
}

void advance_cdrom_channel(uint32_t cycles)
{
    DmaChannelRegs& c = g_dma.channels[DMA_CH_CDROM];
    DmaAsyncTransfer& r = g_dma.cdrom_async;
    if (!cdrom_serviceable() || !cdrom_dma_ready())
        return;
    const int32_t step = dma_step(c.chcr);
    // A word costs one cycle, so the saturating credit is itself the word budget.
    r.cycles_accum = r.cycles_accum > kSaturated - cycles ? kSaturated : r.cycles_accum + cycles;
    const uint32_t budget = r.cycles_accum;
    uint32_t a = c.madr & kDmaAddrMask;
    // The early returns below leave this set; dma_advance resets it to -1 after all channels have
    // run.
    g_dma_cur_ch = DMA_CH_CDROM;
    g_dma_cur_bcr = c.bcr;
    g_dma_initiator_pc = s_dma_ch_initiator_pc[DMA_CH_CDROM];
    // Remaining equal to total means no word has moved yet, so the hook can still see the RAM
    // contents about to be overwritten.
    if (r.remaining_words == r.total_words && a <= kCaptureHighestStart && budget > 0)
        s_capture.before_dma(a, capture_length(a, r.total_words));
    if (r.remaining_words == 0 || budget == 0)
        return;
    const bool history = cdrom_dma_history_is_open();
    uint32_t moved = 0;
    while (cdrom_dma_ready()) {
        const uint32_t word = cdrom_dma_read();
        g_dma_cur_madr = a;
        psx_write_word(a, word);
        if (history)
            cdrom_dma_history_note_word(word);
        // Uses the address just written, so it must come before the step to the next one.
        dirty_ram_mark_executable_range(a, kDmaWordBytes);
        a = dma_next_addr(a, step);
        ++moved;
        --r.remaining_words;
        if (r.remaining_words == 0 || moved == budget)
            break;
    }
    if (moved == 0)
        return;
    // If the drive runs dry before the budget is spent, the unspent credit stays for the next
    // step.
    r.cycles_accum -= moved;
    c.madr = a;
    if (r.remaining_words == 0)
        finish_cdrom(c, r, a);
}

bool async_pending(const DmaAsyncTransfer& r) { return r.active && r.remaining_words > 0; }

// Cycles until a pending asynchronous record could finish, counting one cycle per word (never later
// than the real completion).
uint32_t async_estimate(const DmaAsyncTransfer& r)
{
    // The test keeps the subtraction from wrapping. With 100 words left and 30 cycles of credit
    // the answer is 70; MDEC out really needs 14 cycles a word, so its end comes later than that.
    return r.cycles_accum >= r.remaining_words ? 0 : r.remaining_words - r.cycles_accum;
}

// The same two enables that complete_transfer requires before it sets a flag.
bool dicr_delivers(int ch)
{
    return (g_dma.dicr & kDicrMasterEnable) != 0 && (g_dma.dicr & (1u << (kDicrEnableShift + ch))) != 0;
}

// Takes the nearest of the pending asynchronous transfers and armed completions. It does not ask
// whether a device is ready or a channel enabled, so the answer is an earliest bound, not a
// promise.
uint32_t completion_irq_distance(uint32_t i_mask, bool deliverable_only)
{
    if ((i_mask & (1u << PSX_IRQ_DMA)) == 0)
        return kDmaNoEvent;
    uint32_t result = kDmaNoEvent;
    for (int ch : {DMA_CH_MDEC_IN, DMA_CH_MDEC_OUT, DMA_CH_CDROM}) {
        const DmaAsyncTransfer& r = *dma_async_record(ch);
        if (async_pending(r) && (!deliverable_only || dicr_delivers(ch)))
            result = std::min(result, async_estimate(r));
    }
    for (int ch = 0; ch < kDmaChannelCount; ++ch) {
        const DmaDelayedCompletion& d = g_dma.delayed_complete[ch];
        if (d.armed && (!deliverable_only || dicr_delivers(ch)))
            result = std::min(result, d.cycles_left);
    }
    return result;
}

}  // namespace

void dma_advance(uint32_t cycles)
{
    // With no time elapsed nothing expires, not even a completion armed with 0 cycles; that one
    // fires on the next nonzero advance.
    if (cycles == 0)
        return;
    ++g_dma_exec_depth;
    if (g_dma.mdec_async[DMA_CH_MDEC_IN].active)
        advance_mdec_channel(DMA_CH_MDEC_IN, cycles);
    if (g_dma.mdec_async[DMA_CH_MDEC_OUT].active)
        advance_mdec_channel(DMA_CH_MDEC_OUT, cycles);
    advance_cdrom_channel(cycles);
    for (int ch = 0; ch < kDmaChannelCount; ++ch) {
        DmaDelayedCompletion& d = g_dma.delayed_complete[ch];
        if (!d.armed)
            continue;
        // With 100 cycles left, an advance of 60 leaves 40, and a further 40 completes the
        // channel. Cycles beyond the deadline are dropped.
        if (cycles >= d.cycles_left) {
            // Disarmed before completing, so the completion fires once.
            d = {};
            complete_transfer(ch);
        } else {
            d.cycles_left -= cycles;
        }
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = -1;
}

uint32_t dma_cycles_to_internal_event()
{
    uint32_t result = kDmaNoEvent;
    for (int ch = DMA_CH_MDEC_IN; ch <= DMA_CH_MDEC_OUT; ++ch) {
        const DmaAsyncTransfer& r = g_dma.mdec_async[ch];
        if (!async_pending(r) || !started_and_enabled(ch))
            continue;
        // The next advance ends such a transfer whatever its length, so service is due after a
        // single cycle.
        if (!direction_fits(ch, g_dma.channels[ch].chcr))
            return 1;
        if (ch == DMA_CH_MDEC_IN && mdec_dma_write_ready())
            result = std::min(result, kMdecInCycles);
        // With 10 cycles of credit the next word is 4 cycles away. A full word's credit still
        // answers 1, as an advance of 0 does nothing.
        if (ch == DMA_CH_MDEC_OUT && mdec_dma_read_ready())
            result = std::min(result, r.cycles_accum >= kMdecOutCycles ? 1 : kMdecOutCycles - r.cycles_accum);
    }
    const DmaAsyncTransfer& cd = g_dma.cdrom_async;
    const uint32_t cd_chcr = g_dma.channels[DMA_CH_CDROM].chcr;
    if (async_pending(cd) && (cd_chcr & kChcrBusy) != 0 && dma_channel_enabled(DMA_CH_CDROM)) {
        if (cd_chcr & kChcrFromRam)
            return 1;
        if (result > 1 && cdrom_dma_ready())
            result = 1;
    }
    for (const DmaDelayedCompletion& d : g_dma.delayed_complete)
        if (d.armed)
            result = std::min(result, d.cycles_left);
    return result;
}

bool dma_internal_event_steady()
{
    return !async_pending(g_dma.mdec_async[DMA_CH_MDEC_IN]) && !async_pending(g_dma.mdec_async[DMA_CH_MDEC_OUT]) &&
           !async_pending(g_dma.cdrom_async);
}

// Tests active rather than words pending: an active record with no words left is still visited by
// dma_advance and can gather credit.
bool dma_advance_adds_up()
{
    return !g_dma.mdec_async[DMA_CH_MDEC_IN].active && !g_dma.mdec_async[DMA_CH_MDEC_OUT].active &&
           !g_dma.cdrom_async.active;
}

uint32_t dma_cycles_to_irq(uint32_t i_mask) { return completion_irq_distance(i_mask, false); }
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask) { return completion_irq_distance(i_mask, true); }

int dma_cdrom_transfer_active() { return cdrom_serviceable() ? 1 : 0; }

// Replaces both hooks together. They are called without a null check, so each must point to a
// function.
void dma_set_capture_hooks(const DmaCaptureHooks& hooks) { s_capture = hooks; }
