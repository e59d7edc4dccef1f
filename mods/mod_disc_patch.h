// Disc sector patching: the plan's disc writes and overlays, applied to each sector the disc
// reader hands over. The mod runtime installs it as the machine's disc hook.
#pragma once

#include <cstdint>

extern "C" {
// Applies the plan's disc writes and overlays to a sector as the disc reader hands it over, in
// place. `raw` 0: `data` holds the 2048 bytes of user data of `lba`; 1: the whole 2352-byte sector.
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* data, int size);
}
