// The exit trace: its exact text for a short run, the tail of a long one, and the stack window read
// from RAM and the scratchpad without the bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/exit_trace.h"
#include "app/shutdown.h"
#include "runtime/core/fntrace.h"
#include "runtime/interp/interp_state.h"
#include "tests/support/temp_folder.h"
#include "platform/byte_io.h"
#include "runtime/core/memory.h"

namespace {

struct RingDeleter {
    void operator()(FnTraceEntry* p) const { std::free(p); }
};
using Ring = std::unique_ptr<FnTraceEntry, RingDeleter>;

Ring make_ring()
{
    return Ring(static_cast<FnTraceEntry*>(std::calloc(kFnTraceRingSize, sizeof(FnTraceEntry))));
}

void put_ram_word(uint32_t offset, uint32_t value)
{
    platform::le_put_u32(memory_get_ram_ptr() + offset, value);
}

TEST(ExitTrace, GoldenTextForTwoCalls)
{
    std::fill(memory_get_ram_ptr(), memory_get_ram_ptr() + kPsxRamSize, 0);
    Ring ring = make_ring();
    ring.get()[0] = FnTraceEntry{3, 0x80010000, 0x80010100, 1, 2, 0, 0, 0, 0x801FFF00};
    ring.get()[1] = FnTraceEntry{4, 0x80010200, 0x80010300, 5, 6, 0, 0, 0, 0x801FFEF0};
    CPUState cpu{};
    cpu.pc = 0x80010204;
    cpu.gpr[kPsxRegRa] = 0x80010300;
    cpu.gpr[kPsxRegSp] = 0x80000040;  // the window starts at 0x80000000
    put_ram_word(0x0, 0xDEADBEEF);
    put_ram_word(0x9C, 0x12345678);  // the last word of the window
    const std::string text = exit_trace_text(cpu, 2, ring.get());

    std::string expected =
        "{\n"
        "  \"final_pc\": \"0x80010204\",\n"
        "  \"final_ra\": \"0x80010300\",\n"
        "  \"final_sp\": \"0x80000040\",\n"
        "  \"fntrace_seq\": 2,\n"
        "  \"tail\": [\n"
        "    {\"seq\":0,\"frame\":3,\"target\":\"0x80010000\",\"ra\":\"0x80010100\",\"sp\":\"0x801FFF00\",\"a0\":\"0x00000001\",\"a1\":\"0x00000002\"},\n"
        "    {\"seq\":1,\"frame\":4,\"target\":\"0x80010200\",\"ra\":\"0x80010300\",\"sp\":\"0x801FFEF0\",\"a0\":\"0x00000005\",\"a1\":\"0x00000006\"}\n"
        "  ],\n"
        "  \"stack\": [\n";
    for (uint32_t i = 0; i < kExitTraceStackWords; ++i) {
        char line[96];
        const uint32_t value = i == 0 ? 0xDEADBEEF : i == kExitTraceStackWords - 1 ? 0x12345678 : 0;
        std::snprintf(line, sizeof line, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", 0x80000000 + 4 * i, value,
                      i + 1 < kExitTraceStackWords ? "," : "");
        expected += line;
    }
    expected += "  ]\n}\n";
    EXPECT_EQ(text, expected);
}

TEST(ExitTrace, EmptyTailAndLongRunTail)
{
    CPUState cpu{};
    cpu.gpr[kPsxRegSp] = 0x801FFF02;  // not word-aligned
    const std::string empty = exit_trace_text(cpu, 0, nullptr);
    EXPECT_NE(empty.find("  \"tail\": [\n  ],\n"), std::string::npos);
    EXPECT_NE(empty.find("{\"addr\":\"0x801FFEC0\""), std::string::npos);  // (sp - 64) rounded down

    Ring ring = make_ring();
    const uint64_t seq = 10000000;
    for (uint32_t slot = 1611264; slot <= 1611391; ++slot)
        ring.get()[slot].pc = slot;
    const std::string text = exit_trace_text(cpu, seq, ring.get());
    EXPECT_NE(text.find("{\"seq\":9999872,\"frame\":0,\"target\":\"0x00189600\""), std::string::npos);
    EXPECT_NE(text.find("{\"seq\":9999999,\"frame\":0,\"target\":\"0x0018967F\""), std::string::npos);
    EXPECT_EQ(text.find("\"seq\":9999871"), std::string::npos);
}

TEST(ExitTrace, StackReadWithoutTheBusAndWithoutWrapping)
{
    memory_get_scratchpad_ptr()[0] = 0x11;
    put_ram_word(0x1000, 0xCAFEF00D);
    EXPECT_EQ(exit_trace_peek_word(0x1F800000), 0x11u);
    EXPECT_EQ(exit_trace_peek_word(0xA0001000), 0xCAFEF00Du);  // KSEG1 alias of RAM
    EXPECT_EQ(exit_trace_peek_word(0x00601000), 0xCAFEF00Du);  // a RAM mirror
    EXPECT_EQ(exit_trace_peek_word(0x1F801810), 0u);           // a device register: never read
    EXPECT_EQ(exit_trace_peek_word(0xBFC00000), 0u);

    CPUState cpu{};
    cpu.gpr[kPsxRegSp] = 0x10;  // below the window's 64 bytes: it starts at 0, not at the top
    const std::string text = exit_trace_text(cpu, 0, nullptr);
    EXPECT_NE(text.find("  \"stack\": [\n    {\"addr\":\"0x00000000\""), std::string::npos);
    EXPECT_EQ(text.find("0xFFFFFF"), std::string::npos);
}

// Guest code that came to its end because the interpreter stopped is no completed run: the exit
// names the stop and its status is 1. A stop that later dispatch turns went past ends nothing.
TEST(ExitPath, AnInterpreterStopAtTheEndExitsWithItsReason)
{
    const corvane_test::TempWorkingFolder folder{"corvane_exit_stop"};
    CPUState cpu{};
    cpu.read_word = psx_read_word;
    g_dirty_ram_unsupported_midblock = 1;
    g_dirty_ram_last_unsupported_pc = 0x80012340;
    g_dirty_ram_last_unsupported_insn = 0x08004000;
    g_dirty_ram_last_unsupported_reason = "control-transfer in delay slot";
    g_dirty_ram_last_unsupported_turn = g_disp_tail_seq;
    EXPECT_TRUE(dirty_ram_run_ended_on_stop());
    EXPECT_EXIT(run_exit_path(cpu), ::testing::ExitedWithCode(1),
                "the interpreter stopped at PC=0x80012340 on the word 0x08004000 \\(control-transfer in delay slot\\)");
    ++g_disp_tail_seq;
    EXPECT_FALSE(dirty_ram_run_ended_on_stop());
    g_dirty_ram_unsupported_midblock = 0;
}

}  // namespace
