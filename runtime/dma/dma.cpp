/*
 * Serves guest loads and stores of the DMA registers and starts or stops channels from them.
 * Stores of all widths meet in dma_write_masked, which merges the lane into g_dma; a store that
 * covers the CHCR busy bit then goes to chcr_stored, which either cancels or lets try_execute
 * count the words and hand them to dma_run_channel. DICR takes its own path, as its flags clear by
 * writing 1 and a store may raise the interrupt. dma_init hooks these functions to the bus and to
 * device servicing.
 */
#include "runtime/core/fatal_halt.h"
#include "runtime/dma/dma.h"

#include <cstdio>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/bus_devices.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/device_events.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/event_ring.h"
#include "runtime/dma/dma_channels.h"
#include "runtime/dma/dma_diag.h"
#include "runtime/dma/dma_diag_internal.h"
#include "runtime/dma/dma_state.h"
#include "runtime/dma/dma_transfer.h"

namespace {

inline constexpr size_t kHaltMessageBytes = 160;

// A register offset other than MADR's or BCR's selects CHCR, so callers must turn away the unused
// slot first.
uint32_t* channel_register(int ch, uint32_t reg)
{
    DmaChannelRegs& c = g_dma.channels[ch];
    return reg == kDmaOffMadr ? &c.madr : reg == kDmaOffBcr ? &c.bcr : &c.chcr;
}

// The DICR write rule: writable bits from the written value, flags written as 1 cleared, and
// interrupt 3 when the master flag rises.
void write_dicr(uint32_t written, uint32_t mask)
{
    const uint32_t old = g_dma.dicr;
    const uint32_t i_stat_before = i_stat;
    const uint32_t take = mask & kDicrWritable;
    uint32_t next = (old & ~take) | (written & take);
    // The written value comes in already masked, so a byte store clears no flags outside its lane.
    // Writing 0x04 to the top byte clears channel 2's flag and leaves the others pending.
    next &= ~(written & kDicrFlags);
    g_dma.dicr = next;
    // Compares before and after: a store that acknowledges one flag while another keeps the master
    // flag up raises nothing new.
    if (!dma_master_flag(old) && dma_master_flag(next))
        psx_irq_raise(PSX_IRQ_DMA, dma_dicr_flag_bits(next));
    dma_trace_dicr_write(written, mask, old, i_stat_before);
}

void halt_insane_length(int ch, uint64_t words)
{
    const DmaChannelRegs& c = g_dma.channels[ch];
    char message[kHaltMessageBytes];
    std::snprintf(message, sizeof message,
                  "DMA ch%d insane transfer length 0x%llX words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", ch,
                  static_cast<unsigned long long>(words), c.madr, c.bcr, c.chcr);
    psx_fatal_halt(message);
}

// The words a start of channel ch moves: BCR low (0 as 65,536) times BCR high (0 as 1) in block
// mode, BCR low alone otherwise; a GPU block transfer counts exactly low x high; a CD-ROM transfer
// with BCR low 0 asks the drive for the sector's words; the ordering-table clear counts BCR low.
uint64_t dma_transfer_words(int ch)
{
    const DmaChannelRegs& c = g_dma.channels[ch];
    const uint32_t low = c.bcr & kDmaBlockLowMask;
    const uint32_t high = c.bcr >> 16;
    const bool blocks = dma_sync_mode(c.chcr) == kSyncBlocks;
    const uint64_t l = low == 0 ? kDmaBlockLowZero : low;
    const uint64_t h = high == 0 ? 1 : high;
    if (ch == DMA_CH_OTC)
        return l;
    // Zero counts are not replaced here: either one at 0 gives an empty transfer. On the SPU
    // channel, low 0 and high 2 give 131,072 words.
    if (ch == DMA_CH_GPU && blocks)
        return uint64_t(low) * high;
    if (ch == DMA_CH_CDROM && low == 0)
        return cdrom_dma_sector_word_count();
    return blocks ? l * h : l;
}

// A CHCR store with bit 24 set: runs the channel when DPCR enables it.
void try_execute(int ch)
{
    DmaChannelRegs& c = g_dma.channels[ch];
    if ((c.chcr & kChcrBusy) == 0 || !dma_channel_enabled(ch))
        return;
    c.chcr &= ~kChcrTrigger;
    const bool linked_list = ch == DMA_CH_GPU && dma_sync_mode(c.chcr) == kSyncLinkedList;
    // A list's length is known only once the walk has read its headers, so it starts with 0 and
    // passes the length limit below.
    const uint64_t words = linked_list ? 0 : dma_transfer_words(ch);
    dma_trace_start(ch, uint32_t(words));
    event_ring_record_aux(kEventDmaKick, uint8_t(ch), c.chcr);
    event_ring_record_aux(kEventNextDue, uint8_t(ch + 1), uint32_t(words));
    // Comes before dma_run_channel, so an oversized count halts before a word moves.
    if (words > kDmaMaxWords)
        halt_insane_length(ch, words);

    // Describes the running channel to code reached during the move; move_words then keeps
    // g_dma_cur_madr on the current word. For MDEC and CD-ROM the call only arms a record.
    g_dma_cur_ch = ch;
    g_dma_cur_bcr = c.bcr;
    g_dma_cur_madr = c.madr;
    s_dma_ch_initiator_pc[ch] = g_debug_last_store_pc;
    g_dma_initiator_pc = g_debug_last_store_pc;
    ++g_dma_exec_depth;
    dma_run_channel(ch, uint32_t(words));
    --g_dma_exec_depth;
    g_dma_cur_ch = -1;
}

void chcr_stored(int ch)
{
    if (g_dma.channels[ch].chcr & kChcrBusy)
        try_execute(ch);
    else
        cancel_async_transfer(ch);
}

}  // namespace

