// The command entry as generated code calls it: the ready cycle per command and the halt on an
// unknown command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/core/psx_cycles.h"
#include "tests/gte/gte_test_util.h"

using namespace gte_test;

namespace {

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
    gte_execute(&g.cpu, 0x01 | kSf);
    EXPECT_EQ(psx_cycle_count, 1014u);
    EXPECT_EQ(g.cpu.gte_ready_cycle, 1028u);
}

TEST(GteExecute, UnknownCommandHaltsNamingTheCommandAndWord)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvane_gte_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct HaltCase {
        uint32_t word;
        const char* message;
    };
    const HaltCase cases[] = {
        {0x01F80000, "GTE: unknown command 0x00 \\(command word 0x01F80000\\)"},
        {0x0000001A, "GTE: unknown command 0x1A \\(command word 0x0000001A\\)"},
    };
    for (const HaltCase& c : cases) {
        Gte g;
        EXPECT_EXIT(
            {
                if (::chdir(folder.c_str()) != 0)
                    std::abort();
                gte_execute(&g.cpu, c.word);
            },
            ::testing::ExitedWithCode(1), c.message);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
