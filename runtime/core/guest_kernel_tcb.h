// The guest kernel's thread data: where the kernel keeps the current thread and the thread table,
// and the layout of a thread control block.
#pragma once

#include <cstdint>

inline constexpr uint32_t kTcbCurrentPtrAddress = 0x108;
inline constexpr uint32_t kTcbTableBaseAddress = 0x110;
inline constexpr uint32_t kTcbTableSizeAddress = 0x114;
inline constexpr uint32_t kTcbSize = 192;
inline constexpr uint32_t kTcbStatusInUse = 0x4000;
inline constexpr uint32_t kTcbStatusFree = 0x1000;
inline constexpr uint32_t kTcbRegs = 8;
inline constexpr uint32_t kTcbResumePc = 136;
inline constexpr uint32_t kTcbHi = 140;
inline constexpr uint32_t kTcbLo = 144;
inline constexpr uint32_t kTcbSr = 148;
inline constexpr uint32_t kTcbCause = 152;
