// Helpers of the slot store shared between its files.
#pragma once

#include <cstdint>

// Creates a folder path; failures (an existing folder among them) are ignored.
void savestate_make_folder(const char* path);
// Moves the root's older slot files into the folder of the BIOS they were saved with, once per root.
void savestate_migrate_legacy(const char* root, uint32_t openbios_wordsum);
