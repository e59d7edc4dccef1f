// The high-level BIOS hook with an image record like the program's own (shell entry, no event-
// delivery anchor: only the boot skip) and a synthetic one with both anchors (the event functions on
// a synthetic event table in guest RAM), the kernel-call ring and the plan table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/psx_bios_backend.h"
#include "runtime/hle/bios_hle.h"
#include "runtime/hle/bios_hle_plan.h"
#include "runtime/hle/bios_hle_ring.h"
#include "runtime/core/exec_phase.h"
#include "tests/hle/hle_fixture.h"

namespace {

using hle_test::GuestTest;

// Both images use this as their shell entry, the address at which the boot skip answers.
inline constexpr uint32_t kShellEntry = 0x30000;
// Handlers called during event delivery get this as their return address and in ra.
inline constexpr uint32_t kDeliverAnchor = 0xBFC0FF00;
// b0 puts this in ra before each call, so tests can find it in the ring record and check that it
// survives nested calls.
inline constexpr uint32_t kCallerRa = 0x80012345;

// B0 function numbers and event-table values, as the guest kernel uses them.
inline constexpr uint32_t kDeliverEvent = 0x07, kOpenEvent = 0x08, kCloseEvent = 0x09;
// TestEvent consumes a ready event, while EnableEvent and DisableEvent switch an entry between
// enabled and disabled.
inline constexpr uint32_t kTestEvent = 0x0B, kEnableEvent = 0x0C, kDisableEvent = 0x0D;
// Values of the status word at offset 4 of a table entry.
inline constexpr uint32_t kFree = 0, kDisabled = 0x1000, kEnabled = 0x2000, kReady = 0x4000;
// Values of the mode word at offset 12: call the entry's handler, or mark the entry ready.
inline constexpr uint32_t kModeCall = 0x1000, kModeReady = 0x2000;
inline constexpr uint32_t kTableBase = 0x80002000;
// Seven words per entry, of which set_entry writes the first five.
inline constexpr uint32_t kEntryBytes = 28;

// The fifth field is the delivery anchor. Zero here means kernel calls cannot be served at high
// level, whatever the configuration asks for.
const PsxBiosImage kOwnImage{0x500, 0x4BA0, 0x1E4D4, kShellEntry, 0, 524288, 0, 0, "", "OPENBIOS", 1};
const PsxBiosImage kAnchorImage{0x500, 0x4BA0, 0x1E4D4, kShellEntry, kDeliverAnchor, 524288, 0, 0, "", "SYNTH", 0};

// Nested guest calls made by the hook, as the backend's dispatch-call operation saw them.
struct NestedCall {
    // The target, the return address passed to the operation, the guest's ra register, and
    // g_exec_phase at the moment of the call.
    uint32_t pc, return_address, ra, phase;
};
// The backend takes a plain function pointer, which cannot carry the fixture object, so the list
// is static. It outlives a single test, and activate empties it.
std::vector<NestedCall>& nested_calls()
{
    static std::vector<NestedCall> calls;
    return calls;
}

// Stands in for running guest code: it notes the call and then spoils ra, so a test can tell
// whether the hook restores that register itself.
void record_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t return_address)
{
    nested_calls().push_back({pc, return_address, cpu->gpr[kPsxRegRa], uint32_t(g_exec_phase)});
    cpu->gpr[kPsxRegRa] = 0xDEADBEEF;  // the handler's own calls leave ra elsewhere
}

// Both backends share the recording operation, so a delivered event runs no guest handler.
const PsxBiosBackend kOwnBackend{&kOwnImage, nullptr, record_dispatch_call, nullptr, 0};
const PsxBiosBackend kAnchorBackend{&kAnchorImage, nullptr, record_dispatch_call, nullptr, 0};

// Drives the hook as the dispatch loop would and reads its effects back from guest RAM, registers,
// the cycle counter and the ring. A test calls activate first and psx_bios_hle_configure after it,
// because activation removes the hook.
class BiosHleTest : public GuestTest {
protected:
    // A failed ASSERT here only leaves this helper, and the calling test goes on.
    void activate(const PsxBiosBackend& backend)
    {
        ASSERT_EQ(psx_bios_activate(&backend), 1);
        nested_calls().clear();
    }

