// Staging requests and the status they leave; the poll's deferral of a save that finds no
// serialisable boundary, with an injected clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/core/dispatch.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/savestate/savestate.h"
#include "runtime/savestate/savestate_internal.h"
#include "tests/support/temp_folder.h"

namespace {

// Milliseconds, moved only by the tests. SetUp does not rewind it, so a test that depends on time
// sets its own start.
uint64_t s_now = 0;
uint64_t fake_now() { return s_now; }

class SavestateRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        savestate_reset_requests();
        savestate_store_reset();
        savestate_set_clock(fake_now);
    }
    // The scheduler switch is read from the environment only on reload, so unsetting the variable
    // is not enough: without the reload a test that disabled the scheduler would leave it off for
    // the next.
    void TearDown() override
    {
        savestate_reset_requests();
        savestate_store_reset();
        savestate_set_clock(nullptr);
        ::unsetenv("PSX_HLE_SCHEDULER");
        psx_hle_scheduler_reload_switch();
    }
    // The status is a list of JSON members without the enclosing braces, as the expected strings
    // show.
    std::string status()
    {
        char json[256];
        savestate_status_json(json, sizeof json);
        return json;
    }
    corvane_test::TempFolder folder_{"corvane_requests"};
};

TEST_F(SavestateRequests, RefusalsSetTheDetailAndStageNothing)
{
    EXPECT_EQ(status(), "\"generation\":0,\"pending\":0,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":-1");
    EXPECT_FALSE(savestate_request_save(0));
    EXPECT_STREQ(savestate_last_status_detail(), "save rejected: storage is not configured");
    savestate_configure(folder_.path().c_str(), 1, 0x80010000, "openbios", 0);
    // Slots run from 0 to 11, and the message adds one: 12 is reported as 13, and -1 as 0.
    EXPECT_FALSE(savestate_request_save(12));
    EXPECT_STREQ(savestate_last_status_detail(), "save rejected: invalid slot 13");
    EXPECT_FALSE(savestate_request_load(-1));
    EXPECT_STREQ(savestate_last_status_detail(), "load rejected: invalid slot 0");
    ::setenv("PSX_HLE_SCHEDULER", "0", 1);
    psx_hle_scheduler_reload_switch();
    EXPECT_FALSE(savestate_request_load(2));
    EXPECT_STREQ(savestate_last_status_detail(), "load rejected: HLE scheduler is disabled");
    EXPECT_FALSE(savestate_pending());
    EXPECT_EQ(g_savestate_load_pending_slot, -1);

    EXPECT_TRUE(savestate_request_load_protocol(4) == 0);  // still without the scheduler
    ::unsetenv("PSX_HLE_SCHEDULER");
    psx_hle_scheduler_reload_switch();
    // An accepted request sets pending but leaves the generation at 0, since that counts finished
    // operations. The status gives the slot counted from 0, unlike the messages.
    EXPECT_TRUE(savestate_request_load(4));
    EXPECT_EQ(status(), "\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"load\",\"last_slot\":4");
}

// Below a nested dispatch the save cannot unwind: it waits, and gives up after two seconds.
TEST_F(SavestateRequests, ASaveWithoutABoundaryFailsAfterTwoSeconds)
{
    savestate_configure(folder_.path().c_str(), 1, 0x80010000, "openbios", 0);
    ASSERT_TRUE(savestate_request_save(1));
    CPUState cpu{};
    // The PC and stack pass the flat-context test, which leaves the dispatch depth as the obstacle
    // to the save.
    cpu.pc = 0x80010348;
    cpu.gpr[kPsxRegSp] = 0x801FFF00;
    const int32_t depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 2;
    // The wait counts from the first poll that cannot save, not from the request: staged before
    // the clock was set to 10000, the save is still pending after this poll. It is also pending at
    // 11999 and fails at 12000.
    s_now = 10000;
    savestate_poll(&cpu, 0x80010348);
    EXPECT_TRUE(savestate_pending());
    s_now += kSavestateDeferTimeoutMs - 1;
    savestate_poll(&cpu, 0x80010348);
    EXPECT_TRUE(savestate_pending());
    EXPECT_EQ(g_savestate_status.generation, 0u);
    s_now += 1;
    savestate_poll(&cpu, 0x80010348);
    // The depth is global, so it is put back before the checks.
    g_psx_dispatch_depth = depth;
    EXPECT_FALSE(savestate_pending());
    EXPECT_STREQ(savestate_last_status_detail(), "save rejected: no serializable scheduler boundary within 2s");
    EXPECT_EQ(g_savestate_status.generation, 1u);
    // Taking the failure also clears it, so the second call finds nothing. The failed save still
    // raised the generation to 1.
    EXPECT_TRUE(savestate_take_save_failed());
    EXPECT_FALSE(savestate_take_save_failed());
    EXPECT_FALSE(savestate_slot_exists(1));
}

// A blob that fails its checks is freed, and the next protocol load starts without one.
TEST_F(SavestateRequests, AFailedBlobIsDropped)
{
    savestate_configure(folder_.path().c_str(), 1, 0x80010000, "openbios", 0);
    const uint8_t junk[64] = {1, 2, 3};
    // Staging accepts the junk without looking at its header; the poll does the checking, so the
    // failure shows only after it.
    ASSERT_TRUE(savestate_request_load_blob_protocol(junk, sizeof junk));
    CPUState cpu{};
    savestate_poll(&cpu, 0);
    EXPECT_EQ(g_savestate_blob, nullptr);
    EXPECT_TRUE(savestate_take_load_failed());
    EXPECT_EQ(g_savestate_status.generation, 1u);
}

}  // namespace
