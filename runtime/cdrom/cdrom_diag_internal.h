// Recording into the drive's event trace, sector history and command history (cdrom_diag.cpp), as
// the drive's own files call it.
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
