/*
 * Sets environment variables and checks how platform::EnvSwitch turns them into on, off or a
 * number, and that it keeps the value it first read until it is reloaded.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/env_switch.h"

namespace {

struct SwitchCase {
    const char* value;  // nullptr: unset
    bool when_unset;
    bool on;
    int64_t number;
    bool on_nonempty;  // the stricter rule: an empty value is off too
};

// The common rule: unset gives the caller's default, a leading digit 0 is off, anything else is on.
const SwitchCase kCases[] = {
    {nullptr, false, false, -1, false}, {nullptr, true, true, -1, false}, {"1", false, true, 1, true},
    {"0", true, false, 0, false},       {"0x10", false, false, 16, false}, {"", false, true, -1, false},
    {"yes", false, true, -1, true},     {"-3", false, true, -3, true},     {"00", true, false, 0, false},
    {"12abc", false, true, -1, true},
};

// The -1 passed to number() comes back when the variable is unset, empty or not a number to its
// end. On and number are judged apart: "12abc" is on but gives -1, while "0x10" is off for its
// leading 0 yet gives 16.
TEST(EnvSwitch, CommonRuleAndNumbers)
{
    for (const auto& c : kCases) {
        if (c.value)
            setenv("PSX_TEST_SWITCH", c.value, 1);
        else
            unsetenv("PSX_TEST_SWITCH");
        // A fresh switch for each case, since one that has been read would keep the previous
        // case's value.
        platform::EnvSwitch sw("PSX_TEST_SWITCH");
        EXPECT_EQ(sw.is_set(), c.value != nullptr) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(sw.on(c.when_unset), c.on) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(sw.number(-1), c.number) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(sw.on_nonempty(), c.on_nonempty) << (c.value ? c.value : "(unset)");
    }
    unsetenv("PSX_TEST_SWITCH");
}

TEST(EnvSwitch, ReadOnceAndCachedUntilReload)
{
    setenv("PSX_TEST_CACHED", "1", 1);
    platform::EnvSwitch sw("PSX_TEST_CACHED");
    EXPECT_TRUE(sw.on());
    setenv("PSX_TEST_CACHED", "0", 1);
    EXPECT_TRUE(sw.on()) << "a switch is read once and cached";
    sw.reload();
    EXPECT_FALSE(sw.on());
    unsetenv("PSX_TEST_CACHED");
}

}  // namespace
