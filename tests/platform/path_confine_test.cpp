/*
 * Runs a table of names through platform::confine_path, which joins a relative name to a root
 * folder or refuses it with a message.
 */
#include <gtest/gtest.h>

#include "platform/path_confine.h"

namespace {

struct ConfineCase {
    const char* name;
    const char* result;  // nullptr: refused
};

// Backslashes count as separators, so "..\\escape" is refused like "../escape". "a/.." and "."
// never leave the root but name no file below it, and are refused too.
const ConfineCase kCases[] = {
    {"census.json", "/root/census.json"},
    {"sub/dir/file.bin", "/root/sub/dir/file.bin"},
    {"./a/./b", "/root/a/b"},
    {"sub\\win.txt", "/root/sub/win.txt"},
    {"", nullptr},
    {"/etc/passwd", nullptr},
    {"..", nullptr},
    {"../escape", nullptr},
    {"a/../../escape", nullptr},
    {"a/..", nullptr},
    {"..\\escape", nullptr},
    {".", nullptr},
};

TEST(PathConfine, AcceptsRelativeNamesAndRefusesEscapes)
{
    for (const auto& c : kCases) {
        std::filesystem::path out;
        std::string error;
        const bool ok = platform::confine_path("/root", c.name, &out, &error);
        EXPECT_EQ(ok, c.result != nullptr) << c.name;
        if (c.result && ok) {
            EXPECT_EQ(out, std::filesystem::path(c.result)) << c.name;
        }
        if (!c.result) {
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }
}

}  // namespace
