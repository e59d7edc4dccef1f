// The run report: what each way of ending leaves on disk (the exit status, the reason, the fault
// section with its stack scan), and the formatting rules of its pieces.
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "runtime/core/memory.h"
#include "runtime/diag/crash_report.h"
#include "runtime/diag/debug_server.h"
#include "runtime/diag/guest_peek.h"
#include "tests/support/temp_folder.h"

namespace {

using corvane_test::TempFolder;
using corvane_test::TempWorkingFolder;
using nlohmann::json;

json read_report(const char* name = "psx_last_run_report.json")
{
    // The name is relative, so the report is sought in the current folder, which has to be the
    // temporary one the dump was made in. parse() throws on broken JSON, and that fails the test.
    return json::parse(TempFolder::read(name));
}

// Volatile keeps the compiler from seeing a constant null address, so the store below really
// happens at run time and raises the fault.
volatile uintptr_t s_null_address = 0;

// The fault is the point here, so the undefined-behaviour check must not stop it first.
__attribute__((no_sanitize_undefined, noinline)) void write_through_null()
{
    *reinterpret_cast<volatile int*>(s_null_address) = 1;
}

int fake_stack_profile(char* buf, int size)
{
    return std::snprintf(buf, size_t(size), "{\"now\":{\"f\":7,\"kb\":12},\"samples\":[]}");
}
// Claims one byte more than the buffer holds and writes nothing, so the report has to drop the
// section instead of reading past the buffer.
int oversized_stack_profile(char*, int size) { return size + 1; }

TEST(CrashReport, FatalHaltCarriesTheProbeReportAndTheHostStackProfileWhenItFits)
{
    for (const PsxStackProfileWriter writer : {&fake_stack_profile, &oversized_stack_profile}) {
        TempWorkingFolder folder("corvane_diag");
        // EXPECT_EXIT runs the block in a child process: the handlers, the writer and the halt
        // stay there, and the parent can check only the exit status and the file left in the
        // shared working folder.
        EXPECT_EXIT(
            {
                psx_crash_trace_install_handlers();
                psx_crash_trace_set_stack_profile(writer);
                psx_fatal_halt("stack");
            },
            ::testing::ExitedWithCode(1), "");
        const json report = read_report();
        EXPECT_TRUE(report["xprobe"].is_object());
        if (writer == &fake_stack_profile)
            EXPECT_EQ(report["stack_profile"]["now"]["kb"], 12);
        else
            EXPECT_FALSE(report.contains("stack_profile"));
    }
}

TEST(CrashReport, FatalHaltExitsWithStatusOneAndKeepsItsReason)
{
    struct Case {
        const char* message;
        const char* reported;
    };
    const Case cases[] = {{"GPU: bad packet", "GPU: bad packet"}, {nullptr, "(fatal)"}};
    for (const Case& c : cases) {
        // A fresh folder for each case, so a report left by the previous case can't pass for this
        // one.
        TempWorkingFolder folder("corvane_diag");
        EXPECT_EXIT(
            {
                psx_crash_trace_install_handlers();
                psx_fatal_halt(c.message);
            },
            ::testing::ExitedWithCode(1), "");
        const json report = read_report();
        EXPECT_EQ(report["reason"], c.reported);
        EXPECT_EQ(report["exit_origin"], "unknown");
        EXPECT_TRUE(report["native_stack"].is_object());
        EXPECT_TRUE(report["reentry_interp_8001A954"].contains("history"));
    }
}

TEST(CrashReport, OrdinaryExitWritesAtexitUnlessAFatalReasonIsRecorded)
{
    TempWorkingFolder folder("corvane_diag");
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_crash_trace_set_exit_origin("sdl_window_close");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_report()["reason"], "atexit");
    EXPECT_EQ(read_report()["exit_origin"], "sdl_window_close");