    // A B0 call as the dispatch loop hands it to the hook; the cycles it cost in *cost.
    int32_t b0(uint32_t fn, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint64_t* cost = nullptr)
    {
        // Register 9 (t1) carries the function number in a BIOS vector call, and the arguments go
        // in a0 to a3.
        cpu_.gpr[9] = fn;
        cpu_.gpr[kPsxRegA0] = a0;
        cpu_.gpr[kPsxRegA1] = a1;
        cpu_.gpr[kPsxRegA2] = a2;
        cpu_.gpr[kPsxRegA3] = a3;
        cpu_.gpr[kPsxRegRa] = kCallerRa;
        const uint64_t before = psx_get_cycle_count();
        // No hook counts as 0, the same result as a hook that declines the call.
        const int32_t served = g_psx_bios_hle_hook != nullptr ? g_psx_bios_hle_hook(&cpu_, 0xB0) : 0;
        if (cost != nullptr)
            *cost = psx_get_cycle_count() - before;
        return served;
    }

    // Writes the table's address and its size in bytes, not its entry count, to the kernel words
    // at 0x120 and 0x124 through the uncached RAM mirror. Four entries give 112. The entries
    // themselves are left as they are.
    void make_table(uint32_t entries)
    {
        set_word(0xA0000120, kTableBase);
        set_word(0xA0000124, entries * kEntryBytes);
    }
    uint32_t entry(uint32_t index, uint32_t offset) { return word(kTableBase + index * kEntryBytes + offset); }
    // Fills class, status, spec, mode and handler at offsets 0, 4, 8, 12 and 16.
    void set_entry(uint32_t index, uint32_t cls, uint32_t status, uint32_t spec = 0, uint32_t mode = 0, uint32_t handler = 0)
    {
        const uint32_t e = kTableBase + index * kEntryBytes;
        set_word(e, cls);
        set_word(e + 4, status);
        set_word(e + 8, spec);
        set_word(e + 12, mode);
        set_word(e + 16, handler);
    }

    // The sequence value is the number the next new record will get, so the newest record is one
    // below it. After a folded call, that is not necessarily the record which was updated.
    const PsxHleRingEntry& last_record()
    {
        const PsxHleRingEntry* e = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
        EXPECT_NE(e, nullptr);
        return *e;
    }
};

TEST_F(BiosHleTest, ProgramsOwnImageOffersOnlyTheBootSkip)
{
    activate(kOwnBackend);
    // Activation alone installs nothing; the hook appears only once something usable is
    // configured.
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    // The first argument asks for high-level kernel calls, the second for the boot skip. Without a
    // delivery anchor only the second takes effect.
    psx_bios_hle_configure(1, 1);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
    EXPECT_EQ(g_psx_bios_hle_hook, &bios_hle_dispatch);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (vozezada BIOS)");

    // Kernel calls go on to the translated BIOS, even with a sound event table.
    make_table(4);
    EXPECT_EQ(b0(kTestEvent, 0xF1000001), 0);
    EXPECT_EQ(last_record().vec, 0xB0u);
    EXPECT_EQ(last_record().fn, kTestEvent);
    EXPECT_EQ(last_record().route, kPsxHleRoutePassed);

    // The first shell entry returns at once with v0 = 0; the second runs the shell.
    cpu_.gpr[kPsxRegV0] = 77;
    EXPECT_EQ(bios_hle_dispatch(&cpu_, kShellEntry), 1);
    EXPECT_EQ(cpu_.gpr[kPsxRegV0], 0u);
    EXPECT_EQ(last_record().vec, kShellEntry);
    EXPECT_EQ(last_record().fn, 0u);
    EXPECT_EQ(last_record().route, kPsxHleRouteShellSkip);
    // The skip is used up by the first shell entry, so this one is declined and the shell runs.
    EXPECT_EQ(bios_hle_dispatch(&cpu_, kShellEntry), 0);
    EXPECT_EQ(bios_hle_dispatch(&cpu_, 0x1234), 0);

    // Configuring again re-arms the skip; without the skip nothing is left to hook.
    psx_bios_hle_configure(0, 1);
    EXPECT_EQ(bios_hle_dispatch(&cpu_, kShellEntry), 1);
    // Only kernel calls are asked for, and this image cannot offer them, so the hook is removed.
    psx_bios_hle_configure(1, 0);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    psx_bios_hle_configure(0, 1);
    psx_bios_activate(&kOwnBackend);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr) << "activating an image removes the hook";
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
}

TEST_F(BiosHleTest, NoShellSkipOnceTheGameHasStarted)
{
    activate(kOwnBackend);
    psx_bios_hle_configure(0, 1);
    fntrace_set_game_range(0x80010000, 0);
    // Reaching the start of the configured game range marks the game as started. From then on the
    // armed skip is no longer applied and boot turbo is off, so a shell entry goes to the real
    // shell.
    fntrace_maybe_mark_game_started(&cpu_, 0x80010000);
    ASSERT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
    EXPECT_EQ(bios_hle_dispatch(&cpu_, kShellEntry), 0);
}

