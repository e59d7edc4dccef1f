// The load-delay scoreboard of CPUState followed at translation time through a run of steps that
// begins with the scoreboard quiet and whose every cycle only grows the batch of a generated body:
// the steps and RAM word and half loads of the run then leave the fields and the batch as the
// runtime's inline step and load timing would, known before the code runs. The generated code
// writes what the run changed at once, where the run ends or leaves this form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"

namespace xlat {

// A field the run has not written (it keeps the value it had when the run began), and the pending
// delay the run began with.
inline constexpr int kBoardAsBegun = -1;
inline constexpr int kBoardBeginDelay = -2;

struct StaticBoard {
    // Entries 0 to 31 are 0 when a run begins; the sink entry is kBoardAsBegun, kBoardBeginDelay or
    // a value.
    int countdown[kPsxGprCount + 1];
    int slot;            // kBoardAsBegun or a value
    int last_target;     // kBoardAsBegun or a value
    int pending_target;  // a value
    int pending_delay;   // kBoardBeginDelay or a value
    uint32_t charged;    // cycles the steps so far charged
};

// The board where a run begins: quiet, nothing written, nothing charged.
StaticBoard board_begin();
// Whether no register has an overlap running and no load waits for its commit.
bool board_quiet(const StaticBoard& b);
// The step of an instruction naming the registers in mask (the inline step of psx_cycles.h).
void board_step(StaticBoard* b, uint32_t mask);
// A RAM load into rt whose base register is in mask (the inline RAM load timing), its named
// registers cleared from first_reg on (0 for words and halves, 1 for bytes).
void board_ram_load(StaticBoard* b, uint32_t rt, uint32_t mask, uint32_t first_reg);
// The statements that write what the run changed since the board `since` was written into
// CPUState and add the cycles charged to the batch, in an order that reads the pending delay the
// run began with before it is written.
std::vector<std::string> board_stores(const StaticBoard& b, const StaticBoard& since);

}  // namespace xlat
