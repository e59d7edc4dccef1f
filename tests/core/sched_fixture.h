// Fixture of the exception, scheduler and tracking tests: hand-written continuation-form functions
// in their own dispatch tables (a RAM exception vector's handler, an interrupted worker, two BIOS
// threads), a zero BIOS image, the bus, and one CPUState wired to it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "tests/support/temp_folder.h"

namespace sched_test {

inline constexpr uint32_t kStackTop = 0x801FFF00;

// The handler the RAM vector leads to, and its label after a nested check.
inline constexpr uint32_t kHandler = 0xBFC10000;
inline constexpr uint32_t kHandlerCont = 0xBFC10010;
inline constexpr uint32_t kLowHandler = 0x80001000;   // lui k0,0x8000 / addiu k0,k0,0x1000
inline constexpr uint32_t kNegHandler = 0x80009000;   // lui k0,0x8001 / addiu k0,k0,-0x7000
inline constexpr uint32_t kRomHandler = 0xBFC00180;   // BEV set
// A worker that checks interrupts at the branch to its label.
inline constexpr uint32_t kWorker = 0xBFC20000;
inline constexpr uint32_t kWorkerCont = 0xBFC20010;
// A thread body that enables interrupts and ends, so its check comes at the end of the dispatch.
inline constexpr uint32_t kQuiet = 0xBFC40000;
// Two BIOS threads, each with two labels after its ChangeThread calls.
inline constexpr uint32_t kThreadA = 0xBFC30000;
inline constexpr uint32_t kThreadAResume = 0xBFC30010;
inline constexpr uint32_t kThreadADone = 0xBFC30020;
inline constexpr uint32_t kThreadB = 0xBFC31000;
inline constexpr uint32_t kThreadBResume = 0xBFC31010;

// Guest kernel thread data of the fixture: pointer word, current-TCB word, table of four TCBs.
inline constexpr uint32_t kCurrentWord = 0x80000120;
inline constexpr uint32_t kTcbBase = 0x80002000;
inline constexpr uint32_t kTcbCount = 4;
inline constexpr uint32_t kTcbA = kTcbBase;
inline constexpr uint32_t kTcbB = kTcbBase + 192;
// RAM words the threads count in.
inline constexpr uint32_t kCounterA = 0x80003000;
inline constexpr uint32_t kCounterB = 0x80003004;

// How the handler behaves.
struct HandlerScript {
    uint32_t ack_bits = ~0u;        // I_STAT bits it acknowledges
    bool clobber = true;            // leaves its own v0, v1 and ra
    uint32_t nest_source = 32;      // raises this source and checks again (32: never)
    bool return_by_rfe = true;
    bool change_thread = false;     // calls ChangeThread to TCB B
    uint32_t switch_to = 0;         // makes this TCB current, as the kernel's handler does (0: none)
    std::vector<uint32_t> saved_epc;  // EPC kept across a nested delivery, as a real handler does
};
HandlerScript& handler_script();
std::vector<std::string>& trace();
// When set, thread B asks to return to the launcher at its first entry.
bool& thread_b_leaves();
// The handler's entries and the r26 it found, per entry.
std::vector<uint32_t>& handler_k0();

class SchedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void enter_folder() const
    {
        if (::chdir(folder_.path().c_str()) != 0)
            std::abort();
    }
    // Writes the two vector instructions at 0x80000080.
    void set_vector(uint32_t w0, uint32_t w1);
    // Lays out the kernel's thread table with TCB A current and both in use.
    void make_threads();

    CPUState cpu_{};
    corvane_test::TempFolder folder_{"corvane_sched"};
};

}  // namespace sched_test
