// The command entry as generated code calls it: the ready cycle per command, and an unknown
// command that changes nothing and is counted.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/psx_cycles.h"
#include "runtime/gte/gte_diag.h"
#include "tests/gte/gte_test_util.h"

using namespace gte_test;

namespace {

// A command number and the cycles from its start until its result is ready.
struct LatencyCase {
    uint32_t number;
    uint64_t cycles;
};

TEST(GteExecute, EachCommandSetsItsReadyCycle)
{
    const LatencyCase cases[] = {
        {0x01, 14}, {0x06, 7},  {0x0C, 5},  {0x10, 7},  {0x11, 7},  {0x12, 7}, {0x13, 18}, {0x14, 12},
        {0x16, 43}, {0x1B, 16}, {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4}, {0x29, 7},  {0x2A, 16},
        {0x2D, 4},  {0x2E, 4},  {0x30, 22}, {0x3D, 4},  {0x3E, 4},  {0x3F, 38},
    };
    for (const LatencyCase& c : cases) {
        // Fresh registers for each row: a ready cycle carried over from the row before could stall
        // the command and move its start away from 1000.
        Gte g;
        psx_cycles_reset_for_boot();
        psx_cycle_count = 1000;
        gte_execute(&g.cpu, c.number | kSf);
        EXPECT_EQ(g.cpu.gte_ready_cycle, 1000 + c.cycles) << std::hex << c.number;
    }
}

TEST(GteExecute, ACommandBeforeTheLastIsReadyWaitsForIt)
{
    Gte g;
    psx_cycles_reset_for_boot();
    psx_cycle_count = 1000;
    gte_execute(&g.cpu, 0x01 | kSf);
    // Issued at 1000 while the first result is due at 1000 + 14: the clock first advances to 1014,
    // then the new ready cycle is 1014 + 14 = 1028.
    gte_execute(&g.cpu, 0x01 | kSf);
    EXPECT_EQ(psx_cycle_count, 1014u);
    EXPECT_EQ(g.cpu.gte_ready_cycle, 1028u);
}

TEST(GteExecute, UnknownCommandChangesNoRegisterAndIsCounted)
{
    // The first word has command number 0 with higher bits set, the second is the unused number
    // 0x1A.
    for (const uint32_t word : {0x01F80000u, 0x0000001Au}) {
        Gte g;
        // Each register gets its own value, so a cleared, swapped or overwritten one fails the
        // comparison.
        for (uint32_t i = 0; i < 32; ++i) {
            g.cpu.gte_data[i] = 0x1000 + i;
            g.cpu.gte_ctrl[i] = 0x2000 + i;
        }
        const Gte before = g;
        // The counter is global and may already be above 0, so the test checks its increase.
        const uint64_t counted = g_gte_unknown_commands;
        gte_execute(&g.cpu, word);
        EXPECT_EQ(g_gte_unknown_commands, counted + 1);
        EXPECT_EQ(g_gte_last_unknown_word, word);
        EXPECT_EQ(std::memcmp(g.cpu.gte_data, before.cpu.gte_data, sizeof g.cpu.gte_data), 0) << std::hex << word;
        EXPECT_EQ(std::memcmp(g.cpu.gte_ctrl, before.cpu.gte_ctrl, sizeof g.cpu.gte_ctrl), 0) << std::hex << word;
    }
}

}  // namespace
