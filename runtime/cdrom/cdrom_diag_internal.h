// Recording into the drive's diagnostic rings, as the drive's own files call it.
#pragma once

#include <cstdint>

#include "platform/byte_io.h"
#include "runtime/disc/sector_layout.h"

// Reserves the rings on first use and clears them; records the reset.
void cd_diag_init();
void cd_trace(char kind, uint32_t address, uint32_t value, uint8_t width);
// 'f': the flagged interrupt is due but masked; traced once per interrupt set-up.
void cd_trace_masked();
// Whether DMA words are traced ('D', PSX_CD_DMA_TRACE on).
bool cd_dma_trace_on();
// A command executed ('C') or queued ('Q') with the parameters it takes.
void cd_note_command(char kind, uint8_t cmd, const uint8_t* params, int32_t count);
void cd_note_sector(int32_t lba, const uint8_t* raw, const uint8_t* user, int have_raw, uint8_t header_mode,
                    int delivered, int xa_played);

inline uint32_t platform_subheader(const uint8_t* raw) { return platform::le_get_u32(raw + kSectorSubheaderFile); }

// The timing ring's steps for the newest data sector. The sector's read was scheduled for the cycle
// last given to cd_timing_schedule (0 when unknown); cd_timing_sector records when it came.
void cd_timing_schedule(uint64_t due);
void cd_timing_sector(int32_t lba, int dma_active);
void cd_timing_irq_armed();
void cd_timing_deferred(int lost);
void cd_timing_intc_seen();

// The delays the drive arms, counted with their cycles for the timing statistics.
enum CdDelayKind { kCdDelayReadStart, kCdDelayPause, kCdDelaySeek, kCdDelayMotor, kCdDelayStop, kCdDelayKinds };
void cd_timing_note_delay(CdDelayKind kind, uint32_t cycles);

// The command log of a netplay bisect window, one line per command executed ("ISSUE"), queued
// ("QUEUE") or completed by its second response ("DONE"), and the read-start line of
// PSX_RB_CD_BISECT. `tracks` and `td_lba` are what GetTN and GetTD looked up (0 and -1 otherwise).
void cd_log_command(const char* event, uint8_t cmd, const uint8_t* params, int32_t count, int32_t tracks,
                    int32_t td_lba);
void cd_log_read_start();
