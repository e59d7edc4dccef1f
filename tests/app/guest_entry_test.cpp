// The guest entry's savestate step: the store is configured only for a configured game, and a slot
// asked for at start-up is staged offline, reported during netplay, and a value outside 0..11 is
// ignored without a line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/guest_entry.h"
#include "runtime/savestate/savestate.h"
#include "runtime/savestate/savestate_store.h"
#include "tests/support/temp_folder.h"

namespace {

std::string staged_output(const GuestEntryPlan& plan, const char* slot)
{
    setenv("PSX_LOAD_SLOT", slot, 1);
    testing::internal::CaptureStdout();
    guest_configure_savestates(plan);
    unsetenv("PSX_LOAD_SLOT");
    return testing::internal::GetCapturedStdout();
}

TEST(GuestEntry, SavestatesAreConfiguredAndAStartUpSlotIsStaged)
{
    corvane_test::TempFolder folder("corvane_entry");
    GuestEntryPlan plan;
    plan.entry_pc = 0x80010000;
    plan.state_dir = folder.path();
    EXPECT_EQ(staged_output(plan, "12"), "");
    EXPECT_EQ(savestate_configured(), 1);
    EXPECT_EQ(staged_output(plan, "0"), "corvane: PSX_LOAD_SLOT=0 staged\n");
    EXPECT_EQ(savestate_pending(), 1);
    plan.netplay = true;
    EXPECT_EQ(staged_output(plan, "3"),
              "corvane: PSX_LOAD_SLOT=3 ignored (use the save-state menu after netplay starts)\n");
}

}  // namespace
