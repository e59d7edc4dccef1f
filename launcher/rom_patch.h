// ROM patches of the public formats: IPS ("PATCH", 3-byte offsets, "EOF"), IPS32 ("IPS32", 4-byte
// offsets, "EEOF") and BPS ("BPS1", checked by the CRC-32 of source, target and patch). Each apply
// returns 1 with a new buffer that the caller frees with std::free, or 0 and no buffer; the source
// is never changed.
#pragma once

#include <cstddef>
#include <cstdint>

enum RomPatchFormat : int { kPatchUnknown = 0, kPatchIps = 1, kPatchIps32 = 2, kPatchBps = 3 };

int ips_detect_format(const uint8_t* data, size_t size);
int ips_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
              size_t* out_len);
int bps_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
              size_t* out_len);
// Chooses the applier by the patch's magic; an unknown magic fails.
int rom_patch_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
                    size_t* out_len);
