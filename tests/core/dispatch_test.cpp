// The dispatch loop driven by hand-written continuation-form functions and fixture tables.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/bios_dispatch_table.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch_tables.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_icache.h"
#include "runtime/interp/interp_crossings.h"
#include "tests/core/core_fixture.h"
#include "tests/core/fixture_tables.h"

namespace core_test {
namespace {

using Trace = std::vector<std::string>;

// A word of a primary opcode the interpreter does not decode.
// A branch whose delay slot holds a jump: the one first instruction the interpreter refuses to run.
inline constexpr uint32_t kBranchWord = 0x10000001;     // BEQ r0, r0, +1
inline constexpr uint32_t kJumpInSlotWord = 0x08000000;  // J 0

class DispatchTest : public CoreTest {};

TEST_F(DispatchTest, RegistryFindsTheBundledImageAndActivationCopiesItsLayout)
{
    EXPECT_EQ(psx_bios_bundled(), &kTestBackend);
    EXPECT_EQ(psx_bios_find("FIXTURE"), &kTestBackend);
    EXPECT_EQ(psx_bios_find("OTHER"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_active, &kTestBackend);
    EXPECT_EQ(psx_bios_kernel_body_count, 2u);

    // The program's own image gives the layout the dispatch loop keys by.
    EXPECT_EQ(psx_bios_layout.shell_ram_lo, 0x30000u);
    EXPECT_EQ(psx_bios_layout.shell_ram_hi, 0x43D44u);
    EXPECT_EQ(psx_bios_layout.shell_key_offset, 0x1FBDA500u);
    EXPECT_EQ(psx_bios_layout.kernel_rom_phys_lo, 0x1FC1E4D4u);
    EXPECT_EQ(psx_bios_layout.kernel_rom_phys_hi, 0x1FC22B74u);
    EXPECT_EQ(psx_bios_layout.kernel_key_offset, 0x1FC1DFD4u);

    // Another image layout moves the kernel window with it.
    PsxBiosImage other = *kTestBackend.image;
    other.kbless_ram_lo = 0x800;
    other.kbless_ram_hi = 0x1000;
    other.kbless_rom_off = 0x20000;
    other.shell_entry_phys = 0;
    const PsxBiosLayout layout = psx_bios_layout_for(other);
    EXPECT_EQ(layout.kernel_rom_phys_lo, 0x1FC20000u);
    EXPECT_EQ(layout.kernel_rom_phys_hi, 0x1FC20800u);
    EXPECT_EQ(layout.kernel_key_offset, 0x1FC1F800u);
    EXPECT_EQ(layout.shell_ram_lo, layout.shell_ram_hi);

    // A record that says where its shell is moves the shell window and its ROM key with it.
    other.shell_entry_phys = 0x50010;
    other.shell_ram_lo = 0x50000;
    other.shell_ram_hi = 0x50400;
    other.shell_rom_off = 0x60000;
    const PsxBiosLayout moved = psx_bios_layout_for(other);
    EXPECT_EQ(moved.shell_ram_lo, 0x50000u);
    EXPECT_EQ(moved.shell_ram_hi, 0x50400u);
    EXPECT_EQ(moved.shell_key_offset + 0x50010, 0x1FC60010u);
}

TEST_F(DispatchTest, KeysFoldMirrorsShellWindowAndKernelImage)
{
    struct Case {
        uint32_t target;
        uint32_t key;
    } cases[] = {
        {0x80000600, 0x600},       {0xA0200600, 0x600},        {0x80030100, 0x1FC0A600}, {0x80043D43, 0x1FC1E243},
        {0x80043D44, 0x43D44},     {0xBFC1E5D4, 0x600},         {0xBFC1E4D4, 0x500},      {0xBFC22B73, 0x4B9F},
        {0xBFC22B74, 0x1FC22B74},  {0xBFC01000, 0x1FC01000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_dispatch_key(c.target), c.key) << std::hex << c.target;
}

TEST_F(DispatchTest, TableLookupFindsExactlyTheRowsOfTheTable)
{
    struct Case {
        uint32_t key;
        bool found;
    } cases[] = {
        {0xA0, true},        {0x600, true},        {0x604, false},      {0xFFFF, false},     {0x43D44, true},
        {0x43D40, false},    {0x1FC01000, true},   {0x1FC01004, false}, {0x1FC01010, true},  {kShellKey, true},
        {0x1FC7FFFC, false}, {0x1FC80000, false},  {0, false},          {0x10000, false},    {0x1FBFFFFC, false},
    };
    for (const Case& c : cases) {
        const PsxBiosDispatchEntry* row = psx_bios_table_find(c.key);
        EXPECT_EQ(row != nullptr, c.found) << std::hex << c.key;
        if (row != nullptr) {
            EXPECT_EQ(row->key, c.key);
        }
    }
    psx_dispatch(&cpu_, kHighRamTarget);
    EXPECT_EQ(trace(), (Trace{"target"}));
}

TEST_F(DispatchTest, RunWithoutExpectedAddressEndsWhenAFunctionLeavesPcZero)
{
    psx_dispatch(&cpu_, kCallerEntry);
    EXPECT_EQ(trace(), (Trace{"caller", "callee", "caller-resumed"}));
    EXPECT_EQ(cpu_.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_debug_current_func_addr, psx_phys(kCallerReturn));
    EXPECT_EQ(g_psx_last_fn_entry, kCallerEntry);
}

TEST_F(DispatchTest, NestedRunReturnsWhenTheCalleeComesBackToTheExpectedAddress)
{
    cpu_.gpr[kPsxRegRa] = kNestedReturn;
    const uint64_t hits = g_dispatch_static_hits;
    psx_dispatch_call(&cpu_, kCallee, kNestedReturn);
    EXPECT_EQ(trace(), (Trace{"callee"}));
    EXPECT_EQ(cpu_.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_dispatch_static_hits, hits + 1);
}

TEST_F(DispatchTest, DeeperRecursionReachingTheSameAddressKeepsRunning)
{
    psx_dispatch_call(&cpu_, kDeeper, kRecursionReturn);
    EXPECT_EQ(trace(), (Trace{"deeper", "recursion-return"}));
    EXPECT_EQ(cpu_.gpr[kPsxRegSp], kStackTop);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(DispatchTest, CalleeLeavingPcZeroWithRaAtTheExpectedAddressCountsAsAReturn)
{
    cpu_.gpr[kEscapeReg] = kNestedReturn;
    const uint64_t first = g_psx_bail_first;
    psx_dispatch_call(&cpu_, kBailCallee, kNestedReturn);
    EXPECT_EQ(trace(), (Trace{"bail-callee"}));
    EXPECT_EQ(g_psx_bail_first, first);
    EXPECT_EQ(g_psx_call_bail, 0);
}

TEST_F(DispatchTest, BailFromANestedRunIsResolvedByTheOuterRunWhoseCallMatches)
{
    // The inner run waits for kNestedReturn; its callee leaves for kTarget instead, which is what
    // the outer run waits for.
    cpu_.gpr[kEscapeReg] = kTarget;
    const uint64_t first = g_psx_bail_first, resolved = g_psx_bail_resolved, flattened = g_psx_bail_flattened;
    psx_dispatch_call(&cpu_, kNestedCaller, kTarget);
    EXPECT_EQ(trace(), (Trace{"nested-caller", "bail-callee", "nested-caller-bailed"}));
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(g_psx_bail_resolved, resolved + 1);
    EXPECT_EQ(g_psx_bail_flattened, flattened);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(cpu_.pc, 0u);
}

TEST_F(DispatchTest, OutermostRunFlattensABailAndContinuesWhereTheGuestWent)
{
    cpu_.gpr[kEscapeReg] = kTarget;
    const uint64_t flattened = g_psx_bail_flattened;
    psx_dispatch(&cpu_, kNestedCaller);
    EXPECT_EQ(trace(), (Trace{"nested-caller", "bail-callee", "nested-caller-bailed", "target"}));
    EXPECT_EQ(g_psx_bail_flattened, flattened + 1);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);

    // The outermost run started by the bail itself follows r31 at once, until the guest comes
    // back to the address the run waits for.
    trace().clear();
    cpu_.gpr[kEscapeReg] = kJumpReg;
    cpu_.gpr[kContinueReg] = kNestedReturn;
    psx_dispatch_call(&cpu_, kBailCallee, kNestedReturn);
    EXPECT_EQ(trace(), (Trace{"bail-callee", "jump-reg"}));
    EXPECT_EQ(cpu_.pc, 0u);
    EXPECT_EQ(g_psx_bail_flattened, flattened + 2);
}

TEST_F(DispatchTest, CallVectorStubRunsInPlace)
{
    constexpr uint32_t kStub[] = {0x3C08BFC1, 0x25088000, 0x01000008, 0x00000000};  // t0 = 0xBFC08000 ...
    for (uint32_t i = 0; i < 4; ++i)
        psx_write_word(0xB0 + 4 * i, kStub[i]);
    constexpr uint32_t kJump[] = {0x3C08BFC0, 0x25086000, 0x01000008, 0x00000000};  // ... and 0xBFC06000
    for (uint32_t i = 0; i < 4; ++i)
        psx_write_word(0xA0 + 4 * i, kJump[i]);
    cpu_.gpr[kContinueReg] = kTarget;
    psx_icache_reset();
    const uint64_t cycles = psx_get_cycle_count();
    psx_dispatch(&cpu_, 0x800000A0);
    EXPECT_EQ(trace(), (Trace{"jump-reg", "target"}));
    EXPECT_EQ(cpu_.gpr[kPsxRegT0], kJumpReg);
    // Four instructions, and the fetch of their cold cache line from its first word.
    constexpr uint64_t kColdLineFetch = 7;
    EXPECT_EQ(psx_get_cycle_count() - cycles, 4u + kColdLineFetch);

    // The high half is added to the sign-extended low half.
    trace().clear();
    psx_dispatch(&cpu_, 0x800000B0);
    EXPECT_EQ(cpu_.gpr[kPsxRegT0], kVectorTarget);
    EXPECT_EQ(trace(), (Trace{"target"}));
}

TEST_F(DispatchTest, VectorAddressWithoutTheStubIsLookedUpLikeAnyRamAddress)
{
    psx_write_word(0xA0, 0x3C08BFC0);  // LUI t0 only
    psx_dispatch(&cpu_, 0x800000A0);
    EXPECT_EQ(trace(), (Trace{"vector-fallback"}));
}

TEST_F(DispatchTest, ShellWindowBeforeGameStartRunsTheShellsTranslatedFunction)
{
    // The game dispatch is asked first and interprets code it can run; code it refuses sends the
    // turn on to the table.
    psx_write_word(kShellTarget, kBranchWord);
    psx_write_word(kShellTarget + 4, kJumpInSlotWord);
    psx_dispatch(&cpu_, kShellTarget);
    EXPECT_EQ(trace(), (Trace{"shell"}));
    EXPECT_EQ(g_debug_current_func_addr, kShellKey);
}

TEST_F(DispatchTest, KernelRoutinesRunFromRamAndFromTheirRomImageWhileBlessed)
{
    psx_dispatch(&cpu_, 0x80000600);
    psx_dispatch(&cpu_, 0xBFC1E5D4);
    EXPECT_EQ(trace(), (Trace{"kernel", "kernel"}));
}

TEST_F(DispatchTest, UnblessedKernelKeyFallsThroughToTheUnknownDispatch)
{
    psx_write_byte(0x80000720, 0x55);  // the RAM copy no longer equals the ROM
    psx_write_word(0x80000700, kBranchWord);  // and the interpreter cannot run it either
    psx_write_word(0x80000704, kJumpInSlotWord);
    EXPECT_EXIT(
        {
            enter_folder();
            psx_dispatch(&cpu_, 0x80000700);
        },
        ::testing::ExitedWithCode(1), "FAIL-FAST unknown dispatch: addr=0x80000700 phys=0x00000700");
    EXPECT_TRUE(trace().empty());

    // A different body of the same table stays blessed.
    psx_dispatch(&cpu_, 0x80000600);
    EXPECT_EQ(trace(), (Trace{"kernel"}));
}

class GameDispatchTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        static const std::vector<uint8_t> image(0x1000, 0);  // equals the cleared RAM
        dirty_ram_register_text_image(0x10000, image.data(), uint32_t(image.size()));
    }
};

TEST_F(GameDispatchTest, CleanGameFunctionsRunAtEntriesAndContinuations)
{
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu_, kGameEntry), 1);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu_, kGameLabel), 1);
    EXPECT_EQ(trace(), (Trace{"game", "game-resumed"}));
    EXPECT_EQ(psx_game_is_function_entry(kGameLabel), 1);
    EXPECT_EQ(psx_game_is_function_entry(kGameLabel + 4), 0);
    EXPECT_EQ(psx_game_text_native_ok(kGameEntry & 0x1FFFFFFF), 1);
}

