// The inline RAM word and half load inside a generated body, where its charges only grow the batch,
// works the scoreboard out in registers and adds its own cycle and wait at once. It must leave every
// scoreboard field, the batch and the committed count as the instruction's own cycle and the timed
// load charged one after the other leave them, from any scoreboard state. The same holds for the
// inline byte load against the full byte load, for the instruction steps whose cycle only grows the
// batch (the quiet one and the one of any scoreboard) against the full step, for the steps of a
// run made at once against as many full steps, and for a load of the serial port's status in a body
// (its own cycle and wait worked out together) against the same load outside a body.
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_timing.h"
#include "tests/core/timing/timing_fixture.h"

namespace timing_test {
namespace {

inline constexpr uint32_t kWordAddr = 0x80002000;   // kseg0
inline constexpr uint32_t kHalfAddr = 0x00002002;   // kuseg, the upper half of the same word
inline constexpr uint32_t kWordValue = 0x89ABCDEF;
inline constexpr uint32_t kHalfValue = 0x89AB;
inline constexpr uint32_t kSetupRamAddr = 0x80003000;
inline constexpr uint32_t kSpuAddr = 0x1F801C00;     // the longest wait: a wide overlap window
inline constexpr uint32_t kScratchAddr = 0x1F800010;  // no wait: a pending load of delay 0
inline constexpr uint32_t kEdgeOfBatchRoom = UINT32_MAX - kPsxRamLoadMostCharged;
inline constexpr uint32_t bit(uint32_t r) { return 1u << r; }

// One operation that builds the scoreboard state before the load under test.
enum class Op { Step, RamLoad, SpuLoad, ScratchLoad };
struct SetupOp {
    Op op;
    uint32_t rt;    // destination of a load
    uint32_t mask;  // registers the instruction names
};

struct ScoreboardCase {
    const char* name;
    std::vector<SetupOp> setup;
    uint32_t rt;
    uint32_t mask;
};

inline SetupOp step(uint32_t mask = 0) { return {Op::Step, 0, mask}; }
inline SetupOp ram_load(uint32_t rt, uint32_t mask = 0) { return {Op::RamLoad, rt, mask}; }
inline SetupOp spu_load(uint32_t rt) { return {Op::SpuLoad, rt, 0}; }
inline SetupOp scratch_load(uint32_t rt) { return {Op::ScratchLoad, rt, 0}; }

// After a load to r5, the next instruction opens a window of kPsxRamLoadWait free cycles; each
// further step without r5 uses one.
std::vector<SetupOp> window_with_steps(uint32_t steps)
{
    std::vector<SetupOp> ops{ram_load(5), step(bit(2))};
    for (uint32_t i = 0; i < steps; ++i)
        ops.push_back(step(bit(2)));
    return ops;
}

const ScoreboardCase kCases[] = {
    {"after_a_non_load", {step(bit(3))}, 6, bit(4)},
    {"first_instruction_after_reset", {}, 6, bit(4)},
    {"pending_load_to_another_register", {ram_load(5)}, 6, bit(4)},
    {"pending_load_to_the_same_register", {ram_load(7)}, 7, bit(4)},
    {"mask_names_the_pending_target", {ram_load(7)}, 8, bit(7) | bit(4)},
    {"three_loads_to_one_register", {ram_load(7), ram_load(7)}, 7, bit(4)},
    {"after_a_same_register_pair", {ram_load(7), ram_load(7)}, 8, bit(4)},
    {"load_to_r0_twice", {ram_load(0)}, 0, 0},
    // A load to r0 opens its window on entry 0, which is then the slot.
    {"window_on_entry_0", {ram_load(0), step(bit(2))}, 6, bit(4)},
    {"mask_bit_0_ends_the_window_on_entry_0", {ram_load(0), step(bit(2))}, 6, bit(0) | bit(4)},
    {"load_to_r0_after_a_load", {ram_load(5)}, 0, bit(5)},
    {"window_full", window_with_steps(0), 6, bit(4)},
    {"window_one_cycle_left", window_with_steps(kPsxRamLoadWait - 1), 6, bit(4)},
    {"window_used_up", window_with_steps(kPsxRamLoadWait), 6, bit(4)},
    // A used-up window leaves a quiet scoreboard whose slot is the register the mask names.
    {"quiet_after_a_window_naming_its_register", window_with_steps(kPsxRamLoadWait), 6, bit(5) | bit(4)},
    {"mask_names_the_slot_register", window_with_steps(1), 6, bit(5) | bit(4)},
    {"load_into_the_slot_register", window_with_steps(2), 5, bit(4)},
    {"mask_misses_the_slot_register", window_with_steps(1), 6, bit(9) | bit(31)},
    {"pending_long_wait_to_another_register", {spu_load(5)}, 6, bit(4)},
    {"pending_long_wait_to_the_same_register", {spu_load(5)}, 5, bit(4)},
    {"long_window_running", {spu_load(5), step(bit(2)), step(bit(2))}, 6, bit(4)},
    {"pending_scratchpad_load", {scratch_load(5)}, 6, bit(4)},
    {"pending_scratchpad_load_same_register", {scratch_load(5)}, 5, bit(5)},
    {"previous_window_ended_by_a_load_then_step", {ram_load(5), ram_load(6), step(0)}, 7, bit(4)},
};

// Makes the setup operations, one after the other.
void apply_setup(CPUState* cpu, const std::vector<SetupOp>& setup)
{
    for (const SetupOp& op : setup) {
        switch (op.op) {
        case Op::Step:
            psx_cyc_step(cpu, op.mask);
            break;
        case Op::RamLoad:
            psx_cyc_load_word(cpu, kSetupRamAddr, op.rt, op.mask);
            break;
        case Op::SpuLoad:
            psx_cyc_load_word(cpu, kSpuAddr, op.rt, op.mask);
            break;
        case Op::ScratchLoad:
            psx_cyc_load_word(cpu, kScratchAddr, op.rt, op.mask);
            break;
        }
    }
}

enum class Width { Word, Half };

void PrintTo(const ScoreboardCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(Width w, std::ostream* os) { *os << (w == Width::Word ? "word" : "half"); }

// What a run leaves: the scoreboard, the cycle state and the value read.
struct Outcome {
    std::array<uint8_t, kPsxGprCount + 1> countdown;
    uint8_t slot;
    uint8_t last_target;
    uint8_t pending_target;
    int32_t pending_delay;
    uint32_t batch;
    uint32_t batch_limit;
    uint64_t count;
    uint32_t value;
};

Outcome outcome_of(const CPUState& cpu, uint32_t value)
{
    Outcome o{};
    for (size_t i = 0; i < o.countdown.size(); ++i)
        o.countdown[i] = cpu.ld_countdown[i];
    o.slot = cpu.ld_slot;
    o.last_target = cpu.ld_last_target;
    o.pending_target = cpu.ld_pending_target;
    o.pending_delay = cpu.ld_pending_delay;
    o.batch = g_psx_cyc_batch;
    o.batch_limit = g_psx_cyc_batch_limit;
    o.count = psx_cycle_count;
    o.value = value;
    return o;
}

bool operator==(const Outcome& a, const Outcome& b)
{
    return a.countdown == b.countdown && a.slot == b.slot && a.last_target == b.last_target &&
           a.pending_target == b.pending_target && a.pending_delay == b.pending_delay && a.batch == b.batch &&
           a.batch_limit == b.batch_limit && a.count == b.count && a.value == b.value;
}

void PrintTo(const Outcome& o, std::ostream* os)
{
    *os << "countdown";
    for (uint8_t c : o.countdown)
        *os << ' ' << int(c);
    *os << " slot " << int(o.slot) << " last " << int(o.last_target) << " pending " << int(o.pending_target) << '/'
        << o.pending_delay << " batch " << o.batch << '/' << o.batch_limit << " count " << o.count;
}

// How the load under test is made.
enum class Path {
    FastPath,      // the inline load in a body: the one-addition path
    TwoSteps,      // the same state, the own cycle and the timed RAM wait charged one after the other
    Conservative,  // the inline load in a body with conservative mode on: its own fallback
    SlowPath,      // the out-of-line timed load of the same RAM address, which charges at once
};

class RamLoadFastPathTest : public TimingTest,
                            public ::testing::WithParamInterface<std::tuple<ScoreboardCase, Width>> {
protected:
    // The machine from start-up, inside a generated body, with the setup operations made.
    void enter_body_with_state(const ScoreboardCase& c)
    {
        TimingTest::SetUp();
        psx_write_word(kWordAddr, kWordValue);
        psx_devices_service_to_now();
        g_psx_cyc_bb_defer = 1;
        apply_setup(&cpu_, c.setup);
    }

    uint32_t load(Width width, uint32_t rt, uint32_t mask)
    {
        return width == Width::Word ? psx_cyc_load_word(&cpu_, kWordAddr, rt, mask)
                                    : psx_cyc_load_half(&cpu_, kHalfAddr, rt, mask);
    }

    Outcome run(Path path, uint32_t start_batch)
    {
        const auto& [c, width] = GetParam();
        enter_body_with_state(c);
        if (start_batch != 0)
            g_psx_cyc_batch = start_batch;
        const uint32_t mask = c.mask;
        uint32_t value = 0;
        switch (path) {
        case Path::FastPath:
            EXPECT_TRUE(psx_cyc_charges_batch_only(kPsxRamLoadMostCharged)) << "the fast path is not taken";
            value = load(width, c.rt, mask);
            break;
        case Path::TwoSteps:
            psx_ld_load_begin(&cpu_, c.rt, mask, 0);
            psx_ld_ram_wait(&cpu_, c.rt);
            value = width == Width::Word ? psx_read_word(kWordAddr) : psx_read_half(kHalfAddr);
            break;
        case Path::SlowPath:
            value = width == Width::Word ? psx_cyc_load_word_slow(&cpu_, kWordAddr, c.rt, mask)
                                         : psx_cyc_load_half_slow(&cpu_, kHalfAddr, c.rt, mask);
            break;
        case Path::Conservative:
            psx_set_event_step_conservative(1);
            EXPECT_FALSE(psx_cyc_charges_batch_only(kPsxRamLoadMostCharged));
            value = load(width, c.rt, mask);
            psx_set_event_step_conservative(0);
            break;
        }
        const Outcome o = outcome_of(cpu_, value);
        g_psx_cyc_bb_defer = 0;
        return o;
    }

    static void expect_same_scoreboard(const Outcome& fast, const Outcome& ref)
    {
        for (size_t i = 0; i < fast.countdown.size(); ++i)
            EXPECT_EQ(int(fast.countdown[i]), int(ref.countdown[i])) << "ld_countdown[" << i << "]";
        EXPECT_EQ(int(fast.slot), int(ref.slot)) << "ld_slot";
        EXPECT_EQ(int(fast.last_target), int(ref.last_target)) << "ld_last_target";
        EXPECT_EQ(int(fast.pending_target), int(ref.pending_target)) << "ld_pending_target";
        EXPECT_EQ(fast.pending_delay, ref.pending_delay) << "ld_pending_delay";
        EXPECT_EQ(fast.value, ref.value) << "loaded value";
    }

    static uint32_t expected_value() { return std::get<1>(GetParam()) == Width::Word ? kWordValue : kHalfValue; }
};

TEST_P(RamLoadFastPathTest, LeavesWhatTheTwoChargesLeave)
{
    const Outcome fast = run(Path::FastPath, 0);
    const Outcome two = run(Path::TwoSteps, 0);
    expect_same_scoreboard(fast, two);
    EXPECT_EQ(fast.batch, two.batch) << "cycle batch";
    EXPECT_EQ(fast.count, two.count) << "committed cycle count";
    EXPECT_EQ(fast.value, expected_value());
    EXPECT_EQ(fast.pending_target, std::get<0>(GetParam()).rt);
    EXPECT_EQ(fast.pending_delay, int32_t(kPsxRamLoadWait));
}

TEST_P(RamLoadFastPathTest, LeavesWhatItsConservativeFallbackLeaves)
{
    // Conservative mode commits every charge at once, so only the total guest time compares.
    const Outcome fast = run(Path::FastPath, 0);
    const Outcome slow = run(Path::Conservative, 0);
    expect_same_scoreboard(fast, slow);
    EXPECT_EQ(slow.batch, 0u);
    EXPECT_EQ(fast.count + fast.batch, slow.count + slow.batch) << "guest cycles";
}

TEST_P(RamLoadFastPathTest, LeavesWhatTheSlowPathLeaves)
{
    // The slow path commits its charges at once, so only the total guest time compares.
    const Outcome fast = run(Path::FastPath, 0);
    const Outcome slow = run(Path::SlowPath, 0);
    expect_same_scoreboard(fast, slow);
    EXPECT_EQ(fast.count + fast.batch, slow.count + slow.batch) << "guest cycles";
}

TEST_P(RamLoadFastPathTest, LeavesWhatTheTwoChargesLeaveAtTheEdgeOfBatchRoom)
{
    // The largest batch the fast path accepts: the most it adds fills the batch to UINT32_MAX.
    const Outcome fast = run(Path::FastPath, kEdgeOfBatchRoom);
    const Outcome two = run(Path::TwoSteps, kEdgeOfBatchRoom);
    expect_same_scoreboard(fast, two);
    EXPECT_EQ(fast.batch, two.batch) << "cycle batch";
    EXPECT_EQ(fast.count, two.count) << "committed cycle count";
}

// Where the inline byte load under test meets the count: inside a body, at the largest batch its
// inline path accepts, and one cycle before the devices are due (its commit services them).
enum class BytePlace { InBody, EdgeOfBatchRoom, ServiceDue };
const char* byte_place_name(BytePlace p)
{
    return p == BytePlace::InBody ? "in_body" : p == BytePlace::EdgeOfBatchRoom ? "edge_of_batch_room" : "service_due";
}
void PrintTo(BytePlace p, std::ostream* os) { *os << byte_place_name(p); }

inline constexpr uint32_t kByteAddr = kWordAddr + 1;
inline constexpr uint32_t kByteValue = (kWordValue >> 8) & 0xFF;

class ByteLoadFastPathTest : public TimingTest,
                             public ::testing::WithParamInterface<std::tuple<ScoreboardCase, BytePlace>> {
protected:
    struct ByteOutcome {
        Outcome o;
        uint64_t next_service;
    };

    ByteOutcome run(bool inline_path)
    {
        const auto& [c, place] = GetParam();
        TimingTest::SetUp();
        psx_write_word(kWordAddr, kWordValue);
        psx_devices_service_to_now();
        g_psx_poll_proof = 0;  // PSX_POLL_PROOF is not set
        g_psx_cyc_bb_defer = 1;
        apply_setup(&cpu_, c.setup);
        if (place == BytePlace::EdgeOfBatchRoom)
            g_psx_cyc_batch = kEdgeOfBatchRoom;
        if (place == BytePlace::ServiceDue)
            psx_next_service_cycle = psx_get_cycle_count() + 1;
        EXPECT_TRUE(psx_cyc_charges_batch_only(kPsxRamLoadMostCharged)) << "the inline path is not taken";
        const uint32_t value = inline_path ? psx_cyc_load_byte(&cpu_, kByteAddr, c.rt, c.mask)
                                           : psx_cyc_load_byte_slow(&cpu_, kByteAddr, c.rt, c.mask);
        const ByteOutcome out{outcome_of(cpu_, value), psx_next_service_cycle};
        g_psx_cyc_bb_defer = 0;
        return out;
    }
};

// The inline byte load commits its charges as the full path does, so everything compares: the
// scoreboard, the batch, the committed count and the devices' next service point.
TEST_P(ByteLoadFastPathTest, LeavesWhatTheFullPathLeaves)
{
    const ByteOutcome fast = run(true);
    const ByteOutcome full = run(false);
    EXPECT_EQ(fast.o, full.o);
    EXPECT_EQ(fast.next_service, full.next_service);
    EXPECT_EQ(fast.o.value, kByteValue);
    EXPECT_EQ(fast.o.batch, 0u);
}

INSTANTIATE_TEST_SUITE_P(States, ByteLoadFastPathTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(BytePlace::InBody, BytePlace::EdgeOfBatchRoom,
                                                              BytePlace::ServiceDue)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    byte_place_name(std::get<1>(info.param));
                         });

// Where the step under test runs: the batch it meets.
enum class Batch {
    InBody,        // inside a generated body
    InBodyFull,    // inside a body with a full 32-bit batch (the full rules commit it first)
    OpenOutside,   // outside bodies, an open batch well below its limit
    BelowLimit,    // outside, one cycle short of the limit (the cycle commits the batch)
    NoneOutside,   // outside, no batch open (the cycle opens one)
};
const char* batch_name(Batch b)
{
    switch (b) {
    case Batch::InBody:
        return "in_body";
    case Batch::InBodyFull:
        return "in_body_full";
    case Batch::OpenOutside:
        return "open_outside";
    case Batch::BelowLimit:
        return "below_limit";
    case Batch::NoneOutside:
        break;
    }
    return "none_outside";
}
void PrintTo(Batch b, std::ostream* os) { *os << batch_name(b); }

// Generated code passes constant masks, which the compiler may fold into the step: one instance
// per mask of the case table.
template <uint32_t kMask>
void step_with_constant_mask(CPUState* cpu)
{
    psx_cyc_step(cpu, kMask);
}

struct ConstantStep {
    uint32_t mask;
    void (*step)(CPUState* cpu);
};

const ConstantStep kConstantSteps[] = {
    {0, &step_with_constant_mask<0>},
    {bit(4), &step_with_constant_mask<bit(4)>},
    {bit(5), &step_with_constant_mask<bit(5)>},
    {bit(0) | bit(4), &step_with_constant_mask<bit(0) | bit(4)>},
    {bit(5) | bit(4), &step_with_constant_mask<bit(5) | bit(4)>},
    {bit(7) | bit(4), &step_with_constant_mask<bit(7) | bit(4)>},
    {bit(9) | bit(31), &step_with_constant_mask<bit(9) | bit(31)>},
};

// How the step under test is made.
enum class StepPath { Full, RunTimeMask, ConstantMask, AnyState };

class StepFastPathTest : public TimingTest, public ::testing::WithParamInterface<std::tuple<ScoreboardCase, Batch>> {
protected:
    // From the case's state and batch, makes the operation count times with the case's mask.
    template <typename Operation>
    Outcome run_steps(uint32_t count, Operation operation)
    {
        enter_state();
        for (uint32_t i = 0; i < count; ++i)
            operation(&cpu_, std::get<0>(GetParam()).mask);
        const Outcome o = outcome_of(cpu_, 0);
        g_psx_cyc_bb_defer = 0;
        return o;
    }

