// The CD-ROM drive's snapshot section (section 11): a fixed 4,931 bytes, little-endian. The volume
// matrices, the other seven sector slots, the warm routes, the read bursts and the diagnostic rings
// are not saved.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kCdromSnapshotBytes = 4931;

uint32_t cdrom_snapshot_bytes();
// Writes the section into a buffer of at least cdrom_snapshot_bytes() bytes; nothing for null.
void cdrom_snapshot_write(uint8_t* buffer);
// 1 when cdrom_snapshot_read would accept the section; changes nothing.
int cdrom_snapshot_check(const uint8_t* buffer, size_t length);
// Restores the drive from a section cdrom_snapshot_check accepted.
void cdrom_snapshot_apply(const uint8_t* buffer, size_t length);
// Restores the drive from a section; 1 on success. 0, changing nothing, for a null buffer, another
// length, or counts, index or sizes beyond the drive's buffers. Raises no interrupt, reads no disc.
int cdrom_snapshot_read(const uint8_t* buffer, size_t length);
// After a restore: the timing ring's schedule for the next sector read is taken again from the
// restored read delay (now + read_delay while reading, none otherwise). Changes nothing the guest sees.
void cdrom_resync_deadlines_after_restore();
