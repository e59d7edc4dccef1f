// The one-time move of slot files that older builds kept in the savestate root.
#pragma once

#include <cstdint>

// Moves the root's older slot files into the folder of the BIOS they were saved with, once per root.
void savestate_migrate_legacy(const char* root, uint32_t openbios_wordsum);