    // This child finds the report of the first one and has to replace it. It dumps with the fatal
    // reason before std::exit, so the exit handler must then leave the file alone; writing again
    // would put "atexit" back as the reason.
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            g_psx_fatal_reason = "savestate restore: non-dispatchable resume PC 0x00000000";
            psx_crash_trace_dump(g_psx_fatal_reason, nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_report()["reason"], "savestate restore: non-dispatchable resume PC 0x00000000");
}

TEST(CrashReport, WriteThroughNullLeavesAWriteFaultWithAStackScan)
{
    TempWorkingFolder folder("corvane_diag");
    // The handler writes the report, and the process must still die by SIGSEGV, so that whoever
    // started it sees a crash and not a normal exit.
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            write_through_null();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const json report = read_report();
    EXPECT_EQ(report["reason"], "signal_11");
    ASSERT_TRUE(report.contains("seh"));
    EXPECT_EQ(report["seh"]["access"], "write");
    EXPECT_EQ(report["seh"]["fault_addr"], "0x0");
    ASSERT_FALSE(report["seh"]["stack_scan"].empty());
    EXPECT_FALSE(report["seh"]["stack_scan"][0]["module"].get<std::string>().empty());
    EXPECT_GT(report["native_stack"]["text_hi_rva"].get<std::string>().size(), 2u);
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(CrashReport, AbortDumpsBothFilesAndEndsByTheSignal)
{
    TempWorkingFolder folder("corvane_diag");
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const json report = read_report();
    EXPECT_EQ(report["reason"], "signal_6");
    EXPECT_FALSE(report.contains("seh"));  // a raised signal carries no fault
    // Counted, because the checks inside the loop would pass without running if no dump had been
    // written.
    int dumps = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("psx_freeze_dump_psx-runtime_", 0) != 0)
            continue;
        ++dumps;
        const json dump = json::parse(TempFolder::read(entry.path()));
        EXPECT_EQ(dump["wedge_kind_name"], "fatal");
        EXPECT_TRUE(dump["main_stack"].empty());  // written on the main thread itself
        EXPECT_EQ(dump["dma_state"]["channels"].size(), 7u);
        EXPECT_TRUE(dump["irq_trace"]["entries"].is_array());
        EXPECT_EQ(dump["thread_trace"], json::array());
    }
    EXPECT_EQ(dumps, 1);
}

TEST(CrashReport, SecondSoftExitSignalEndsAtOnce)
{
    // The first signal only asks for a soft exit and returns; status 3 would mean that the request
    // was not recorded. The second must end the process inside raise() with status 0; status 4
    // would mean that it returned as well.
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::raise(SIGTERM);
            if (!psx_soft_exit_requested())
                std::_Exit(3);
            std::raise(SIGINT);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(0), "");
}

// Formatting, against a machine with RAM and a scratchpad.
class CrashReportFormat : public ::testing::Test {
protected:
    void SetUp() override { memory_init(bios_.write_blank_bios().c_str()); }
    json dump(const char* reason)
    {
        // Dumps in the test process itself, without a fault record. Each call replaces the report
        // on disk, while a json value read earlier keeps its contents.
        psx_crash_trace_dump(reason, nullptr);
        return read_report();
    }
    TempFolder bios_{"corvane_diag_bios"};
    TempWorkingFolder folder_{"corvane_diag"};
    CPUState cpu_{};
};

TEST_F(CrashReportFormat, ReasonIsEscapedAndControlCharactersDropped)
{
    debug_cpu_ptr = nullptr;
    const json report = dump("bad \"pc\" at C:\\x\nnext\tline");
    EXPECT_EQ(report["reason"], "bad \"pc\" at C:\\xnextline");
    EXPECT_EQ(dump("")["reason"], "(unknown)");
    // The text on disk is now that of the dump with the empty reason. It is searched unparsed
    // because parsing would lose the line layout.
    EXPECT_NE(TempFolder::read("psx_last_run_report.json").find("\n  \"cpu\": null,\n"), std::string::npos);
    EXPECT_EQ(report["ram_peeks"]["ra"]["addr"], "0x00000000");
    EXPECT_EQ(report["ram_peeks"]["jal_target"]["len"], 0);
    EXPECT_EQ(report["ram_peeks"]["scratchpad"]["len"], 1024);
}

