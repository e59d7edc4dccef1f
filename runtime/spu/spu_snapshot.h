// The SPU's snapshot sections: section 9 (registers, voices, sweeps, noise, reverb and capture
// state; a fixed 3,120 bytes, little-endian) and section 10 (SPU RAM, spu_get_ram_ptr); and its part
// of the device extras section: the sample clock and the CD input's waiting frames. Statistics,
// event ring and audio taps are not saved.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kSpuSnapshotBytes = 3120;

size_t spu_snapshot_bytes();
// Writes section 9 into a buffer of spu_snapshot_bytes() bytes; nothing for null.
void spu_snapshot_write(uint8_t* buffer);
// 1 when spu_snapshot_read would accept the section; changes nothing.
int spu_snapshot_check(const uint8_t* buffer, size_t length);
// Restores a section spu_snapshot_check accepted.
void spu_snapshot_apply(const uint8_t* buffer, size_t length);
// Restores section 9; 0 (restoring nothing) for a missing buffer or a length other than 3,120.
int spu_snapshot_read(const uint8_t* buffer, size_t length);
// CRC-32 of the section's registers, voices and globals, in that order.
void spu_snapshot_part_digests(uint32_t out[3]);

// The extras part: u64 cycles counted toward the next sample, u32 frame count n, then n stereo
// frames of the CD input (left, right as 16-bit), oldest first.
size_t spu_snapshot_extra_bytes();
void spu_snapshot_extra_write(uint8_t* buffer);
int spu_snapshot_extra_check(const uint8_t* buffer, size_t length);
// Restores a part the check accepted; the guest cycle count must already be the loaded one.
void spu_snapshot_extra_apply(const uint8_t* buffer, size_t length);
// A container without the part: an empty CD input and a clock that starts at the loaded cycle.
void spu_snapshot_extra_defaults();
