// The GPU snapshot: the register state as one exact 288-byte little-endian stream, with no header or
// version (VRAM travels separately). The savestate container stores it and netplay hashes it.
#pragma once

#include <cstdint>

inline constexpr int GPU_SNAPSHOT_BYTES = 288;

int gpu_snapshot_bytes();
// Writes the stream to buf; nothing when buf is null.
void gpu_snapshot_write(void* buf);
// 1 after restoring the state; 0 (nothing restored) for a null buf, a length other than 288, or a
// stream whose packet or transfer state could not have been saved by this GPU.
int gpu_snapshot_read(const void* buf, uint32_t len);
// 1 when gpu_snapshot_read would accept the stream; changes nothing.
int gpu_snapshot_check(const void* buf, uint32_t len);
// Restores a stream gpu_snapshot_check accepted.
void gpu_snapshot_apply(const void* buf, uint32_t len);

// The GPU's rule section, beside the fixed GPU section: the rectangle flips of GP0(E1) and the
// texture-disable permission of GP1(09), three little-endian u32 flags in that order.
inline constexpr uint32_t kGpuRulesSnapshotBytes = 12;
void gpu_rules_snapshot_write(uint8_t* out);
// 1 when the payload has the section's size and flags of 0 or 1.
int gpu_rules_snapshot_check(const uint8_t* in, uint32_t len);
void gpu_rules_snapshot_apply(const uint8_t* in);

int gpu_cosim_snapshot_bytes();
void gpu_cosim_snapshot_write(void* buf);
// The state as text, " name value" per field; cut to size - 1 characters.
void gpu_cosim_dump(char* buf, int size);
