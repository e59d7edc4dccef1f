// The disc reader as the CD-ROM controller holds it: an opaque handle to a reader and plain
// functions. Every sector these return has passed through the mod runtime's disc patch hook. A null
// handle is accepted everywhere. LBAs are signed here and unsigned in the reader, so a negative LBA
// lies past the end of any image.
#pragma once

#include <cstdint>

using IsoHandle = void*;

extern "C" {

// A reader with `path` open, or null when it does not open (or `path` is null).
IsoHandle iso_open(const char* path);
void iso_close(IsoHandle handle);

int iso_read_sector(IsoHandle handle, int lba, uint8_t* out);                          // 2048 bytes
int iso_read_raw_sector(IsoHandle handle, int lba, uint8_t* out, int out_len);         // 2352 bytes
int iso_read_subq(IsoHandle handle, int lba, uint8_t* out, int out_len, int* valid);   // 12 bytes, unpatched

int iso_sector_count(IsoHandle handle);
int iso_track_count(IsoHandle handle);  // 1 for a null handle
uint32_t iso_track_start_lba(IsoHandle handle, int track);
uint32_t iso_track_pregap_lba(IsoHandle handle, int track);
int iso_track_is_audio(IsoHandle handle, int track);

}
