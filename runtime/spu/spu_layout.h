// The SPU's layout: the register window, the sound RAM's size and pages, the voice count and the
// interrupt line.
#pragma once

#include <cstdint>

#include "runtime/core/written_pages.h"

inline constexpr uint32_t kSpuRegBase = 0x1F801C00;
inline constexpr uint32_t kSpuRegEnd = 0x1F801DFF;
inline constexpr uint32_t kSpuRamBytes = 524288;
inline constexpr int kSpuVoices = 24;
inline constexpr int kSpuIrqLine = 9;

// The pages of SPU RAM the rollback ring's snapshots take.
inline constexpr uint32_t kSpuRamPages = kSpuRamBytes >> kWrittenPageShift;
inline constexpr uint32_t kSpuRamPageWords = kSpuRamPages / 64;
