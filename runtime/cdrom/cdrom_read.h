// The read pipeline as the rest of the machine sees it: the DMA port of channel 3 and whether a read
// runs.
#pragma once

#include <cstdint>

// The DMA port of channel 3: whether a word can be read, the next word of the current sector (0 when
// none), and the words of a sector for a block count of 0.
int cdrom_dma_ready();
uint32_t cdrom_dma_read();
uint32_t cdrom_dma_sector_word_count();

// Whether a read runs.
int cdrom_fmv_stream_pending();     // an XA stream, or a read with XA, whole-sector or filter mode
int cdrom_data_read_active();       // a data read without an XA stream