    Outcome run(StepPath path)
    {
        return run_steps(1, [path](CPUState* cpu, uint32_t mask) {
            switch (path) {
            case StepPath::Full:
                psx_cyc_step_slow(cpu, mask);
                break;
            case StepPath::RunTimeMask:
                psx_cyc_step(cpu, mask);
                break;
            case StepPath::AnyState:
                psx_cyc_step_any(cpu, mask);
                break;
            case StepPath::ConstantMask: {
                const ConstantStep* found = nullptr;
                for (const ConstantStep& k : kConstantSteps)
                    if (k.mask == mask)
                        found = &k;
                EXPECT_NE(found, nullptr) << "no constant-mask step for mask " << mask;
                if (found != nullptr)
                    found->step(cpu);
                break;
            }
            }
        });
    }

    // The machine from start-up with the case's scoreboard state and batch.
    void enter_state()
    {
        const auto& [c, batch] = GetParam();
        TimingTest::SetUp();
        psx_devices_service_to_now();
        g_psx_cyc_bb_defer = 1;
        apply_setup(&cpu_, c.setup);
        g_psx_cyc_bb_defer = batch == Batch::InBody || batch == Batch::InBodyFull ? 1 : 0;
        switch (batch) {
        case Batch::InBody:
            break;
        case Batch::InBodyFull:
            g_psx_cyc_batch = UINT32_MAX;
            break;
        case Batch::OpenOutside:
            g_psx_cyc_batch = 3;
            g_psx_cyc_batch_limit = kPsxCycBatchMax;
            break;
        case Batch::BelowLimit:
            g_psx_cyc_batch = kPsxCycBatchMax - 1;
            g_psx_cyc_batch_limit = kPsxCycBatchMax;
            break;
        case Batch::NoneOutside:
            psx_cyc_batch_flush();
            break;
        }
    }
};

TEST_P(StepFastPathTest, LeavesWhatTheFullStepLeaves)
{
    const Outcome full = run(StepPath::Full);
    EXPECT_EQ(run(StepPath::RunTimeMask), full) << "mask known at run time";
    EXPECT_EQ(run(StepPath::ConstantMask), full) << "constant mask";
    EXPECT_EQ(run(StepPath::AnyState), full) << "the inline step of any scoreboard";
}

// The steps of a run of instructions made at once: when they are quiet, they leave what as many
// full steps leave; when not, nothing has changed (each instruction then makes its full step).
TEST_P(StepFastPathTest, QuietStepsOfARunLeaveWhatAsManyFullStepsLeave)
{
    constexpr uint32_t kRunSteps = 3;
    const ScoreboardCase& c = std::get<0>(GetParam());
    const Outcome before = run_steps(1, [](CPUState*, uint32_t) {});
    bool quiet = false;
    const Outcome merged = run_steps(1, [&](CPUState* cpu, uint32_t) { quiet = psx_cyc_quiet_steps(cpu, kRunSteps); });
    if (!quiet) {
        EXPECT_EQ(merged, before) << "a run that is not quiet changes nothing";
        return;
    }
    const Outcome full = run_steps(kRunSteps, [](CPUState* cpu, uint32_t mask) { psx_cyc_step_slow(cpu, mask); });
    EXPECT_EQ(merged, full) << c.name;
}

INSTANTIATE_TEST_SUITE_P(States, StepFastPathTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Batch::InBody, Batch::InBodyFull, Batch::OpenOutside,
                                                              Batch::BelowLimit, Batch::NoneOutside)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + batch_name(std::get<1>(info.param));
                         });

