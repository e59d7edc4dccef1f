// Shared set-up of the interpreter tests: a private working folder with a blank BIOS file, the bus,
// a fixture backend and game table (hand-written functions standing where generated code stands),
// and helpers that write instruction words into RAM and run them through the interpreter.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "tests/support/temp_folder.h"

namespace interp_test {

inline constexpr uint32_t kStackTop = 0x801FFF00;
// Modified RAM above the game text (and above the overlay region floor): interpreted.
inline constexpr uint32_t kCode = 0x80140000;
inline constexpr uint32_t kData = 0x80180000;
// Game text rows of the fixture table.
inline constexpr uint32_t kGameFn = 0x80010000;        // sets v0 = 42 and returns
inline constexpr uint32_t kGameBadStack = 0x80010100;  // returns with the stack pointer moved
inline constexpr uint32_t kGameNextRow = 0x80010204;   // a row right after an unlisted text word
inline constexpr uint32_t kTextNoRow = 0x80010200;     // text word without a row
// A BIOS table function reached through a nested dispatch: sets v1 = 7 and returns.
inline constexpr uint32_t kBiosFn = 0xBFC05000;
// Another, reached the same way, that empties the dirty-page map and returns.
inline constexpr uint32_t kBiosClearMapFn = 0xBFC05100;
inline constexpr uint32_t kGameFnResult = 42;
inline constexpr uint32_t kBiosFnResult = 7;

// Calls of the fixture functions.
struct FixtureCalls {
    int game_fn = 0;
    int bad_stack = 0;
    int next_row = 0;
    int bios_fn = 0;
};
FixtureCalls& fixture_calls();

void install_fixture_backend();
void write_words(uint32_t address, std::initializer_list<uint32_t> words);
void write_words(uint32_t address, std::span<const uint32_t> words);
void write_word(uint32_t address, uint32_t word);
uint32_t ram_word(uint32_t address);
// Reads the interpreter's, the cycle module's and the slice's switches again.
void reload_switches();

class InterpTest : public ::testing::Test {
public:
    // Runs the interpreter at kCode (for code that runs on another fiber).
    int32_t run_at_code() { return run(kCode); }

protected:
    void SetUp() override;
    void TearDown() override;

    // Enters the interpreter at pc as the dispatch loop does.
    int32_t run(uint32_t pc, uint32_t expected_ret = 0);
    void enter_folder() const
    {
        if (::chdir(folder_.path().c_str()) != 0)
            std::abort();
    }

    CPUState cpu_{};
    corvane_test::TempFolder folder_{"corvane_interp"};
};

}  // namespace interp_test
