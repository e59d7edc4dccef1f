// The CD-ROM drive's snapshot section (section 11): a fixed 4,931 bytes, little-endian; and its part
// of the device extras section, which holds the volume matrices, all eight sector slots and the warm
// route's progress. The route table, the read bursts and the diagnostic rings are not saved.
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

// The extras part: a fixed size. A container without it leaves what section 11 restored.
uint32_t cdrom_snapshot_extra_bytes();
void cdrom_snapshot_extra_write(uint8_t* buffer);
// 1 when the part fits the drive (slot indexes and sizes, the route's next entry).
int cdrom_snapshot_extra_check(const uint8_t* buffer, size_t length);
// Restores a part the check accepted; section 11 must have been applied before it.
void cdrom_snapshot_extra_apply(const uint8_t* buffer, size_t length);
