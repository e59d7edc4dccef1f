// A guest program whose words the console turns into exceptions or ignores, run through its
// generated functions and through the interpreter: every exception reaches the guest's own handler
// with its cause and EPC and the program goes on; the ignored coprocessor words, GPU commands and
// the SPU's 16-bit bus give the same results both ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/spu/spu.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/fixture_program.h"
#include "tests/support/temp_folder.h"

namespace {

// Cause as the handler reads it: the code in bits 2-6, the coprocessor of a Coprocessor Unusable
// exception in bits 28-29 (kept, like the other bits outside the code, by the exceptions after it).
constexpr uint32_t cause(uint32_t code, uint32_t ce = 0) { return (ce << 28) | (code << 2); }

struct LoggedFault {
    const char* where;  // the routine whose first word faults, or null for the scratchpad
    uint32_t cause;
};
inline constexpr uint32_t kScratchpad = 0x1F800000;
inline constexpr LoggedFault kFaults[] = {
    {"fault_reserved_primary", cause(10)},
    {"fault_reserved_special", cause(10)},
    {"fault_cop1_unusable", cause(11, 1)},
    {"fault_lwc3_unusable", cause(11, 3)},
    {nullptr, cause(6, 3)},
};
// The routines that ran to their end each count one in v0.
inline constexpr uint32_t kRoutinesRunThrough = 4;
// Voice 0's ADSR after a word store of 0x12345678 (read as a word, then its high half) and after a
// byte store of 0xCAFEBEEF to its low halfword, once the high one was cleared.
inline constexpr uint32_t kSpuReadback[] = {0x12345678, 0x1234, 0xBEEF};
inline constexpr uint64_t kIgnoredGpuWords = 2;

class GuestFaultsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(program_.load(CORVANE_GUEST_ELF_interp_guest_faults, &error)) << error;
        setenv("PSX_FORCE_INTERP", "1", 1);
    }

    uint32_t symbol(const char* name) const { return program_.elf().symbol_value(name).value_or(0); }

    corvane_test::FixtureProgram program_;
    corvane_test::TempFolder folder_{"corvane_guest_faults"};
};

TEST_P(GuestFaultsTest, ExceptionsReachTheHandlerAndIgnoredWordsAreIgnored)
{
    const bool generated = GetParam();
    program_.boot(folder_.write_blank_bios());
    gpu_init();
    spu_init();
    program_.place();
    const uint64_t ignored = g_gpu_ignored_commands;
    const uint64_t interpreted = program_.enter(generated);
    if (!generated) {
        EXPECT_GT(interpreted, 0u);
    }

    ASSERT_EQ(program_.ram_word("fault_log"), std::size(kFaults));
    for (size_t i = 0; i < std::size(kFaults); ++i) {
        const LoggedFault& f = kFaults[i];
        const uint32_t epc = f.where != nullptr ? symbol(f.where) : kScratchpad;
        EXPECT_EQ(program_.ram_word("fault_log", int(1 + 2 * i)), f.cause) << "fault " << i;
        EXPECT_EQ(program_.ram_word("fault_log", int(2 + 2 * i)), epc) << "fault " << i;
    }
    EXPECT_EQ(program_.cpu().gpr[kPsxRegV0], kRoutinesRunThrough);
    for (size_t i = 0; i < std::size(kSpuReadback); ++i)
        EXPECT_EQ(program_.ram_word("spu_readback", int(i)), kSpuReadback[i]) << "SPU word " << i;
    EXPECT_EQ(g_gpu_ignored_commands - ignored, kIgnoredGpuWords);
}

INSTANTIATE_TEST_SUITE_P(Runs, GuestFaultsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "generated" : "interpreted"; });

}  // namespace
