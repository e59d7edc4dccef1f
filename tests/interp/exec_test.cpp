// The instruction step through the interpreter: one row per instruction class with its edge values,
// guest address errors, coprocessor moves and the software load delay of kernel code.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/interp/interp_state.h"
#include "tests/interp/interp_fixture.h"
#include "tests/interp/mips_words.h"

namespace interp_test {
namespace {

using namespace mips;
using Regs = std::vector<std::pair<int, uint32_t>>;

// All eight bytes differ, so a result shows which addresses it came from. Little-endian memory at
// kData reads 44 33 22 11 BB AA 99 88, and the byte at kData + 7, 0x88, has its sign bit set: LB
// gives 0xFFFFFF88, LBU 0x88.
inline constexpr uint32_t kDataWord0 = 0x11223344;
inline constexpr uint32_t kDataWord1 = 0x8899AABB;
// Where pc stands after an exception taken with SR.BEV clear; with BEV set the rows expect
// kRomVector instead.
inline constexpr uint32_t kRamVector = 0x80000080;
inline constexpr uint32_t kRomVector = 0xBFC00180;
inline constexpr uint32_t kSrBev = 1u << 22;
inline constexpr uint32_t kSrCu2 = 1u << 30;
// Cause after a GTE word while SR.CU2 is clear: Coprocessor Unusable (11) with CE = 2.
inline constexpr uint32_t kGteUnusable = (2u << 28) | (11u << 2);
inline constexpr uint32_t kGteRtps = 0x4A180001;
inline constexpr int kCop0Sr = kPsxCop0Sr, kCop0Cause = kPsxCop0Cause, kCop0Epc = kPsxCop0Epc, kCop0Bad = kPsxCop0BadVAddr;

// A row states only what it cares about: registers missing from expect and cop0_expect are not
// compared, and the defaults describe code that returns through the appended JR r0.
struct Row {
    std::string name;
    Regs regs;                   // set before the run
    std::vector<uint32_t> code;  // at kCode, followed by JR r0 / NOP
    Regs expect;                 // general registers after the run
    Regs cop0_in = {};
    Regs cop0_expect = {};
    // 0 is where JR r0 leaves pc; a row whose code raises an exception names a vector here, since
    // it never reaches that JR.
    uint32_t expect_pc = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of a dump
// of the object's bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Even but not a multiple of 4, so LW and SW fault on it while a halfword access would not; the LH
// row therefore uses kData + 1.
const uint32_t kMisaligned = kData + 2;

// LWR at kData + 1 puts bytes 33 22 11 in the low three bytes (0x00112233) and LWL at kData + 4
// puts BB on top: 0xBB112233. SRLV uses the low five bits of its count, so 36 shifts by 4. MULT
// takes 0xFFFFFFFE as -2 and yields -6, MULTU yields 0x2FFFFFFFA. Exception entry shifts SR's mode
// stack left by two, 1 to 4; RFE shifts it back and keeps the top pair, 0x3C to 0x3F. In a delay
// slot EPC names the branch and Cause gets bit 31.
const std::vector<Row> kRows = {
    {"add_wraps_without_exception", {{8, 0x7FFFFFFF}, {9, 1}}, {add(10, 8, 9)}, {{10, 0x80000000}}},
    {"sub_wraps", {{8, 5}, {9, 7}}, {sub(10, 8, 9)}, {{10, 0xFFFFFFFE}}},
    {"set_less_than_signed_and_unsigned", {{8, 0xFFFFFFFF}, {9, 1}},
     {slt(10, 8, 9), sltu(11, 8, 9), slti(12, 8, 0), sltiu(13, 9, -1)},
     {{10, 1}, {11, 0}, {12, 1}, {13, 1}}},
    {"shifts_and_nor", {{8, 0x80000000}, {9, 36}}, {sra(10, 8, 4), srlv(11, 8, 9), nor(12, 0, 0)},
     {{10, 0xF8000000}, {11, 0x08000000}, {12, 0xFFFFFFFF}}},
    {"mult_and_multu", {{8, 0xFFFFFFFE}, {9, 3}}, {mult(8, 9), mfhi(10), mflo(11), multu(8, 9), mfhi(12), mflo(13)},
     {{10, 0xFFFFFFFF}, {11, 0xFFFFFFFA}, {12, 2}, {13, 0xFFFFFFFA}}},
    {"div_most_negative_by_minus_one", {{8, 0x80000000}, {9, 0xFFFFFFFF}}, {mips::div(8, 9), mflo(10), mfhi(11)},
     {{10, 0x80000000}, {11, 0}}},
    {"div_negative_by_zero", {{8, uint32_t(-5)}, {9, 0}}, {mips::div(8, 9), mflo(10), mfhi(11)}, {{10, 1}, {11, uint32_t(-5)}}},
    {"divu_by_zero", {{8, 5}, {9, 0}}, {divu(8, 9), mflo(10), mfhi(11)}, {{10, 0xFFFFFFFF}, {11, 5}}},
    {"immediates_and_r0_stays_zero", {}, {lui(8, 0x1234), ori(8, 8, 0x5678), addiu(9, 0, -1), addiu(0, 0, 5)},
     {{8, 0x12345678}, {9, 0xFFFFFFFF}, {0, 0}}},
    {"loads_extend", {{4, kData}}, {lb(8, 7, 4), lbu(9, 7, 4), lh(10, 6, 4), lhu(11, 6, 4), lw(12, 0, 4)},
     {{8, 0xFFFFFF88}, {9, 0x88}, {10, 0xFFFF8899}, {11, 0x8899}, {12, kDataWord0}}},
    {"lwr_lwl_misaligned_word", {{4, kData}}, {lwr(8, 1, 4), lwl(8, 4, 4)}, {{8, 0xBB112233}}},
    {"swr_swl_misaligned_word", {{4, kData}, {8, 0xAABBCCDD}}, {swr(8, 1, 4), swl(8, 4, 4), lw(9, 0, 4), lw(10, 4, 4)},
     {{9, 0xBBCCDD44}, {10, 0x8899AAAA}}},
    {"byte_half_word_stores", {{4, kData}, {8, 0xCAFEF00D}}, {sb(8, 0, 4), sh(8, 2, 4), sw(8, 4, 4), lw(9, 0, 4), lw(10, 4, 4)},
     {{9, 0xF00D330D}, {10, 0xCAFEF00D}}},
    {"bltzal_links_when_not_taken", {{8, 1}}, {bltzal(8, 2), nop()}, {{31, kCode + 8}}},
    {"bgezal_taken_runs_delay_slot", {},
     {bgezal(0, 2), addiu(9, 0, 1), addiu(10, 0, 1), addiu(11, 0, 1)},
     {{9, 1}, {10, 0}, {11, 1}, {31, kCode + 8}}},
    {"bne_not_taken_runs_delay_slot", {{8, 3}}, {bne(8, 8, 2), addiu(9, 0, 1), addiu(10, 0, 1)}, {{9, 1}, {10, 1}}},
    {"misaligned_lw_address_error", {{4, kMisaligned}}, {lw(8, 0, 4)}, {{8, 0}},
     {{kCop0Sr, 1}}, {{kCop0Bad, kMisaligned}, {kCop0Epc, kCode}, {kCop0Cause, 4 << 2}, {kCop0Sr, 4}}, kRamVector},
    {"misaligned_lh_with_bev_uses_rom_vector", {{4, kData + 1}}, {lh(8, 0, 4)}, {},
     {{kCop0Sr, kSrBev}}, {{kCop0Bad, kData + 1}, {kCop0Cause, 4 << 2}}, kRomVector},
    {"misaligned_sw_store_error", {{4, kMisaligned}}, {sw(8, 0, 4)}, {},
     {}, {{kCop0Bad, kMisaligned}, {kCop0Cause, 5 << 2}, {kCop0Epc, kCode}}, kRamVector},
    {"misaligned_jr_skips_delay_slot", {{8, kCode + 0x101}}, {jr(8), addiu(9, 0, 1)}, {{9, 0}},
     {}, {{kCop0Bad, kCode + 0x101}, {kCop0Epc, kCode}, {kCop0Cause, 4 << 2}}, kRamVector},
    {"exception_in_delay_slot_belongs_to_branch", {{4, kMisaligned}}, {beq(0, 0, 4), lw(8, 0, 4)}, {},
     {}, {{kCop0Epc, kCode}, {kCop0Cause, 0x80000000u | (4 << 2)}}, kRamVector},
    {"cause_write_changes_only_software_bits", {{8, 0xFFFFFFFF}}, {mtc0(8, kCop0Cause), mfc0(9, kCop0Cause)},
     {{9, 0x310}}, {{kCop0Cause, 0x10}}, {{kCop0Cause, 0x310}}},
    {"rfe_pops_mode_stack", {}, {rfe()}, {}, {{kCop0Sr, 0x3C}}, {{kCop0Sr, 0x3F}}},
    {"gte_data_move_round_trip", {{8, 0x00050003}}, {mtc2(8, 0), mfc2(9, 0)}, {{9, 0x00050003}}, {{kCop0Sr, kSrCu2}}},
    // Words without a decoding raise Reserved Instruction; COP1, COP3 and the coprocessor loads and
    // stores other than LWC2 and SWC2 raise Coprocessor Unusable (CE = the coprocessor) unless SR
    // marks the coprocessor usable, and so do COP2, LWC2 and SWC2, which the GTE answers only when SR
    // marks it usable; the other COP0 and COP2 forms do nothing.
    {"reserved_primary_opcode", {}, {0xFC000000}, {}, {{kCop0Sr, 1}},
     {{kCop0Epc, kCode}, {kCop0Cause, 10 << 2}, {kCop0Sr, 4}}, kRamVector},
    {"reserved_special_function", {}, {0x0000003F}, {}, {{kCop0Sr, kSrBev}}, {{kCop0Cause, 10 << 2}}, kRomVector},
    {"reserved_in_delay_slot_belongs_to_branch", {}, {beq(0, 0, 4), 0xFC000000}, {}, {},
     {{kCop0Epc, kCode}, {kCop0Cause, 0x80000000u | (10 << 2)}}, kRamVector},
    {"cop1_unusable", {}, {0x44000000}, {}, {}, {{kCop0Epc, kCode}, {kCop0Cause, (1u << 28) | (11 << 2)}}, kRamVector},
    {"swc3_unusable", {}, {0xEC000000}, {}, {}, {{kCop0Cause, (3u << 28) | (11 << 2)}}, kRamVector},
    {"lwc0_unusable", {}, {0xC0000000}, {}, {}, {{kCop0Cause, 11 << 2}}, kRamVector},
    {"cop1_and_lwc1_usable_do_nothing", {}, {0x44000000, 0xC4000000, addiu(9, 0, 1)}, {{9, 1}},
     {{kCop0Sr, 1u << 29}}, {{kCop0Cause, 0}}},
    {"cop0_and_cop2_unknown_forms_do_nothing", {}, {0x43E00000, 0x42000001, 0x48200000, addiu(9, 0, 1)}, {{9, 1}},
     {{kCop0Sr, kSrCu2}}, {{kCop0Cause, 0}}},
    {"mtc2_gte_unusable", {{8, 0x00050003}}, {mtc2(8, 0)}, {}, {{kCop0Sr, 1}},
     {{kCop0Epc, kCode}, {kCop0Cause, kGteUnusable}, {kCop0Sr, 4}}, kRamVector},
    {"gte_command_unusable", {}, {kGteRtps}, {}, {{kCop0Sr, kSrBev}}, {{kCop0Cause, kGteUnusable}}, kRomVector},
    {"lwc2_gte_unusable", {{4, kData}}, {lwc2(0, 0, 4)}, {}, {}, {{kCop0Epc, kCode}, {kCop0Cause, kGteUnusable}},
     kRamVector},
    {"swc2_gte_unusable", {{4, kData}}, {swc2(0, 0, 4)}, {}, {}, {{kCop0Cause, kGteUnusable}}, kRamVector},
    {"swc2_in_delay_slot_gte_unusable_belongs_to_branch", {{4, kData}}, {beq(0, 0, 4), swc2(0, 0, 4)}, {}, {},
     {{kCop0Epc, kCode}, {kCop0Cause, 0x80000000u | kGteUnusable}}, kRamVector},
    {"regimm_decodes_rt_bit_zero", {{8, 0xFFFFFFFF}},
     {0x05020002 /* rt 2: BLTZ, taken */, addiu(9, 0, 1), addiu(10, 0, 1), 0x05030002 /* rt 3: BGEZ */,
      addiu(11, 0, 1)},
     {{9, 1}, {10, 0}, {11, 1}, {31, 0}}},
};

class InstructionTable : public InterpTest, public ::testing::WithParamInterface<Row> {};

TEST_P(InstructionTable, EndsInExpectedState)
{
    const Row& row = GetParam();
    write_words(kData, {kDataWord0, kDataWord1});
    uint32_t at = kCode;
    for (uint32_t w : row.code) {
        write_word(at, w);
        at += 4;
    }
    // Here at points just past the row's code: three words put the JR at kCode + 12. r0 is zero,
    // so the jump goes to 0, which is also run()'s default expected_ret, and the NOP fills its
    // delay slot.
    write_words(at, {jr(0), nop()});
    for (auto [reg, value] : row.regs)
        cpu_.gpr[reg] = value;
    // A plain store is enough for SR as well, because SetUp gave the memory module a pointer to
    // this array's SR element.
    for (auto [reg, value] : row.cop0_in)
        cpu_.cop0[reg] = value;

    // 1 is expected even of rows that end in an exception: the interpreter handled the code, and
    // pc tells the two endings apart.
    EXPECT_EQ(run(kCode), 1);
    EXPECT_EQ(cpu_.pc, row.expect_pc);
    for (auto [reg, value] : row.expect)
        EXPECT_EQ(cpu_.gpr[reg], value) << "r" << reg;
    for (auto [reg, value] : row.cop0_expect)
        EXPECT_EQ(cpu_.cop0[reg], value) << "cop0 r" << reg;
}

// The row names become part of the test names, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, InstructionTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The J at kCode + 8 sits in the delay slot of the taken BEQ at kCode + 4. The interpreter stops
// there instead of following either of the two targets.
TEST_F(InterpTest, JumpInDelaySlotStopsAsUnsupported)
{
    write_words(kCode, {addiu(8, 0, 1), beq(0, 0, 4), j(kCode + 0x40), addiu(9, 0, 1)});
    const uint64_t midblock = g_dirty_ram_unsupported_midblock;
    EXPECT_EQ(run(kCode), 1);
    // pc is 0 after an ordinary return too, so the counter, the reason and the pc recorded below
    // are what identify the stop.
    EXPECT_EQ(cpu_.pc, 0u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock + 1);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "control-transfer in delay slot");
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, kCode + 8);
    EXPECT_EQ(cpu_.gpr[9], 0u);
}

// Kernel code sees a register's old value right after a load; game RAM sees the new one at once.
struct LoadDelayCase {
    const char* name;
    uint32_t code;
    uint32_t seen_by_next;
};

class LoadDelayWindow : public InterpTest, public ::testing::WithParamInterface<LoadDelayCase> {};

TEST_P(LoadDelayWindow, NextInstructionSeesWindowValue)
{
    const LoadDelayCase& c = GetParam();
    // Only the case below kCode marks its range; write_words stores straight into the RAM array
    // and marks nothing. 0x100 bytes cover the 20 bytes of code.
    if (c.code < kCode)
        dirty_ram_mark_executable_range(psx_phys(c.code), 0x100);
    write_words(kData, {kDataWord0, kDataWord1});
    // r2 starts as 0x55. The first ADDU copies it in the load's delay: r3 gets 0x55 in kernel RAM,
    // 0x11223344 in game RAM. The second ADDU comes one instruction later and sees 0x11223344 in
    // both.
    write_words(c.code, {lw(2, 0, 4), addu(3, 2, 0), addu(5, 2, 0), jr(0), nop()});
    cpu_.gpr[2] = 0x55;
    cpu_.gpr[4] = kData;
    EXPECT_EQ(run(c.code), 1);
    EXPECT_EQ(cpu_.gpr[3], c.seen_by_next);
    EXPECT_EQ(cpu_.gpr[5], kDataWord0);
    EXPECT_EQ(cpu_.gpr[2], kDataWord0);
}

INSTANTIATE_TEST_SUITE_P(Windows, LoadDelayWindow,
                         ::testing::Values(LoadDelayCase{"kernel_ram", 0x80001000, 0x55},
                                           LoadDelayCase{"game_ram", kCode, kDataWord0}),
                         [](const ::testing::TestParamInfo<LoadDelayCase>& info) { return info.param.name; });

TEST_F(InterpTest, LwlInLoadDelaySlotMergesLoadedValue)
{
    const uint32_t kernel_code = 0x80001000;
    dirty_ram_mark_executable_range(psx_phys(kernel_code), 0x100);
    write_words(kData, {kDataWord0, kDataWord1});
    // The LW's 0x11223344 is still pending when LWL runs. LWL at kData + 5 loads AA BB into the
    // upper half and keeps the lower half of r2: with the pending value that gives 0xAABB3344,
    // with the old one it would give 0xAABB0055.
    write_words(kernel_code, {lw(2, 0, 4), lwl(2, 5, 4), addu(3, 2, 0), jr(0), nop()});
    cpu_.gpr[2] = 0x55;
    cpu_.gpr[4] = kData;
    EXPECT_EQ(run(kernel_code), 1);
    EXPECT_EQ(cpu_.gpr[3], kDataWord0);   // the LWL's own result is still in its delay
    EXPECT_EQ(cpu_.gpr[2], 0xAABB3344u);  // merged with the committed LW value, not 0x55
}

}  // namespace
}  // namespace interp_test
