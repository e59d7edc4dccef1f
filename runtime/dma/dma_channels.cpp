// What each channel does when it starts: the synchronous moves of the GPU, SPU, PIO and OTC
// channels (with the GPU's linked-list walk) and the arming of the asynchronous MDEC and CD-ROM
// records, whose words dma_advance moves.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/env_switch.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/bus_dma.h"
#include "runtime/core/memory.h"
#include "runtime/dma/dma_channels.h"
#include "runtime/dma/dma_diag_internal.h"
#include "runtime/dma/dma_state.h"
#include "runtime/dma/dma_transfer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/mdec/mdec.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"

namespace {

// The GPU is charged one cycle per word, the SPU 48.
inline constexpr uint32_t kSpuCyclesPerWord = 48;

// The ordering table's end marker and the walk's node limit (a looping list ends there).
inline constexpr uint32_t kListEnd = 0xFFFFFF;
inline constexpr uint32_t kListAddrMask = 0xFFFFFF;
inline constexpr uint32_t kListNodeBudget = 0x40001;
inline constexpr uint32_t kListCountShift = 24;

// The developer switch that leaves out some sprite packets of a range of ordering-table slots.
inline constexpr int32_t kFlapFirstSlot = 1600;
inline constexpr int32_t kFlapLastSlot = 2099;
inline constexpr uint32_t kFlapMinWords = 6;
inline constexpr uint32_t kFlapCommand = 0x36;
inline constexpr int32_t kFlapMaxX = 279;
inline constexpr uint32_t kFlapVertexOffsets[] = {4, 12, 20};

platform::EnvSwitch s_flap_switch("PSX_QX_SIB_FLAP_LAST");
platform::EnvSwitch s_opaque_switch("PSX_QX_OT_OPAQUE_LAST");
int s_qx_flap_last = -1;

bool flap_last_enabled()
{
    if (s_qx_flap_last < 0) {
        const std::string& text = s_flap_switch.text().empty() ? s_opaque_switch.text() : s_flap_switch.text();
        s_qx_flap_last = !text.empty() && text[0] != '0' ? 1 : 0;
        if (s_qx_flap_last)
            std::printf("corvane: PSX_QX_SIB_FLAP_LAST enabled\n");
    }
    return s_qx_flap_last == 1;
}

int32_t sext11(uint32_t v) { return int32_t(v << 21) >> 21; }

bool flap_skips(int32_t slot, uint32_t words, uint32_t packet)
{
    if (slot < kFlapFirstSlot || slot > kFlapLastSlot || words < kFlapMinWords)
        return false;
    if ((psx_read_word(packet) >> 24) != kFlapCommand)
        return false;
    int32_t widest = INT32_MIN;
    for (uint32_t off : kFlapVertexOffsets)
        widest = std::max(widest, sext11(psx_read_word(psx_mod_gpu_dma_resolve_address(packet + off))));
    return widest > kFlapMaxX;
}

// Walks the list from MADR, sending every packet word to GP0; returns the words charged (headers
// included).
uint32_t gpu_linked_list(DmaChannelRegs& c)
{
    const bool flap = flap_last_enabled();
    gpu_ws_begin_linked_list();
    uint32_t node = psx_mod_gpu_dma_resolve_address(c.madr);
    g_gpu_ws_hooks.prepass_linked_list(node);
    int32_t slot = -1;
    uint32_t charged = 0;
    uint32_t budget = kListNodeBudget;
    for (;;) {
        const uint32_t header = psx_read_word(node);
        const uint32_t n = header >> kListCountShift;
        uint32_t p = psx_mod_gpu_dma_resolve_address(node + 4);
        if (n == 0) {
            ++charged;
            ++slot;
            gpu_set_gp0_linked_list_node(node, 0);
        } else if (!(flap && flap_skips(slot, n, p))) {
            gpu_set_gp0_linked_list_node(node, n);
            charged += 1 + n;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t word = psx_read_word(p);
                gpu_set_gp0_source(p);
                gpu_write_gp0(word);
                p = psx_mod_gpu_dma_resolve_address(p + 4);
            }
        }
        const uint32_t next = header & kListAddrMask;
        if (next == kListEnd) {
            c.madr = kListEnd;
            break;
        }
        node = psx_mod_gpu_dma_resolve_address(next);
        if (--budget == 0) {
            c.madr = node;
            break;
        }
    }
    gpu_ws_end_linked_list();
    return charged;
}

// Moves `words` words between RAM and a device, one bus access per word (move(a) does the access at
// RAM address a), and leaves MADR after the last one.
template <typename Move>
void move_words(DmaChannelRegs& c, uint32_t words, Move move)
{
    const int32_t step = dma_step(c.chcr);
    uint32_t a = c.madr & kDmaAddrMask;
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        move(a);
        a = dma_next_addr(a, step);
    }
    c.madr = a;
}

