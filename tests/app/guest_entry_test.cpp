// The guest entry's savestate step: the store is configured only for a configured game, and a slot
// asked for at start-up is staged offline, reported during netplay, and a value outside 0..11 is
// ignored without a line. The netplay wait before guest code, over a session that admits at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/guest_entry.h"
#include "app/launch_sequence.h"
#include "app/netplay_machine.h"
#include "host/host_settings.h"
#include "host/netplay_barrier.h"
#include "netplay/psx_netplay.h"
#include "netplay/psx_netplay_config.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/core/psx_scheduler.h"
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

// The guest peer's savestates go into its sandbox under the folder the store was just configured
// with, and stay there.
TEST(GuestEntry, TheGuestPeersSavestatesStayInItsSandbox)
{
    corvane_test::TempFolder folder("corvane_entry_np");
    GuestEntryPlan plan;
    plan.entry_pc = 0x80010000;
    plan.state_dir = folder.path();
    psx_netplay_bind_machine(netplay_runtime_machine());
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    c.slot = 1;
    psx_netplay_copy_address(c.bind, "127.0.0.1:0");
    testing::internal::CaptureStdout();
    ASSERT_EQ(psx_netplay_start(&c), 0);
    guest_configure_savestates(plan);
    CPUState cpu{};
    guest_hand_out(&cpu, plan.entry_pc);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(savestate_dir()), (folder.path() / "netplay").string()) << out;
    psx_netplay_shutdown();
}

// A running session that admits the first tick at once.
const NetplayCoreOps kAdmittingSession = {
    [] { return 1; },
    [] { return 1; },
    [] {},
    [] {},
    [] { return 0; },
    [] { return uint32_t(0); },
    [](uint32_t) { return 0; },
    [] { return 0; },
    [](char* text, int size, uint32_t* sim, int* lead) {
        std::snprintf(text, size_t(size), "%s", "");
        *sim = 0;
        *lead = 1;
    },
    [](uint32_t*, uint32_t*, uint32_t*) { return 0; },
    [] { return 0; },
    [] { return 0; },
    [] { return 0; },
    [] { return 0; },
    [](const PsxNetPad*) {},
    [] { return uint32_t(0); },
    [] { return 1; },
    [](int) {},
    [] {},
};

TEST(GuestEntry, NetplayWaitsForThePeerThenRunsInLockstep)
{
    netplay_barrier_set_core(&kAdmittingSession);
    const int headless = host_settings().headless;
    host_settings_edit().headless = 1;
    const struct {
        bool lobby_return;
        int session;
    } cases[] = {{false, 1}, {false, 2}, {true, 1}};
    for (const auto& c : cases) {
        s_emu_session = c.session;
        host_settings_edit().netplay_vsync_forced_off = 0;
        psx_idle_skip_set(1);
        host_settings_edit().auto_skip_fmv = 1;
        if (c.lobby_return)
            psx_request_return_to_lobby();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool entered = guest_netplay_wait();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(entered, !c.lobby_return);
        EXPECT_EQ(out.rfind("corvane: netplay waiting for peer START + tick-0 admit…\n", 0), 0u) << out;
        if (c.lobby_return) {
            // Guest code is not entered and the session's presentation is left as it was.
            EXPECT_EQ(host_settings().netplay_vsync_forced_off, 0);
            EXPECT_EQ(host_settings().auto_skip_fmv, 1);
            psx_clear_return_to_lobby();
            continue;
        }
        EXPECT_EQ(host_settings().netplay_vsync_forced_off, 1);
        EXPECT_EQ(psx_idle_skip_setting(), 0);
        EXPECT_EQ(host_settings().auto_skip_fmv, 0);
        EXPECT_NE(out.find("corvane: netplay — idle_skip forced off\n"), std::string::npos);
        EXPECT_NE(out.find("corvane: netplay lockstep armed (sim_tick="), std::string::npos);
        EXPECT_EQ(err.find("corvane: rematch enter-guest sim=") != std::string::npos, c.session >= 2) << err;
    }
    host_settings_edit().netplay_vsync_forced_off = 0;
    psx_idle_skip_set(-1);
    s_emu_session = 0;
    host_settings_edit().headless = headless;
    netplay_barrier_set_core(nullptr);
}

}  // namespace
