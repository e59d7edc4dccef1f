/*
 * Keeps three fixed rings of DMA activity and serves them to readers: the event trace, the CD-ROM
 * transfer history and the CD-ROM load log. A running count modulo the ring size picks the slot,
 * so new records overwrite the oldest and the count tells a reader which slots are valid. A CD-ROM
 * transfer is built up in one active entry through open, note_word and close, in that order, and
 * reaches its ring only at close. Trace and history readers get pointers to the live arrays, while
 * load log entries are copied out one at a time.
 */
#include "runtime/core/debug_words.h"
#include "runtime/dma/dma_diag.h"

#include <algorithm>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/dma/dma_diag_internal.h"
#include "runtime/dma/dma_state.h"

namespace {

DmaTraceRecord s_trace[kDmaTraceSize];
uint64_t s_trace_seq = 0;

CdromDmaHistoryEntry s_history[kCdromDmaHistorySize];
uint64_t s_history_seq = 0;
// Sequence number and start state are taken at open, but the ring slot is written at close, so
// until then the slot for that number still holds its earlier contents.
CdromDmaHistoryEntry s_active_entry;
bool s_history_active = false;

struct CdDmaLogEntry {
    int32_t lba;
    uint32_t address;
    uint32_t size;
};
CdDmaLogEntry s_cd_log[kCdDmaLogSize];
uint32_t s_cd_log_head = 0;
uint64_t s_cd_log_total = 0;

// Takes the next slot and wipes it first, so fields that a record kind does not set read 0 rather
// than leftovers of the overwritten record. Sequence 16385 lands in slot 1.
DmaTraceRecord& next_trace(char kind, int32_t channel)
{
    DmaTraceRecord& r = s_trace[s_trace_seq % kDmaTraceSize];
    r = {};
    r.seq = s_trace_seq++;
    r.frame = debug_frame_count();
    r.kind = kind;
    r.channel = channel;
    r.dpcr = g_dma.dpcr;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    if (channel >= 0) {
        const DmaChannelRegs& c = g_dma.channels[channel];
        r.madr = c.madr;
        r.bcr = c.bcr;
        r.chcr = c.chcr;
    }
    return r;
}

CdromDmaDriveFields drive_fields()
{
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    return {s.last_sector_lba, s.slot_size, s.slot_pos, s.mode_reg, s.slot_unread};
}

}  // namespace

void dma_trace_start(int ch, uint32_t words)
{
    DmaTraceRecord& r = next_trace(kDmaTraceStart, ch);
    r.words = words;
    // Recording a start changes neither DICR nor I_STAT, so before and after get the same value.
    r.dicr_before = r.dicr_after = dma_dicr_read_value(g_dma.dicr);
    r.i_stat_before = r.i_stat_after = i_stat;
}

void dma_trace_complete(int ch, uint32_t dicr_before, uint32_t i_stat_before)
{
    DmaTraceRecord& r = next_trace(kDmaTraceComplete, ch);
    r.dicr_before = dma_dicr_read_value(dicr_before);
    r.dicr_after = dma_dicr_read_value(g_dma.dicr);
    r.i_stat_before = i_stat_before;
    r.i_stat_after = i_stat;
}

void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t i_stat_before)
{
    DmaTraceRecord& r = next_trace(kDmaTraceDicrWrite, -1);
    r.address = kDmaDicrAddr;
    r.value = value;
    r.mask = mask;
    r.dicr_before = dma_dicr_read_value(dicr_before);
    r.dicr_after = dma_dicr_read_value(g_dma.dicr);
    r.i_stat_before = i_stat_before;
    r.i_stat_after = i_stat;
}

void cdrom_dma_history_open(uint32_t requested_words, uint32_t start_addr)
{
    const DmaChannelRegs& c = g_dma.channels[DMA_CH_CDROM];
    CdromDmaHistoryEntry& e = s_active_entry;
    e = {};
    e.seq = s_history_seq++;
    e.frame_start = debug_frame_count();
    e.requested_words = requested_words;
    e.start_addr = e.final_addr = start_addr;
    e.bcr = c.bcr;
    e.chcr = c.chcr;
    e.dpcr = g_dma.dpcr;
    e.dicr_start = dma_dicr_read_value(g_dma.dicr);
    e.i_stat_start = i_stat;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.drive_start = drive_fields();
    s_history_active = true;
}