TEST_F(GameDispatchTest, RefusedGameCodeIsNeverRunNatively)
{
    // Range count 0, a misaligned PC, and a function whose bytes changed.
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu_, kGameDisabled), 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu_, kGameEntry + 1), 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu_, kGameLabel + 2), 0);
    EXPECT_EQ(psx_game_text_native_ok(kGameLabel | 1), 0);
    psx_write_word(kGameEntry + 0x80, 0x12345678);
    EXPECT_EQ(psx_game_text_native_ok(kGameLabel), 0);
    EXPECT_EQ(psx_game_text_native_ok_full(kGameEntry), 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu_, kGameEntry), 0);
    EXPECT_TRUE(trace().empty());
}

TEST_F(GameDispatchTest, InterpretedCodeEntersGeneratedFunctionsOnlyWhileTheirBytesMatch)
{
    EXPECT_EQ(interp_enter_compiled(&cpu_, kGameEntry), 1);
    EXPECT_EQ(interp_enter_compiled_unguarded(&cpu_, kGameLabel), 1);
    EXPECT_EQ(trace(), (Trace{"game", "game-resumed"}));
    psx_write_word(kGameEntry + 0x80, 0x12345678);
    EXPECT_EQ(interp_enter_compiled(&cpu_, kGameEntry), 0);
    EXPECT_EQ(interp_enter_compiled_unguarded(&cpu_, kGameLabel), 0);
    EXPECT_EQ(trace(), (Trace{"game", "game-resumed"}));
}