void dma_init()
{
    memory_attach_dma({.regs = {.read = dma_read, .write = dma_write}, .write_masked = dma_write_masked});
    psx_attach_dma_events({.advance = dma_advance,
                           .cycles_to_internal_event = dma_cycles_to_internal_event,
                           .internal_event_steady = dma_internal_event_steady,
                           .advance_adds_up = dma_advance_adds_up,
                           .cycles_to_irq = dma_cycles_to_irq,
                           .cycles_to_deliverable_irq = dma_cycles_to_deliverable_irq,
                           .cdrom_transfer_active = dma_cdrom_transfer_active});
    g_dma = {};
    // Must follow the clear, which would zero it.
    g_dma.dpcr = kDmaDpcrReset;
    dma_debug_clear_trace();
    dma_debug_clear_cdrom_history();
}

uint32_t dma_read(uint32_t addr)
{
    const uint32_t off = addr - kDmaRegBase;
    if (off < kDmaOffDpcr && (off & 3) == 0) {
        // Example: 0x1F8010A8 is offset 0x28, so channel 2 and register 0x8, its CHCR.
        const uint32_t reg = off % kDmaChannelStride;
        return reg == kDmaOffUnused ? 0 : *channel_register(int(off / kDmaChannelStride), reg);
    }
    if (off == kDmaOffDpcr)
        return g_dma.dpcr;
    if (off == kDmaOffDicr)
        return dma_dicr_read_value(g_dma.dicr);
    ++g_io_openbus_reads;
    return 0;
}

void dma_write(uint32_t addr, uint32_t value) { dma_write_masked(addr, value, 0xFFFFFFFFu); }

void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask)
{
    const uint32_t off = addr - kDmaRegBase;
    if (off < kDmaOffDpcr && (off & 3) == 0) {
        const uint32_t reg = off % kDmaChannelStride;
        if (reg == kDmaOffUnused)
            return;
        const int ch = int(off / kDmaChannelStride);
        uint32_t* r = channel_register(ch, reg);
        *r = (*r & ~mask) | (value & mask);
        // Only a lane holding the busy bit acts on the channel, so a byte store lower in CHCR
        // changes settings without starting or cancelling a transfer.
        if (reg == kDmaOffChcr && (mask & kChcrBusy) != 0)
            chcr_stored(ch);
        return;
    }
    if (off == kDmaOffDpcr) {
        g_dma.dpcr = (g_dma.dpcr & ~mask) | (value & mask);
        return;
    }
    if (off == kDmaOffDicr) {
        write_dicr(value & mask, mask);
        return;
    }
    ++g_io_openbus_writes;
}

uint32_t dma_get_dicr() { return dma_dicr_read_value(g_dma.dicr); }
uint32_t dma_get_dpcr() { return g_dma.dpcr; }