TEST_F(BiosHleTest, AnchoredImageServesKernelCalls)
{
    activate(kAnchorBackend);
    psx_bios_hle_configure(1, 0);
    EXPECT_EQ(psx_bios_hle_enabled(), 1);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
    // The boot skip was not configured, so the shell entry is declined even though the image has
    // one.
    EXPECT_EQ(bios_hle_dispatch(&cpu_, kShellEntry), 0);

    // A0 and C0 calls and unknown B0 functions are only recorded.
    make_table(4);
    // Taken after the shell entry above. The A0, C0 and B0 calls differ in vector or function, so
    // they cannot fold and must add exactly three records.
    const uint64_t seq = psx_hle_ring_seq();
    cpu_.gpr[9] = 0x13;
    EXPECT_EQ(bios_hle_dispatch(&cpu_, 0xA0), 0);
    EXPECT_EQ(last_record().vec, 0xA0u);
    EXPECT_EQ(bios_hle_dispatch(&cpu_, 0xC0), 0);
    EXPECT_EQ(b0(0x3F, 0), 0);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 3);
    EXPECT_EQ(last_record().route, kPsxHleRoutePassed);
}

TEST_F(BiosHleTest, ImplausibleEventTableStepsAside)
{
    activate(kAnchorBackend);
    psx_bios_hle_configure(1, 0);
    struct Case {
        uint32_t base, bytes;
    } cases[] = {{0, 4 * kEntryBytes}, {kTableBase, 0}, {kTableBase, kEntryBytes - 1}, {kTableBase, 4097 * kEntryBytes}};
    for (const Case& c : cases) {
        set_word(0xA0000120, c.base);
        set_word(0xA0000124, c.bytes);
        EXPECT_EQ(b0(kOpenEvent, 1), 0) << c.base << " " << c.bytes;
        EXPECT_EQ(last_record().route, kPsxHleRoutePassed);
    }
    // The address is still kTableBase from the last case, so only the size changes, to 4096 * 28 =
    // 114688 bytes.
    set_word(0xA0000124, 4096 * kEntryBytes);
    EXPECT_EQ(b0(kEnableEvent, 0xF1000000), 1) << "4096 entries is still a plausible table";
}

TEST_F(BiosHleTest, OpenEventTakesTheFirstFreeEntry)
{
    activate(kAnchorBackend);
    psx_bios_hle_configure(1, 0);
    make_table(4);
    set_entry(0, 0xF0000001, kEnabled);
    set_entry(1, 0xF0000002, kDisabled);
    uint64_t cost = 0;
    ASSERT_EQ(b0(kOpenEvent, 0xF0000003, 0x20, kModeReady, 0x80030000, &cost), 1);
    // The handle is 0xF1000000 with the entry index in its low half; entries 0 and 1 are taken, so
    // the index is 2.
    EXPECT_EQ(cpu_.gpr[kPsxRegV0], 0xF1000002u);
    // Three entries looked at, 6 cycles each, plus 40.
    EXPECT_EQ(cost, 58u);
    EXPECT_EQ(entry(2, 0), 0xF0000003u);
    EXPECT_EQ(entry(2, 4), kDisabled);
    EXPECT_EQ(entry(2, 8), 0x20u);
    EXPECT_EQ(entry(2, 12), kModeReady);
    EXPECT_EQ(entry(2, 16), 0x80030000u);
    EXPECT_EQ(last_record().route, kPsxHleRouteAnswered);
    EXPECT_EQ(last_record().v0, 0xF1000002u);

    // Entry 2 was filled by the call above, so this leaves no free entry. The call is still
    // answered by the hook, with -1 in v0, rather than passed on to the BIOS.
    set_entry(3, 0xF0000004, kEnabled);
    ASSERT_EQ(b0(kOpenEvent, 0xF0000005, 0, 0, 0, &cost), 1);
    EXPECT_EQ(cpu_.gpr[kPsxRegV0], 0xFFFFFFFFu) << "a full table";
    EXPECT_EQ(cost, 6u * 4 + 40);
}