// A refusal is remembered, so asking again finds it without a search and counts it as the guard
// does; every way by which the function's bytes come to match its reference again (a guest store, a
// write behind the store path's back, a bless of the reference, another reference image) is seen at
// the next question, and a write that leaves another byte changed keeps the refusal.
TEST_F(GameDispatchTest, RememberedRefusalsEndWhenTheFunctionMayRunAgain)
{
    static const uint32_t kChangedWord = 0x12345678;
    static const uint32_t kWordOffset = 0x10080;  // inside the function's only range
    static const std::vector<uint8_t> changed_image = [] {
        std::vector<uint8_t> image(0x1000, 0);
        for (uint32_t i = 0; i < 4; ++i)
            image[kWordOffset - 0x10000 + i] = uint8_t(kChangedWord >> (8 * i));
        return image;
    }();
    static const std::vector<uint8_t> zero_image(0x1000, 0);
    uint8_t* const ram = memory_get_ram_ptr();
    struct Case {
        const char* name;
        void (*write)(uint8_t* ram);
        int32_t runs_after;
    } cases[] = {
        {"guest store", [](uint8_t*) { psx_write_word(kGameEntry + (kWordOffset - 0x10000), 0); }, 1},
        {"direct write", [](uint8_t* r) { std::memset(r + kWordOffset, 0, 4); }, 1},
        {"direct write of one byte", [](uint8_t* r) { r[kWordOffset] = 0; }, 0},
        {"bless", [](uint8_t* r) { dirty_ram_text_bless(0x10000, r + 0x10000, 0x1000); }, 1},
        {"new image",
         [](uint8_t*) { dirty_ram_register_text_image(0x10000, changed_image.data(), uint32_t(changed_image.size())); },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dirty_ram_register_text_image(0x10000, zero_image.data(), uint32_t(zero_image.size()));
        psx_write_word(kGameEntry + (kWordOffset - 0x10000), kChangedWord);
        uint64_t blocked = dirty_ram_text_native_blocked();
        uint64_t mismatches = 0;
        dirty_ram_text_exact_mismatch_stats(&mismatches, nullptr);
        for (int round = 0; round < 3; ++round) {  // the search, then the memo
            EXPECT_EQ(psx_game_text_native_ok(kGameLabel), 0);
            EXPECT_EQ(psx_game_text_native_ok_full(kGameEntry), 0);
            EXPECT_EQ(interp_enter_compiled(&cpu_, kGameEntry), 0);
            EXPECT_EQ(psx_game_text_native_ok(kGameDisabled), 0);  // refused silently
            uint64_t now = 0;
            TextExactMismatch last{};
            dirty_ram_text_exact_mismatch_stats(&now, &last);
            EXPECT_EQ(now, mismatches + 3);
            EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 3);
            EXPECT_EQ(last.mismatch, kWordOffset);
            EXPECT_EQ(last.live, kChangedWord & 0xFF);
            mismatches = now;
            blocked = dirty_ram_text_native_blocked();
        }
        c.write(ram);
        EXPECT_EQ(psx_game_text_native_ok(kGameLabel), c.runs_after);
        EXPECT_EQ(psx_game_text_native_ok_full(kGameEntry), c.runs_after);
        EXPECT_EQ(psx_game_text_native_ok(kGameLabel), c.runs_after);
        trace().clear();
        EXPECT_EQ(interp_enter_compiled(&cpu_, kGameEntry), c.runs_after);
        EXPECT_EQ(trace(), c.runs_after != 0 ? Trace{"game"} : Trace{});
        if (c.runs_after == 0) {
            TextExactMismatch last{};
            dirty_ram_text_exact_mismatch_stats(nullptr, &last);
            EXPECT_EQ(last.mismatch, kWordOffset + 1);  // found by a new search
        }
        std::memset(ram + kWordOffset, 0, 4);
    }
}

