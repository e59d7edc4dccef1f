// Runs of register instructions in modified RAM, which the run loop steps without repeating the
// step's switch tests while nothing can have changed them: they must end exactly as the full step
// ends them. The reference is the same words in kernel RAM, where every instruction takes the full
// step; a kernel entry runs only to its first transfer, so the reference enters again at each
// target, as the dispatch loop does.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/core/interp_bitmaps.h"
#include "runtime/interp/interp_resync.h"
#include "tests/interp/interp_fixture.h"
#include "tests/interp/mips_words.h"

namespace interp_test {
namespace {

using namespace mips;

inline constexpr uint32_t kKernelCopy = 0x80001000;  // same cache index and line offsets as kCode
inline constexpr uint32_t kLoaded = 0x13572468;
inline constexpr uint64_t kNoServicePoint = 0;

// Cache line misses every four words, a load whose overlap the following instructions use up, a
// multiply whose result MFLO waits for, and immediates, compares and logic in between. No
// instruction reads a loaded register right after its load, where kernel code sees the old value.
const std::vector<uint32_t> kStraight = {
    addiu(8, 0, 100), addu(9, 8, 8),    xor_(10, 9, 8),    sll(11, 10, 3),  lw(12, 0, 4),
    addu(13, 8, 9),   sra(14, 11, 2),   addiu(15, 0, 7),   addu(16, 12, 8), mult(8, 9),
    addu(17, 8, 8),   addu(18, 17, 8),  mflo(19),          slti(20, 8, 10), ori(21, 0, 0x1234),
    lui(22, 0x5678),  nor(23, 8, 9),    sub(24, 9, 8),     sltu(25, 8, 9),  srlv(26, 11, 15),
    jr(0),            nop(),
};
// A loop whose branch has a load in its delay slot, so the step after each transfer commits it.
const std::vector<uint32_t> kLoop = {
    addiu(8, 0, 5), addiu(8, 8, -1), addu(9, 9, 8), sll(10, 9, 2), addu(11, 11, 10),
    bne(8, 0, -5),  lw(12, 0, 4),    addu(13, 10, 9), jr(0),       nop(),
};

struct Outcome {
    uint64_t cycles;
    uint64_t next_service;
    std::array<uint32_t, kPsxGprCount> gpr;
    uint32_t hi, lo;
    uint64_t muldiv_ready;
    std::array<uint8_t, kPsxGprCount + 1> countdown;
    uint8_t slot, last_target, pending_target;
    int32_t pending_delay;
    std::vector<bool> executed;  // per word of the program
};

class RegisterRun : public InterpTest,
                    public ::testing::WithParamInterface<std::tuple<const std::vector<uint32_t>*, uint64_t>> {
protected:
    // A fresh machine runs the program from base, entering again wherever a run stops until pc is 0;
    // service_after cycles into the run the devices fall due (kNoServicePoint: where the machine
    // puts it).
    Outcome run_copy(uint32_t base, const std::vector<uint32_t>& program, uint64_t service_after)
    {
        TearDown();
        SetUp();
        psx_icache_reset();
        dirty_ram_irq_ambient_resync_after_restore();
        if (base == kKernelCopy)
            dirty_ram_mark_executable_range(psx_phys(base), 0x100);
        write_word(kData, kLoaded);
        uint32_t at = base;
        for (uint32_t w : program) {
            write_word(at, w);
            at += 4;
        }
        cpu_.gpr[4] = kData;
        if (service_after != kNoServicePoint)
            psx_next_service_cycle = psx_cycle_count + service_after;
        const uint64_t start = psx_cycle_count;
        for (uint32_t pc = base; pc != 0; pc = cpu_.pc)
            EXPECT_EQ(run(pc), 1);

        Outcome o{};
        o.cycles = psx_cycle_count - start;
        o.next_service = psx_next_service_cycle;
        std::memcpy(o.gpr.data(), cpu_.gpr, sizeof cpu_.gpr);
        o.hi = cpu_.hi;
        o.lo = cpu_.lo;
        o.muldiv_ready = cpu_.muldiv_ready_cycle - start;
        std::memcpy(o.countdown.data(), cpu_.ld_countdown, sizeof cpu_.ld_countdown);
        o.slot = cpu_.ld_slot;
        o.last_target = cpu_.ld_last_target;
        o.pending_target = cpu_.ld_pending_target;
        o.pending_delay = cpu_.ld_pending_delay;
        for (uint32_t i = 0; i < program.size(); ++i)
            o.executed.push_back(interp_word_bit(g_dirty_ram_exec_pc_bitmap, psx_phys(base + 4 * i)));
        return o;
    }
};

TEST_P(RegisterRun, EndsAsTheFullStepEndsIt)
{
    const auto [program, service_after] = GetParam();
    const Outcome reference = run_copy(kKernelCopy, *program, service_after);
    const Outcome run = run_copy(kCode, *program, service_after);
    EXPECT_EQ(run.cycles, reference.cycles);
    EXPECT_EQ(run.next_service, reference.next_service);
    EXPECT_EQ(run.gpr, reference.gpr);
    EXPECT_EQ(run.hi, reference.hi);
    EXPECT_EQ(run.lo, reference.lo);
    EXPECT_EQ(run.muldiv_ready, reference.muldiv_ready);
    EXPECT_EQ(run.countdown, reference.countdown);
    EXPECT_EQ(run.slot, reference.slot);
    EXPECT_EQ(run.last_target, reference.last_target);
    EXPECT_EQ(run.pending_target, reference.pending_target);
    EXPECT_EQ(run.pending_delay, reference.pending_delay);
    EXPECT_EQ(run.executed, std::vector<bool>(program->size(), true));
    EXPECT_EQ(run.gpr[12], kLoaded);
}

TEST_F(InterpTest, RegisterRunGivesEachInstructionsResult)
{
    // The values themselves, so that the two copies cannot agree on a wrong result.
    write_word(kData, kLoaded);
    for (uint32_t i = 0; i < kStraight.size(); ++i)
        write_word(kCode + 4 * i, kStraight[i]);
    cpu_.gpr[4] = kData;
    EXPECT_EQ(run(kCode), 1);
    EXPECT_EQ(cpu_.gpr[16], kLoaded + 100);
    EXPECT_EQ(cpu_.gpr[19], 100u * 200u);
    EXPECT_EQ(cpu_.gpr[26], ((200u ^ 100u) << 3) >> 7);
}

std::string run_case_name(const ::testing::TestParamInfo<RegisterRun::ParamType>& info)
{
    const std::string program = std::get<0>(info.param) == &kLoop ? "loop" : "straight";
    const uint64_t service_after = std::get<1>(info.param);
    if (service_after == kNoServicePoint)
        return program + "_own_service_point";
    return program + "_service_after_" + std::to_string(service_after);
}

// Device service falling due at the machine's own point, inside the first line, at a word that
// hits the cache, right after the load, and near the end of the run.
INSTANTIATE_TEST_SUITE_P(ServicePoints, RegisterRun,
                         ::testing::Combine(::testing::Values(&kStraight, &kLoop),
                                            ::testing::Values(kNoServicePoint, 3, 10, 14, 23, 41)),
                         run_case_name);

TEST_F(InterpTest, WidescreenSiteInsideRegisterRunTakesEffect)
{
    const uint32_t site = kCode + 12;
    const uint32_t site_word = slti(10, 8, 10);
    const int32_t forced = 1;
    write_words(kCode, {addiu(8, 0, 100), addu(9, 8, 8), addu(9, 9, 8), site_word, addu(11, 10, 10), jr(0), nop()});
    gpu_ws_set_cull_keep_sites(&site, &site_word, &forced, 1);
    gpu_ws_set_margin_override(53);
    EXPECT_EQ(run(kCode), 1);
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(cpu_.gpr[10], 1u);  // the game's own compare gives 0
    EXPECT_EQ(cpu_.gpr[11], 2u);
}

}  // namespace
}  // namespace interp_test
