// The file picker's pattern check: extensions compare without regard to case.
#include <gtest/gtest.h>

#include "launcher/launcher_pick_file.h"

namespace {

TEST(PickFile, ExtensionMustMatchAPattern)
{
    const char* const patterns[] = {"*.cue", "*.chd"};
    const struct {
        const char* path;
        bool ok;
    } cases[] = {{"/g/a.cue", true}, {"/g/A.CHD", true}, {"/g/a.bin", false}, {"/g/cue", false}, {nullptr, false}};
    for (const auto& c : cases)
        EXPECT_EQ(launcher_pick_file_matches(c.path, patterns, 2), c.ok) << (c.path ? c.path : "null");
    char buf[8];
    EXPECT_FALSE(launcher_pick_file("t", patterns, 2, "f", buf, 0));
}

}  // namespace