void complete_or_delay(int ch, uint32_t words, uint32_t cycles)
{
    if (words == 0)
        complete_transfer(ch);
    else
        dma_arm_delayed(ch, words, cycles);
}

void run_gpu(DmaChannelRegs& c, uint32_t words)
{
    const uint32_t sync = dma_sync_mode(c.chcr);
    if (c.chcr & kChcrFromRam) {
        if (sync == kSyncLinkedList) {
            const uint32_t charged = gpu_linked_list(c);
            complete_or_delay(DMA_CH_GPU, charged, charged);
            return;
        }
        move_words(c, words, [](uint32_t a) {
            const uint32_t word = psx_read_word(a);
            gpu_set_gp0_source(a);
            gpu_write_gp0(word);
        });
        complete_or_delay(DMA_CH_GPU, words, words);
        return;
    }
    if (sync != kSyncBlocks) {
        complete_transfer(DMA_CH_GPU);
        return;
    }
    move_words(c, words, [](uint32_t a) { psx_write_word(a, gpu_read_gpuread()); });
    complete_or_delay(DMA_CH_GPU, words, words);
}

void run_spu(DmaChannelRegs& c, uint32_t words)
{
    const uint32_t start = c.madr & kDmaAddrMask;
    if (c.chcr & kChcrFromRam) {
        move_words(c, words, [](uint32_t a) { spu_dma_write(psx_read_word(a)); });
        audio_trace_event(kAudioEventDmaFromRam, int32_t(words), start);
    } else {
        move_words(c, words, [](uint32_t a) { psx_write_word(a, spu_dma_read()); });
        audio_trace_event(kAudioEventDmaToRam, int32_t(words), start);
    }
    const uint64_t cycles = std::min<uint64_t>(uint64_t(words) * kSpuCyclesPerWord, 0xFFFFFFFFu);
    complete_or_delay(DMA_CH_SPU, words, uint32_t(cycles));
}

void run_pio(DmaChannelRegs& c, uint32_t words)
{
    if (c.chcr & kChcrFromRam)
        move_words(c, words, [](uint32_t a) { (void)psx_read_word(a); });
    else
        move_words(c, words, [](uint32_t a) { psx_write_word(a, 0); });
    complete_transfer(DMA_CH_PIO);
}

// Clears an ordering table downwards from MADR: each entry links to the one below it and the lowest
// one ends the list. MADR stays.
void run_otc(const DmaChannelRegs& c, uint32_t words)
{
    uint32_t a = c.madr & kDmaAddrMask;
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        psx_write_word(a, i + 1 == words ? kListEnd : (a - 4) & kListAddrMask);
        a = (a - 4) & kDmaAddrMask;
    }
    complete_transfer(DMA_CH_OTC);
}

void arm_mdec(int ch, const DmaChannelRegs& c, uint32_t words)
{
    DmaAsyncTransfer& r = g_dma.mdec_async[ch];
    if (r.active)
        return;
    r.active = 1;
    r.total_words = r.remaining_words = words;
    r.cycles_accum = 0;
    if (ch == DMA_CH_MDEC_IN)
        mdec_debug_dma_in_start(c.madr & kDmaAddrMask);
    else
        mdec_debug_dma_out_start(c.madr & kDmaAddrMask);
    r.started = 1;
}

void arm_cdrom(DmaChannelRegs& c, uint32_t words)
{
    if ((c.chcr & kChcrFromRam) != 0) {
        c.chcr &= ~(kChcrBusy | kChcrTrigger);
        return;
    }
    DmaAsyncTransfer& r = g_dma.cdrom_async;
    if (r.active)
        return;
    const uint32_t start = c.madr & kDmaAddrMask;
    r = {1, 0, words, words, 0, start};
    cdrom_dma_history_open(words, start);
    if (words == 0) {
        cdrom_dma_history_close(start, 1);
        dma_clear_async(r);
        g_dma.delayed_complete[DMA_CH_CDROM] = {};
        complete_transfer(DMA_CH_CDROM);
    }
}

}  // namespace

void dma_run_channel(int ch, uint32_t words)
{
    DmaChannelRegs& c = g_dma.channels[ch];
    switch (ch) {
    case DMA_CH_MDEC_IN:
    case DMA_CH_MDEC_OUT: arm_mdec(ch, c, words); break;
    case DMA_CH_GPU: run_gpu(c, words); break;
    case DMA_CH_CDROM: arm_cdrom(c, words); break;
    case DMA_CH_SPU: run_spu(c, words); break;
    case DMA_CH_PIO: run_pio(c, words); break;
    default: run_otc(c, words); break;
    }
}
