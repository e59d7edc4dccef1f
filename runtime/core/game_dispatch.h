// The game's own dispatch table: which game PCs have a generated function (entry or continuation)
// and which guest code ranges that function was translated from.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// Game text: physical 0x10000 to 0x10BFFF.
inline constexpr uint32_t kPsxGameTextLo = 0x10000;
inline constexpr uint32_t kPsxGameTextHi = 0x10BFFF;  // inclusive
inline int32_t psx_game_address_in_text(uint32_t address)
{
    const uint32_t phys = psx_phys(address);
    return phys >= kPsxGameTextLo && phys <= kPsxGameTextHi;
}
int32_t psx_game_is_function_entry(uint32_t pc);
// Whether any game PC of pc's 4 KiB page has a generated function (1 for addresses outside RAM):
// where none has, no address of the page can be handed to generated code.
inline constexpr uint32_t kPsxGamePageShift = 12;
int32_t psx_game_page_has_rows(uint32_t pc);
int32_t psx_game_text_native_ok(uint32_t pc);
int32_t psx_game_text_native_ok_full(uint32_t pc);
// Runs the generated function for pc when its guest bytes are unchanged; 1 when it ran.
int32_t psx_dispatch_game_compiled(CPUState* cpu, uint32_t pc);