// An accepted function is remembered, and every way its bytes can change afterwards is seen at the
// next question: a guest store, and a write through the RAM pointer noted as every writer behind
// the bus notes its writes (a state or ring load, text translation, the boot's scratch clear). The
// function runs natively again once its bytes are back.
TEST_F(GameDispatchTest, RememberedAcceptancesEndAtEveryWriteIntoTheFunction)
{
    static constexpr uint32_t kWordOffset = 0x10080;  // inside the function's only range
    uint8_t* const ram = memory_get_ram_ptr();
    struct Case {
        const char* name;
        void (*write)(uint8_t* ram);
    } cases[] = {
        {"guest store", [](uint8_t*) { psx_write_word(kGameEntry + (kWordOffset - 0x10000), 0x12345678); }},
        {"noted write through the RAM pointer",
         [](uint8_t* r) {
             r[kWordOffset + 1] = 0x5A;
             memory_ram_written_note(kWordOffset + 1, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; ++round)  // the compare, then the memo
            EXPECT_EQ(psx_game_text_native_ok(kGameLabel), 1);
        c.write(ram);
        EXPECT_EQ(psx_game_text_native_ok(kGameLabel), 0);
        trace().clear();
        EXPECT_EQ(interp_enter_compiled(&cpu_, kGameEntry), 0);
        EXPECT_TRUE(trace().empty());
        std::memset(ram + kWordOffset, 0, 4);
        memory_ram_written_note(kWordOffset, 4);
        EXPECT_EQ(psx_game_text_native_ok(kGameLabel), 1);
    }
}

TEST_F(GameDispatchTest, DirtyGameTextIsHandedToTheGameDispatcherFirst)
{
    dirty_ram_mark_executable_range(0x10000, 4);
    psx_dispatch(&cpu_, kGameEntry);
    EXPECT_EQ(trace(), (Trace{"game"}));
}

}  // namespace
}  // namespace core_test
