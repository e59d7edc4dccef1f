// The timing ring's recording steps as the drive's own files call them (cdrom_timing_diag.cpp).
#pragma once

#include <cstdint>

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