TEST_F(BiosHleTest, HandleFunctionsChangeOneEntry)
{
    activate(kAnchorBackend);
    psx_bios_hle_configure(1, 0);
    make_table(4);
    struct Case {
        // Function number, status before the call, expected v0, expected status after it, and
        // cycles.
        uint32_t fn, before, v0, after, cost;
    } cases[] = {
        {kTestEvent, kReady, 1, kEnabled, 40},      {kTestEvent, kEnabled, 0, kEnabled, 40},
        {kEnableEvent, kFree, 1, kFree, 40},        {kEnableEvent, kDisabled, 1, kEnabled, 40},
        {kDisableEvent, kEnabled, 1, kDisabled, 40}, {kDisableEvent, kFree, 1, kFree, 40},
        {kCloseEvent, kEnabled, 1, kFree, 36},
    };
    for (const Case& c : cases) {
        // Each case writes the entry afresh, so none depends on the status left by the one before.
        set_entry(1, 0xF0000001, c.before);
        uint64_t cost = 0;
        ASSERT_EQ(b0(c.fn, 0xF1000001, 0, 0, 0, &cost), 1) << c.fn;
        EXPECT_EQ(cpu_.gpr[kPsxRegV0], c.v0) << c.fn << " " << c.before;
        EXPECT_EQ(entry(1, 4), c.after) << c.fn << " " << c.before;
        EXPECT_EQ(cost, c.cost) << c.fn;
    }
    // The index comes from the handle's low half.
    set_entry(2, 0, kReady);
    // The upper half 0xAB12 is not the usual 0xF100, yet entry 2 is still found.
    ASSERT_EQ(b0(kTestEvent, 0xAB120002), 1);
    EXPECT_EQ(cpu_.gpr[kPsxRegV0], 1u);
}

TEST_F(BiosHleTest, DeliverEventMarksReadyAndCallsHandlers)
{
    activate(kAnchorBackend);
    psx_bios_hle_configure(1, 0);
    make_table(5);
    const uint32_t cls = 0xF0000003, spec = 0x20, handler = 0x80031000;
    // Entry 0 should become ready and entry 1 should have its handler called. The others must stay
    // untouched: 2 is disabled, 3 has another spec, and 4 asks for a call but has no handler
    // address.
    set_entry(0, cls, kEnabled, spec, kModeReady);
    set_entry(1, cls, kEnabled, spec, kModeCall, handler);
    set_entry(2, cls, kDisabled, spec, kModeReady);
    set_entry(3, cls, kEnabled, 0x40, kModeReady);
    set_entry(4, cls, kEnabled, spec, kModeCall, 0);
    // A known starting phase, so the last check can show that the hook puts it back after the
    // nested call.
    g_exec_phase = 0;
    uint64_t cost = 0;
    ASSERT_EQ(b0(kDeliverEvent, cls, spec, 0, 0, &cost), 1);
    EXPECT_EQ(cpu_.gpr[kPsxRegV0], 0u);
    // The scan is charged for all five entries, matching or not: 60 + 36 = 96 cycles.
    EXPECT_EQ(cost, 12u * 5 + 36);
    EXPECT_EQ(entry(0, 4), kReady);
    // An entry in call mode stays enabled, so a later delivery can call its handler again.
    EXPECT_EQ(entry(1, 4), kEnabled);
    EXPECT_EQ(entry(2, 4), kDisabled);
    EXPECT_EQ(entry(3, 4), kEnabled);
    ASSERT_EQ(nested_calls().size(), 1u) << "only the entry with a handler is called";
    EXPECT_EQ(nested_calls()[0].pc, handler);
    EXPECT_EQ(nested_calls()[0].return_address, kDeliverAnchor);
    EXPECT_EQ(nested_calls()[0].ra, kDeliverAnchor);
    EXPECT_EQ(nested_calls()[0].phase, uint32_t(kExecPhaseCompiledFromInterp));
    // record_dispatch_call left 0xDEADBEEF in ra, so this value can only be there if the hook
    // saved and restored it.
    EXPECT_EQ(cpu_.gpr[kPsxRegRa], kCallerRa) << "ra comes back for the return to the caller";
    EXPECT_EQ(g_exec_phase, 0);
}

