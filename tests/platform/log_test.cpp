/*
 * Captures both output streams to check that progress goes to standard output and warnings to
 * standard error, each ending in a newline, with a prefix that log_warning_as takes from its
 * caller.
 */
#include <gtest/gtest.h>

#include "platform/log.h"

namespace {

TEST(Log, PrefixAndStreamFollowTheConvention)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    platform::log_progress("loaded %d files", 3);
    platform::log_warning("missing %s", "bios");
    platform::log_warning_as("cdrom: ", "no disc");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "corvane: loaded 3 files\n");
    EXPECT_EQ(err, "corvane: missing bios\ncdrom: no disc\n");
}

}  // namespace
