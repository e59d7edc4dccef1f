// The byte merges of LWL, LWR, SWL and SWR, apart from any memory access: the loads merge the
// aligned word into the current value of rt, the stores merge rt into the aligned word. Shards
// include this header too, so it depends on nothing of the runtime.
#pragma once

#include <cstdint>

inline uint32_t psx_lwl_merge(uint32_t address, uint32_t rt_value, uint32_t old)
{
    switch (address & 3) {
    case 0: return (rt_value & 0x00FFFFFF) | (old << 24);
    case 1: return (rt_value & 0x0000FFFF) | (old << 16);
    case 2: return (rt_value & 0x000000FF) | (old << 8);
    default: return old;
    }
}

inline uint32_t psx_lwr_merge(uint32_t address, uint32_t rt_value, uint32_t old)
{
    switch (address & 3) {
    case 0: return old;
    case 1: return (rt_value & 0xFF000000) | (old >> 8);
    case 2: return (rt_value & 0xFFFF0000) | (old >> 16);
    default: return (rt_value & 0xFFFFFF00) | (old >> 24);
    }
}

inline uint32_t psx_swl_merge(uint32_t address, uint32_t value, uint32_t old)
{
    switch (address & 3) {
    case 0: return (old & 0xFFFFFF00) | (value >> 24);
    case 1: return (old & 0xFFFF0000) | (value >> 16);
    case 2: return (old & 0xFF000000) | (value >> 8);
    default: return value;
    }
}

inline uint32_t psx_swr_merge(uint32_t address, uint32_t value, uint32_t old)
{
    switch (address & 3) {
    case 1: return (old & 0x000000FF) | (value << 8);
    case 2: return (old & 0x0000FFFF) | (value << 16);
    case 3: return (old & 0x00FFFFFF) | (value << 24);
    default: return value;
    }
}
