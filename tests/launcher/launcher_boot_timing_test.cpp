/*
 * Checks the boot timing switch as a plain decision over two texts, then the lines that marks
 * write to stderr once the switch is on.
 */
#include <gtest/gtest.h>

#include "launcher/launcher_boot_timing.h"

namespace {

TEST(BootTiming, PsxSwitchDecidesUnlessUnsetOrEmpty)
{
    // An unset or empty psx text passes the choice on to lng, so {"", "1"} is on. {"0", "1"} is
    // off, because "0" already is an answer.
    const struct {
        const char* psx;
        const char* lng;
        bool on;
    } cases[] = {
        {nullptr, nullptr, false}, {"1", nullptr, true}, {"0", "1", false}, {"", "1", true},
        {nullptr, "yes", true},    {"", "", false},     {nullptr, "0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher_boot_timing_wanted(c.psx, c.lng), c.on)
            << (c.psx ? c.psx : "(unset)") << " / " << (c.lng ? c.lng : "(unset)");
}

// The first mark shows +0.0 and total 0.0; later ones advance.
TEST(BootTiming, FirstMarkStartsAtZero)
{
    setenv("PSX_LAUNCHER_BOOT_TIMING", "1", 1);
    testing::internal::CaptureStderr();
    // Must be the first mark in this process, as the expected total of 0.0 holds for that one
    // alone.
    launcher_boot_timing_mark("first");
    launcher_boot_timing_mark(nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PSX_LAUNCHER_BOOT_TIMING");
    EXPECT_TRUE(err.starts_with("[boot-timing] +    0.0 ms  total     0.0 ms  first\n")) << err;
    EXPECT_NE(err.find("ms  ?\n"), std::string::npos) << "a null text prints as ?";
}

}  // namespace
