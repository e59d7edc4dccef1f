// An undecodable word in translated game code raises the guest's Reserved Instruction exception:
// EPC, the pushed mode bits, the exception code and the vector by SR's BEV bit.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/core/dispatch_tables.h"
#include "runtime/core/psx_cycles.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/translator/translator_files.h"

namespace xlat_test {
namespace {

TEST(ReservedInstruction, RaisesTheGuestExceptionAtTheWord)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const fixture::ElfFile elf = read_elf(CORVANE_GUEST_ELF_xlat_reserved);
    const uint32_t start = symbol(elf, "_start");
    ASSERT_EQ(k_psx_game_dispatch[0].pc, start);
    struct Case {
        uint32_t sr, cause;
        uint32_t sr_after, cause_after, vector;
    };
    const Case cases[] = {
        {0x0000040D, 0xFFFFFFFF, 0x00000434, 0x7FFFFFAB, 0x80000080},  // RAM vectors
        {0x00400001, 0x00000400, 0x00400004, 0x00000428, 0xBFC00180},  // BEV: ROM vectors
    };
    for (const Case& c : cases) {
        psx_cycles_reset_for_boot();
        CPUState cpu{};
        cpu.cop0[kPsxCop0Sr] = c.sr;
        cpu.cop0[kPsxCop0Cause] = c.cause;
        cpu.gpr[kPsxRegRa] = 0x80012340;
        k_psx_game_dispatch[0].fn(&cpu);
        EXPECT_EQ(cpu.gpr[kPsxRegV0], 7u);  // the word before ran, the one after did not
        EXPECT_EQ(cpu.cop0[kPsxCop0Epc], start + 4);
        EXPECT_EQ(cpu.cop0[kPsxCop0Sr], c.sr_after);
        EXPECT_EQ(cpu.cop0[kPsxCop0Cause], c.cause_after);
        EXPECT_EQ(cpu.pc, c.vector);
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    }
}

}  // namespace
}  // namespace xlat_test
