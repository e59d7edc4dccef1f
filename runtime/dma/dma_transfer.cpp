// The end of a transfer: its completion with the DICR flag and interrupt 3, a completion armed to
// come after a delay, and a stop without completion.
#include "runtime/core/event_ring.h"
#include "runtime/core/interrupts.h"
#include "runtime/dma/dma_diag_internal.h"
#include "runtime/dma/dma_state.h"
#include "runtime/dma/dma_transfer.h"

void dma_arm_delayed(int ch, uint32_t words, uint32_t cycles)
{
    // Replaces a completion already armed on this channel, so at most one is pending for each.
    g_dma.delayed_complete[ch] = {1, words, cycles};
    event_ring_record_aux(kEventDmaSched, uint8_t(ch), g_dma.channels[ch].chcr);
}

void complete_transfer(int ch)
{
    DmaChannelRegs& c = g_dma.channels[ch];
    const uint32_t dicr_before = g_dma.dicr;
    const uint32_t i_stat_before = i_stat;
    c.chcr &= ~(kChcrBusy | kChcrTrigger);
    const uint32_t enable = 1u << (kDicrEnableShift + ch);
    if ((g_dma.dicr & enable) != 0 && (g_dma.dicr & kDicrMasterEnable) != 0) {
        // Interrupt 3 is raised only when the master flag goes from low to high. If channel 3
        // completes with no flag set, bit 27 is set and the interrupt carries detail 8; if channel
        // 2 then completes before that flag is cleared, it adds bit 26 without a second interrupt.
        const bool quiet = (dicr_before & (kDicrFlags | kDicrForce)) == 0;
        g_dma.dicr |= 1u << (kDicrFlagShift + ch);
        if (quiet)
            psx_irq_raise(PSX_IRQ_DMA, dma_dicr_flag_bits(g_dma.dicr));
    }
    dma_trace_complete(ch, dicr_before, i_stat_before);
    event_ring_record_aux(kEventDmaDone, uint8_t(ch), c.chcr);
    event_ring_record_aux(kEventFired, uint8_t(ch + 1), c.chcr);
}

void cancel_async_transfer(int ch)
{
    if (ch == DMA_CH_MDEC_IN || ch == DMA_CH_MDEC_OUT)
        dma_clear_async(g_dma.mdec_async[ch]);
    if (ch == DMA_CH_CDROM) {
        // Closes the entry as stopped, which is why finish_cdrom closes its own as completed and
        // clears the record directly.
        if (cdrom_dma_history_is_open())
            cdrom_dma_history_close(g_dma.channels[ch].madr & kDmaAddrMask, 0);
        dma_clear_async(g_dma.cdrom_async);
    }
    // Without this a stopped channel would still complete later.
    g_dma.delayed_complete[ch] = {};
}
