// Fixture dispatch tables and hand-written continuation-form functions, standing where the generated
// BIOS and game units stand in the product. Each function leaves its next PC in cpu->pc and returns.
#include <cstdint>

#include "runtime/core/dispatch.h"
#include "runtime/core/dispatch_tables.h"
#include "runtime/core/psx_bios_backend.h"
#include "tests/core/core_fixture.h"
#include "tests/core/fixture_tables.h"
#include "tests/support/fixture_backend.h"

namespace core_test {

std::vector<std::string>& trace()
{
    static std::vector<std::string> log;
    return log;
}

namespace {

void fn_vector_fallback(CPUState* cpu)
{
    trace().push_back("vector-fallback");
    cpu->pc = 0;
}

void fn_kernel(CPUState* cpu)
{
    trace().push_back("kernel");
    cpu->pc = 0;
}

void fn_kernel_patched(CPUState* cpu)
{
    trace().push_back("kernel-patched");
    cpu->pc = 0;
}

// A BIOS body with one resume label: it calls the callee and continues after the call.
void fn_caller(CPUState* cpu)
{
    g_psx_last_fn_entry = kCallerEntry;
    const uint32_t resume = cpu->pc;
    cpu->pc = 0;
    if (resume == kCallerReturn) {
        trace().push_back("caller-resumed");
        cpu->pc = 0;
        return;
    }
    trace().push_back("caller");
    cpu->gpr[kPsxRegRa] = kCallerReturn;
    cpu->pc = kCallee;
}

void fn_caller_cont(CPUState* cpu)
{
    cpu->pc = kCallerReturn;
    fn_caller(cpu);
}

// JR ra.
void fn_callee(CPUState* cpu)
{
    trace().push_back("callee");
    cpu->pc = cpu->gpr[kPsxRegRa];
}

// Pushes a frame and jumps to the recursion's return point, as a deeper level of a recursion would.
void fn_deeper(CPUState* cpu)
{
    trace().push_back("deeper");
    cpu->gpr[kPsxRegSp] -= kFrameSize;
    cpu->pc = kRecursionReturn;
}

// The recursion's return point: a deeper level pops its frame and returns to the same address.
void fn_recursion_return(CPUState* cpu)
{
    trace().push_back("recursion-return");
    cpu->gpr[kPsxRegSp] += kFrameSize;
    cpu->pc = kRecursionReturn;
}

// Calls guest code natively through a nested run, as the interpreter does.
void fn_nested_caller(CPUState* cpu)
{
    trace().push_back("nested-caller");
    cpu->gpr[kPsxRegRa] = kNestedReturn;
    psx_dispatch_call(cpu, kBailCallee, kNestedReturn);
    if (g_psx_call_bail != 0) {
        trace().push_back("nested-caller-bailed");
        return;
    }
    trace().push_back("nested-caller-back");
    cpu->pc = kNestedReturn;
}

// Leaves without a next PC, with r31 set to the test's escape register.
void fn_bail_callee(CPUState* cpu)
{
    trace().push_back("bail-callee");
    cpu->gpr[kPsxRegRa] = cpu->gpr[kEscapeReg];
    cpu->pc = 0;
}

// Ends the run.
void fn_target(CPUState* cpu)
{
    trace().push_back("target");
    cpu->pc = 0;
}

// Jumps to the test's continuation register.
void fn_jump_reg(CPUState* cpu)
{
    trace().push_back("jump-reg");
    cpu->pc = cpu->gpr[kContinueReg];
}

void fn_shell(CPUState* cpu)
{
    trace().push_back("shell");
    cpu->pc = 0;
}

// A game body with a label at kGameLabel.
void fn_game(CPUState* cpu)
{
    const uint32_t resume = cpu->pc;
    cpu->pc = 0;
    if (resume == kGameLabel) {
        trace().push_back("game-resumed");
        return;
    }
    g_psx_last_fn_entry = kGameEntry;
    trace().push_back("game");
}

void fn_game_disabled(CPUState* cpu)
{
    trace().push_back("game-disabled");
    cpu->pc = 0;
}

const PsxBiosImage kTestImage = {
    0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kPsxBiosRomSize, 0, 0, "", "FIXTURE", 1,
};

// One record per kernel RAM row of the table.
const PsxBiosKernelBody kKernelBodies[] = {
    {0x600, 0x600, 0x640},
    {0x700, 0x700, 0x740},
    {0, 0, 0},
};

}  // namespace

const PsxBiosBackend kTestBackend = {&kTestImage, corvane_test::fixture_bios_dispatch,
                                     corvane_test::fixture_bios_dispatch_call, kKernelBodies, 2};

}  // namespace core_test

using namespace core_test;

const PsxBiosBackend* const psx_bios_registry[] = {&kTestBackend};
const uint32_t psx_bios_registry_count = 1;

const PsxBiosDispatchEntry dispatch_table[] = {
    {0x000000A0, 0, fn_vector_fallback},
    {0x00000600, 0, fn_kernel},
    {0x00000700, 0, fn_kernel_patched},
    {psx_phys(kHighRamTarget), 0, fn_target},
    {psx_phys(kCallerEntry), 0, fn_caller},
    {psx_phys(kCallerReturn), 0, fn_caller_cont},
    {psx_phys(kCallee), 0, fn_callee},
    {psx_phys(kDeeper), 0, fn_deeper},
    {psx_phys(kRecursionReturn), 0, fn_recursion_return},
    {psx_phys(kNestedCaller), 0, fn_nested_caller},
    {psx_phys(kBailCallee), 0, fn_bail_callee},
    {psx_phys(kTarget), 0, fn_target},
    {psx_phys(kJumpReg), 0, fn_jump_reg},
    {psx_phys(kVectorTarget), 0, fn_target},
    {kShellKey, 0, fn_shell},
    {0, 0, nullptr},
};

const PsxGameDispatchEntry k_psx_game_dispatch[] = {
    {kGameEntry, 0, 0, 1, fn_game},
    {kGameLabel, kGameLabel, 0, 1, fn_game},
    {kGameDisabled, 0, 1, 0, fn_game_disabled},
    {0, 0, 0, 0, nullptr},
};

const PsxGameCodeRange k_psx_game_code_ranges[] = {
    {kGameEntry, 0x100},
    {kGameDisabled, 0x10},
    {0, 0},
};