TEST_F(CrashReportFormat, JumpTargetPeekFollowsTheCallBeforeRa)
{
    // A JAL to 0x80012340 at 0x80010000: ra is 8 bytes past it.
    const uint32_t jal = (3u << 26) | (0x00012340u >> 2);
    // The word is 0x0C0048D0, stored little-endian as D0 48 00 0C. Guest address 0x80010000 is
    // offset 0x10000 in RAM.
    g_psx_ram[0x10000] = uint8_t(jal);
    g_psx_ram[0x10001] = uint8_t(jal >> 8);
    g_psx_ram[0x10002] = uint8_t(jal >> 16);
    g_psx_ram[0x10003] = uint8_t(jal >> 24);
    cpu_.gpr[kPsxRegRa] = 0x80010008;
    debug_cpu_ptr = &cpu_;
    json report = dump("x");
    EXPECT_EQ(report["ram_peeks"]["jal_target"]["addr"], "0x80012340");
    EXPECT_EQ(report["ram_peeks"]["jal_target"]["len"], 64);
    // The peek around ra starts 32 bytes before it: 0x80010008 - 0x20 = 0x8000FFE8.
    EXPECT_EQ(report["ram_peeks"]["ra"]["addr"], "0x8000FFE8");
    EXPECT_EQ(report["cpu"]["gpr"][31], "0x80010008");

    // With ra = 4 there is no room for a call 8 bytes before it, nor for 32 bytes of lead: no
    // target is peeked, and the ra peek starts at ra itself instead of wrapping below zero.
    cpu_.gpr[kPsxRegRa] = 4;
    report = dump("x");
    EXPECT_EQ(report["ram_peeks"]["jal_target"]["len"], 0);
    EXPECT_EQ(report["ram_peeks"]["ra"]["addr"], "0x00000004");
    // The pointer is global and cpu_ goes with the fixture, so it is withdrawn before the test
    // ends.
    debug_cpu_ptr = nullptr;
}

TEST_F(CrashReportFormat, PeeksClipToScratchpadAndRamEnds)
{
    struct Case {
        uint32_t addr;
        uint32_t len;
    };
    const Case cases[] = {
        {kScratchpadBase + kScratchpadBytes - 16, 16},  // clipped at the scratchpad's end
        {0x801FFFF0, 16},                               // clipped at the end of RAM
        {0xBFC00000, 0},                                // BIOS ROM: not peeked
        {0x1F801070, 0},                                // I/O: not peeked
        {0x80010000, 64},
    };
    // Each peek asks for 64 bytes, so 64 means unclipped and 0 refused.
    for (const Case& c : cases)
        EXPECT_EQ(guest_peek(c.addr, 64).len, c.len) << std::hex << c.addr;
}

TEST_F(CrashReportFormat, UnknownDispatchTailShowsAtMostFifty)
{
    for (uint32_t i = 0; i < 70000; ++i)
        psx_unknown_dispatch_record(0x80100000 + i * 4, 0x100000 + i * 4, 0x80010008, i, 0);
    // Of the 70000 records the tail shows the last 50, numbers 69950 to 69999; a0 was the loop
    // index, and 69999 is 0x1116F.
    const json report = dump("x");
    const json& tail = report["unknown_dispatch_tail"];
    EXPECT_EQ(tail["total"], 70000);
    EXPECT_EQ(tail["count"], 50);
    ASSERT_EQ(tail["entries"].size(), 50u);
    EXPECT_EQ(tail["entries"][0]["seq"], 69950);
    EXPECT_EQ(tail["entries"][49]["a0"], "0x0001116F");
    psx_unknown_dispatch_reset();
}

}  // namespace
