// Shared by the high-level BIOS's files: the event-control-block functions it serves.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// The event table as the guest kernel describes it: its address and entry count.
struct BiosHleEvcbTable {
    uint32_t base;
    uint32_t count;
};

// Reads the table description from kernel memory; false when it is missing or implausible.
bool bios_hle_evcb_table(CPUState* cpu, BiosHleEvcbTable* table);

// Serves B0 function fn on the table: sets v0 and returns the cost in cycles, or returns false for a
// function that is not served here.
bool bios_hle_evcb_call(CPUState* cpu, const BiosHleEvcbTable& table, uint32_t fn, uint32_t* cost);