void cdrom_dma_history_note_word(uint32_t word)
{
    CdromDmaHistoryEntry& e = s_active_entry;
    if (e.moved_words < kCdromDmaHistoryWords)
        e.first_words[e.moved_words] = word;
    // Once the window is full it shifts down by one to make room at the end. After 20 words,
    // first_words holds words 0 to 15 and last_words holds 4 to 19.
    if (e.last_count == kCdromDmaHistoryWords) {
        std::copy(e.last_words + 1, e.last_words + kCdromDmaHistoryWords, e.last_words);
        e.last_words[kCdromDmaHistoryWords - 1] = word;
    } else {
        e.last_words[e.last_count++] = word;
    }
    ++e.moved_words;
}

void cdrom_dma_history_close(uint32_t final_addr, uint8_t completed)
{
    CdromDmaHistoryEntry& e = s_active_entry;
    e.final_addr = final_addr;
    e.frame_end = debug_frame_count();
    e.dicr_end = dma_dicr_read_value(g_dma.dicr);
    e.i_stat_end = i_stat;
    e.drive_end = drive_fields();
    e.completed = completed;
    s_history[e.seq % kCdromDmaHistorySize] = e;
    s_history_active = false;
}

bool cdrom_dma_history_is_open() { return s_history_active; }

void cd_dma_log_append(int32_t lba, uint32_t address, uint32_t size)
{
    s_cd_log[s_cd_log_head] = {lba, address, size};
    // The head moves in step with the total, so it equals the total modulo the ring size.
    // cd_dma_log_get_entry relies on this when it indexes by sequence.
    s_cd_log_head = (s_cd_log_head + 1) % kCdDmaLogSize;
    ++s_cd_log_total;
}

void dma_debug_get_trace(DmaTraceRing* ring)
{
    if (ring != nullptr)
        *ring = {s_trace, s_trace_seq};
}

void dma_debug_clear_trace()
{
    // Readers go by the sequence count, so the records themselves stay untouched (and unmapped).
    s_trace_seq = 0;
}

void dma_debug_get_cdrom_history(CdromDmaHistoryRing* ring)
{
    if (ring != nullptr)
        *ring = {s_history, s_history_seq};
}

// Also drops a transfer in flight: the open flag goes false, so its later words and its end go
// unrecorded.
void dma_debug_clear_cdrom_history()
{
    s_history_seq = 0;
    s_active_entry = {};
    s_history_active = false;
}

uint64_t cd_dma_log_get_total() { return s_cd_log_total; }

void cd_dma_log_get_entry(uint64_t sequence, int32_t* lba, uint32_t* address, uint32_t* size)
{
    // The first test keeps the unsigned subtraction from wrapping. With a total of 65540, sequence
    // 4 is the oldest still held (distance 65536) and 3 is refused. A refusal leaves address and
    // size unwritten.
    if (sequence >= s_cd_log_total || s_cd_log_total - sequence > kCdDmaLogSize) {
        if (lba != nullptr)
            *lba = -1;
        return;
    }
    const CdDmaLogEntry& e = s_cd_log[sequence % kCdDmaLogSize];
    if (lba != nullptr)
        *lba = e.lba;
    if (address != nullptr)
        *address = e.address;
    if (size != nullptr)
        *size = e.size;
}

void dma_debug_get_state(DmaDebugState* state)
{
    if (state == nullptr)
        return;
    state->dpcr = g_dma.dpcr;
    state->dicr = dma_dicr_read_value(g_dma.dicr);
    for (int ch = 0; ch < kDmaChannelCount; ++ch) {
        const DmaChannelRegs& c = g_dma.channels[ch];
        // Channels without an asynchronous record report 0 in the last three fields.
        const DmaAsyncTransfer* r = dma_async_record(ch);
        state->channels[ch] = {c.madr, c.bcr, c.chcr, uint8_t(r ? r->active : 0), r ? r->remaining_words : 0,
                               r ? r->cycles_accum : 0};
    }
}
