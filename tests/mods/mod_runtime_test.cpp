// The mod runtime at the game's entry and after savestate loads: all-or-nothing guards, the KSEG
// aliases, the owned-byte check of a restored machine, and what a commit keeps or replaces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_internal.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/fntrace.h"
#include "tests/mods/mod_runtime_fixture.h"

using namespace CorvaneV4;
using namespace mods_test;
using testing::HasSubstr;

namespace {

const std::vector<uint8_t> kStockA = {0x01, 0x02, 0x03, 0x04};
const std::vector<uint8_t> kStockB = {0x10, 0x20};
const std::vector<uint8_t> kModA = {0xAA, 0xBB, 0xCC, 0xDD};
const std::vector<uint8_t> kModB = {0x11, 0x22};
constexpr uint32_t kA = 0x80020000, kB = 0x80030000;

class ModRuntime : public RuntimeFixture {
protected:
    void commit_two_writes()
    {
        commit(package_with(main_write(kA, hex(kStockA), hex(kModA)) + main_write(kB, hex(kStockB), hex(kModB))));
    }
    void put_stock()
    {
        put_ram(kA, kStockA);
        put_ram(kB, kStockB);
    }
    bool plan_applied() { return ram(kA, 4) == kModA && ram(kB, 2) == kModB; }
    bool stock_untouched() { return ram(kA, 4) == kStockA && ram(kB, 2) == kStockB; }
};

TEST_F(ModRuntime, EntryThroughTheKseg1AliasAppliesThePlanOnceAndSaysSo)
{
    commit_two_writes();
    put_stock();
    mod_runtime_on_dispatch(0x80010004);  // another function: nothing yet
    EXPECT_TRUE(stock_untouched());

    testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(0xA0010000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(plan_applied());
    EXPECT_EQ(out, "corvane: applied mod plan " + mod_runtime_fingerprint() + "\n");
    EXPECT_EQ(mod_runtime_fingerprint().size(), 64u);

    // Handled: the game putting its own bytes back is left alone.
    put_stock();
    mod_runtime_on_dispatch(kEntryPc);
    EXPECT_TRUE(stock_untouched());
}

// The dispatch trace reaches the entry check through the hook the runtime installed.
TEST_F(ModRuntime, TheDispatchTraceRunsTheEntryCheck)
{
    commit_two_writes();
    put_stock();
    CPUState cpu{};
    testing::internal::CaptureStdout();
    fntrace_record(&cpu, 0x00010000);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(plan_applied());
}

TEST_F(ModRuntime, AMismatchInTheLastGuardByteAppliesNothing)
{
    commit_two_writes();
    put_ram(kA, kStockA);
    put_ram(kB, {0x10, 0x21});
    testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(kEntryPc);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ram(kA, 4), kStockA);
    EXPECT_EQ(ram(kB, 2), (std::vector<uint8_t>{0x10, 0x21}));
    EXPECT_EQ(err, "corvane: mod plan " + mod_runtime_fingerprint() +
                       " rejected at 0x80030001 (expected-byte guard failed; booting unmodified)\n");
}

TEST_F(ModRuntime, SparseWritesChangeOnlyTheirFieldsAndLeaveTheGuardAround)
{
    commit(package_with("[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80020000\n"
                        "expected = \"0102030405060708\"\nfields = [{offset = 1, replace = \"ee\"}, {offset = 6, "
                        "replace = \"ff\"}]\n"));
    put_ram(kA, {1, 2, 3, 4, 5, 6, 7, 8});
    testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(kEntryPc);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ram(kA, 8), (std::vector<uint8_t>{1, 0xEE, 3, 4, 5, 6, 0xFF, 8}));
}

TEST_F(ModRuntime, APlanOfDiscWritesOnlyStillReportsAtTheEntry)
{
    commit(package_with(disc_write("disc_user", 5, hex({stock_user_byte(5)}), "00")));
    testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(kEntryPc);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("corvane: applied mod plan "));
}

// Savestate loads: what the restored RAM holds at the guards decides.
TEST_F(ModRuntime, SavestateLoadsCheckTheGuardsBeforeWriting)
{
    commit_two_writes();

    // A state from before the game's code was loaded: neither stock nor the plan's bytes.
    put_ram(kA, {0, 0, 0, 0});
    put_ram(kB, {0, 0});
    testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: mod plan " + mod_runtime_fingerprint() +
                  " rejected after savestate restore at 0x80020000 (expected-byte guard failed)\n");
    EXPECT_EQ(ram(kA, 4), (std::vector<uint8_t>{0, 0, 0, 0}));

    // Still pending: the entry check runs when the game gets there.
    put_stock();
    testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(kEntryPc);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(plan_applied());

    // A state saved after the plan was applied passes through the owned bytes and is reapplied;
    // one byte the game changed since the stock guard passes too where it is stock.
    put_ram(kA, {0x01, 0xBB, 0xCC, 0xDD});
    testing::internal::CaptureStdout();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: reapplied mod plan " + mod_runtime_fingerprint() + " after savestate restore\n");
    EXPECT_TRUE(plan_applied());

    // After the plan was applied, a state holding unrelated bytes gets nothing written over them
    // and puts the entry back to pending.
    put_ram(kA, {9, 9, 9, 9});
    testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("rejected after savestate restore at 0x80020000"));
    EXPECT_EQ(ram(kA, 4), (std::vector<uint8_t>{9, 9, 9, 9}));
    EXPECT_EQ(ram(kB, 2), kModB);
    put_stock();
    testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(kEntryPc);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(plan_applied());
}

TEST_F(ModRuntime, AfterARejectionAtTheEntryNoSavestateLoadWrites)
{
    commit_two_writes();
    put_ram(kA, {7, 7, 7, 7});
    testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(kEntryPc);
    testing::internal::GetCapturedStderr();
    put_stock();
    testing::internal::CaptureStdout();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(stock_untouched());
}

TEST_F(ModRuntime, ClearingForNetplayDropsThePlanAndAlwaysSucceeds)
{
    commit_two_writes();
    std::string error = "old";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: mods cleared for netplay (vanilla session)\n");
    EXPECT_EQ(error, "");
    EXPECT_EQ(mod_runtime_fingerprint(), "");
    put_stock();
    mod_runtime_on_dispatch(kEntryPc);
    EXPECT_TRUE(stock_untouched());
}

TEST_F(ModRuntime, AFailedCommitKeepsThePlanInForceAndRecordsTheFailedResolution)
{
    commit_two_writes();
    const std::string fingerprint = mod_runtime_fingerprint();
    store_.install(manifest("n", "1.0.0", feature("f", true) + main_write(kA, hex(kStockA), "00000000")));
    std::string error;
    ASSERT_TRUE(state().manager.scan(&error)) << error;
    EXPECT_FALSE(mod_runtime_commit(disc_, &error));
    EXPECT_THAT(error, HasSubstr("collides at main_exe"));
    EXPECT_FALSE(state().pending_plan.ok);
    EXPECT_EQ(mod_runtime_fingerprint(), fingerprint);
}

TEST_F(ModRuntime, BeforeInitialisationCommitSucceedsWithoutWork)
{
    state().initialized = false;
    std::string error = "untouched";
    EXPECT_TRUE(mod_runtime_commit(disc_, &error));
    EXPECT_EQ(error, "untouched");
}

}  // namespace