TEST_F(BiosHleTest, RingFoldsRepeatedCalls)
{
    activate(kAnchorBackend);
    psx_bios_hle_configure(1, 0);
    make_table(4);
    // Enabled but not ready, so each TestEvent returns 0 and changes nothing, which makes the
    // repeated calls identical.
    set_entry(1, 0xF0000001, kEnabled);
    // The current thread block: kernel word 0x108 points at the word that holds it.
    set_word(0x80000108, 0x80003000);
    set_word(0x80003000, 0x80004000);

    const uint64_t seq = psx_hle_ring_seq();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(b0(kTestEvent, 0xF1000001), 1);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    const PsxHleRingEntry& folded = last_record();
    EXPECT_EQ(folded.seq, seq);
    // The count includes the first call, so ten calls give 10.
    EXPECT_EQ(folded.repeat, 10u);
    EXPECT_EQ(folded.v0, 0u);
    EXPECT_EQ(folded.tcb, 0x80004000u);
    EXPECT_EQ(folded.ra, kCallerRa);
    EXPECT_EQ(folded.exc, 0);
    // From the first call to the tenth there are nine steps of 40 cycles, 360 in all.
    EXPECT_EQ(folded.cycle_last - folded.cycle, 9u * 40);

    // A different call is a new record; the same one again still folds within the last eight.
    ASSERT_EQ(b0(kEnableEvent, 0xF1000001), 1);
    ASSERT_EQ(b0(kTestEvent, 0xF1000001), 1);
    // EnableEvent took number seq + 1 and the repeated TestEvent went into record seq, raising its
    // count to 11. Number seq + 2 is not yet written, so looking it up gives null.
    EXPECT_EQ(psx_hle_ring_seq(), seq + 2);
    EXPECT_EQ(psx_hle_ring_entry(seq)->repeat, 11u);
    EXPECT_EQ(psx_hle_ring_entry(seq + 2), nullptr);
}

TEST(BiosHleRing, OldRecordsLeaveTheRing)
{
    CPUState cpu{};
    // Counted from the current value, since earlier tests in the same process may already have
    // added records.
    const uint64_t start = psx_hle_ring_seq();
    for (uint32_t i = 0; i < kPsxHleRingSize + 1; ++i) {
        // A different a0 each time keeps the calls from folding, so each one takes a slot.
        cpu.gpr[kPsxRegA0] = i;
        hle_record(&cpu, 0xA0, 0x13, 0, kPsxHleRoutePassed);
    }
    const uint64_t end = psx_hle_ring_seq();
    ASSERT_EQ(end, start + kPsxHleRingSize + 1);
    // One record more than the ring holds pushes out the first, with a0 = 0. The oldest one left
    // has a0 = 1 and the newest has a0 = kPsxHleRingSize.
    EXPECT_EQ(psx_hle_ring_entry(end - kPsxHleRingSize - 1), nullptr);
    ASSERT_NE(psx_hle_ring_entry(end - kPsxHleRingSize), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(end - kPsxHleRingSize)->a0, 1u);
    EXPECT_EQ(psx_hle_ring_entry(end - 1)->a0, kPsxHleRingSize);
}

// The rows bear out these rules: kernel calls need high level and the delivery anchor. The boot
// skip is wanted with fast boot, or with high level unless the intro is kept, and only when a game
// is configured; it also needs the shell anchor. An unavailable flag is set only when something
// wanted lacks its anchor, so the last row, with no game, reports nothing.
TEST(BiosHlePlan, Table)
{
    struct Case {
        PsxBiosHlePlanIn in;   // high level, keep intro, fast boot, deliver anchor, shell anchor, game
        PsxBiosHlePlanOut out; // kernel calls, boot skip, kernel calls unavailable, boot skip unavailable
    } cases[] = {
        {{true, false, false, false, true, true}, {false, true, true, false}},
        {{true, false, false, true, true, true}, {true, true, false, false}},
        {{true, true, false, true, true, true}, {true, false, false, false}},
        {{true, true, true, true, true, true}, {true, true, false, false}},
        {{false, false, true, false, true, true}, {false, true, false, false}},
        {{false, false, false, false, true, true}, {false, false, false, false}},
        {{true, false, false, false, false, true}, {false, false, true, true}},
        {{true, false, false, true, true, false}, {true, false, false, false}},
        {{false, false, true, false, false, false}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        const PsxBiosHlePlanOut out = psx_bios_hle_plan(c.in);
        // Joins the six inputs in field order, so a failure message identifies its row.
        const auto where = ::testing::Message() << c.in.high_level << c.in.keep_intro << c.in.fast_boot
                                                << c.in.has_deliver_event << c.in.has_shell_entry << c.in.game_configured;
        EXPECT_EQ(out.kernel_calls, c.out.kernel_calls) << where;
        EXPECT_EQ(out.boot_skip, c.out.boot_skip) << where;
        EXPECT_EQ(out.kernel_calls_unavailable, c.out.kernel_calls_unavailable) << where;
        EXPECT_EQ(out.boot_skip_unavailable, c.out.boot_skip_unavailable) << where;
    }
}

}  // namespace