// The serial port's status register, which drivers poll.
inline constexpr uint32_t kSioStatAddr = 0x1F801044;

class SerialPortLoadTest : public TimingTest, public ::testing::WithParamInterface<ScoreboardCase> {
protected:
    // The status load after the case's setup in a body; outside a body when in_body is false, where
    // the own cycle and the wait are charged one after the other.
    Outcome run(bool in_body)
    {
        const ScoreboardCase& c = GetParam();
        TimingTest::SetUp();
        psx_devices_service_to_now();
        g_psx_cyc_bb_defer = 1;
        apply_setup(&cpu_, c.setup);
        if (!in_body)
            psx_cyc_bb_defer_end();
        const uint32_t value = psx_cyc_load_half(&cpu_, kSioStatAddr, c.rt, c.mask);
        const Outcome o = outcome_of(cpu_, value);
        g_psx_cyc_bb_defer = 0;
        return o;
    }
};

TEST_P(SerialPortLoadTest, LeavesWhatTheChargesOneAfterTheOtherLeave)
{
    const Outcome body = run(true);
    const Outcome outside = run(false);
    for (size_t i = 0; i < body.countdown.size(); ++i)
        EXPECT_EQ(int(body.countdown[i]), int(outside.countdown[i])) << "ld_countdown[" << i << "]";
    EXPECT_EQ(int(body.slot), int(outside.slot)) << "ld_slot";
    EXPECT_EQ(int(body.last_target), int(outside.last_target)) << "ld_last_target";
    EXPECT_EQ(int(body.pending_target), int(GetParam().rt)) << "ld_pending_target";
    EXPECT_EQ(int(outside.pending_target), int(GetParam().rt)) << "ld_pending_target";
    EXPECT_EQ(body.pending_delay, outside.pending_delay) << "ld_pending_delay";
    EXPECT_EQ(body.value, outside.value) << "status read";
    // Both commit the load's charges before the read.
    EXPECT_EQ(body.batch, 0u);
    EXPECT_EQ(body.count, outside.count + outside.batch) << "guest cycles";
}

INSTANTIATE_TEST_SUITE_P(States, SerialPortLoadTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(States, RamLoadFastPathTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(Width::Word, Width::Half)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Width::Word ? "_word" : "_half");
                         });

}  // namespace
}  // namespace timing_test
