// Error detection (EDC) and correction (ECC) codes of 2352-byte CD sectors: generation for the disc
// fixture writer and for regenerating sectors whose codes an image format leaves out, and checking.
//
// EDC is a 32-bit CRC (polynomial 0x8001801B, least significant bit first, no inversion) stored
// little-endian. ECC is the pair of Reed-Solomon product codes P and Q over GF(2^8) that covers the
// header, the user data and the EDC. Mode 2 Form 1 computes ECC as if the four header bytes were zero;
// Mode 2 Form 2 carries an EDC only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/disc/sector_layout.h"

uint32_t sector_edc_compute(const uint8_t* data, size_t size);

// Whether the header bytes take part in ECC as they stand (Mode 1) or as zeros (Mode 2 Form 1).
enum class SectorEccAddress { AsStored, Zeroed };

// Writes P (bytes 2076..2247) and Q (bytes 2248..2351) from bytes 12..2075.
void sector_ecc_generate(uint8_t* sector, SectorEccAddress address);

// Writes sync and header (BCD address of `lba` + 150, then `mode`).
void sector_write_sync_header(uint8_t* sector, uint32_t lba, uint8_t mode);

// Fill in the error codes of a sector whose header, subheader and user data are already in place.
void sector_finish_mode1(uint8_t* sector);
void sector_finish_mode2_form1(uint8_t* sector);
void sector_finish_mode2_form2(uint8_t* sector);

enum class SectorCheck {
    Ok,
    BadSync,       // the 12 sync bytes are wrong
    BadMode,       // the mode byte is neither 1 nor 2
    BadSubheader,  // the two copies of a Mode 2 subheader differ
    BadEdc,
    BadEcc,
};

// Checks sync, mode and error codes. A Form 2 sector (submode bit 0x20) with an EDC field of zero
// passes: CD-XA lets Form 2 sectors go without an EDC.
SectorCheck sector_check(const uint8_t* sector);
const char* sector_check_name(SectorCheck result);
