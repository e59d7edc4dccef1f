// The recording side of the DMA diagnostics, called by the controller's own files.
#pragma once

#include <cstdint>

// Trace records of a start (with its word count), a completion and a DICR write.
void dma_trace_start(int ch, uint32_t words);
void dma_trace_complete(int ch, uint32_t dicr_before, uint32_t i_stat_before);
void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t i_stat_before);

// The CD-ROM transfer in flight: opened at its start, fed every word moved, closed at its end
// (completed 1) or when a CHCR store stops it (completed 0).
void cdrom_dma_history_open(uint32_t requested_words, uint32_t start_addr);
void cdrom_dma_history_note_word(uint32_t word);
void cdrom_dma_history_close(uint32_t final_addr, uint8_t completed);
bool cdrom_dma_history_is_open();

void cd_dma_log_append(int32_t lba, uint32_t address, uint32_t size);
