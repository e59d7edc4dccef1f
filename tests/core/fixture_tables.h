// Addresses of the fixture dispatch tables.
#pragma once

#include <cstdint>

namespace core_test {

inline constexpr uint32_t kCallerEntry = 0xBFC01000;
inline constexpr uint32_t kCallerReturn = 0xBFC01010;  // label after the call (continuation row)
inline constexpr uint32_t kCallee = 0xBFC02000;
inline constexpr uint32_t kDeeper = 0xBFC03000;
inline constexpr uint32_t kRecursionReturn = 0xBFC03100;
inline constexpr uint32_t kNestedCaller = 0xBFC04000;
inline constexpr uint32_t kBailCallee = 0xBFC04100;
inline constexpr uint32_t kNestedReturn = 0xBFC04200;  // expected by the nested run; has no row
inline constexpr uint32_t kTarget = 0xBFC05000;
inline constexpr uint32_t kJumpReg = 0xBFC06000;
inline constexpr uint32_t kVectorTarget = 0xBFC08000;  // reached with a negative low half
inline constexpr uint32_t kShellTarget = 0x80030100;
inline constexpr uint32_t kHighRamTarget = 0x80043D44;  // RAM key outside the indexed windows
inline constexpr uint32_t kShellKey = 0x1FC0A600;      // 0x30100 under the shell's ROM copy
inline constexpr uint32_t kGameEntry = 0x80010000;
inline constexpr uint32_t kGameLabel = 0x80010010;
inline constexpr uint32_t kGameDisabled = 0x80010100;
inline constexpr uint32_t kFrameSize = 16;

// Registers the fixture functions take their targets from.
inline constexpr int kEscapeReg = 20;
inline constexpr int kContinueReg = 21;

}  // namespace core_test
