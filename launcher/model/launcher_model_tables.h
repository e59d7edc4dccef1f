// The value sets of the settings that initialisation checks and the settings operations cycle,
// each written once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

inline constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
inline constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
inline constexpr int32_t kWindowWidths[] = {960, 1280, 1600, 1920};
inline constexpr int32_t kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};
inline constexpr int32_t kAaLevels[] = {0, 2, 4, 8};
inline constexpr int32_t kAudioRates[] = {32000, 44100, 48000, 32040};
inline constexpr int32_t kDefaultRewindInterval = 15;
inline constexpr int32_t kMaxSupersampling = 4;
inline constexpr int32_t kDeadzoneStep = 5;
inline constexpr int32_t kDeadzoneCoarseMax = 50;
inline constexpr int32_t kWsCellsDefault = 8;
inline constexpr int32_t kWsCellsMax = 16;

template <size_t N>
constexpr bool in_table(const int32_t (&table)[N], int32_t v)
{
    return std::find(std::begin(table), std::end(table), v) != std::end(table);
}

// The value after `v` in the table, wrapping; `fallback` for a value outside it.
template <size_t N>
constexpr int32_t next_in(const int32_t (&table)[N], int32_t v, int32_t fallback)
{
    const auto* it = std::find(std::begin(table), std::end(table), v);
    if (it == std::end(table))
        return fallback;
    return ++it == std::end(table) ? table[0] : *it;
}
