/*
 * Feeds small TOML texts to load_game_options and checks either the entries it returns or the
 * exact way it fails. Accepted texts go through the fixture's load, which writes them to a file in
 * a temporary folder and hands that path to the loader. Rejected ones go through failure, which
 * turns the exception into its message, or through EXPECT_THROW where the exception type is what
 * matters.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <toml.hpp>

#include "config/game_options.h"
#include "tests/config/load_failure.h"
#include "tests/support/temp_folder.h"

using CorvaneV4::GameOption;
using CorvaneV4::load_game_options;
using corvane_test::TempFolder;

namespace {

class GameOptions : public ::testing::Test {
protected:
    std::vector<GameOption> load(const std::string& text) { return load_game_options(tmp_.write("game_options.toml", text)); }
    std::string failure(const std::string& text)
    {
        return corvane_test::load_failure([&] { load(text); });
    }
    TempFolder tmp_;
};

TEST_F(GameOptions, MissingEmptyAndValidFiles)
{
    // An empty path, a file that does not exist and a file without an option table all give an
    // empty list, not an exception.
    EXPECT_TRUE(load_game_options("").empty());
    EXPECT_TRUE(load_game_options(tmp_.path() / "none.toml").empty());
    EXPECT_TRUE(load("title = \"x\"\n").empty());

    // The second entry repeats a name and writes its address without 0x, so names need not be
    // unique and the prefix is optional.
    const auto options = load(R"([[option]]
name = "difficulty"
addr = "0x800F0000"
size = 1
init_store_pc = "0x80012340"
max = 3
[[option]]
name = "difficulty"
addr = "800F0002"
size = 2
min = 5
[[option]]
name = "volume"
addr = "0x800F0004"
size = 2
min = -4
max = -1
)");
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].addr, 0x800F0000u);
    EXPECT_EQ(options[0].init_store_pc, 0x80012340u);
    // max alone is enough for a range; min then stays 0.
    EXPECT_TRUE(options[0].has_range);
    EXPECT_EQ(options[0].min, 0);
    EXPECT_EQ(options[0].max, 3);
    EXPECT_EQ(options[1].name, "difficulty");
    EXPECT_FALSE(options[1].has_range);
    EXPECT_EQ(options[1].min, 0);  // min without max is not read
    EXPECT_EQ(options[1].init_store_pc, 0u);
    EXPECT_EQ(options[2].min, -4);
}

TEST_F(GameOptions, Rejections)
{
    const std::string head = "[[option]]\nname = \"speed\"\n";
    EXPECT_EQ(failure(head + "addr = \"0x1\"\nsize = 4\n"), "game_options [[option]] 'speed' size must be 1 or 2: 4");
    EXPECT_EQ(failure(head + "addr = \"0x1\"\nsize = 1\nmax = 1\nmin = 5\n"), "game_options 'speed' max (1) < min (5)");
    EXPECT_EQ(failure(head + "addr = \"zz\"\nsize = 1\n"),
              "config field 'game_options [[option]] 'speed' addr': expected hex string, got 'zz' (stoul)");
    // A present but empty init_store_pc is an error, while leaving the key out gives 0.
    EXPECT_EQ(failure(head + "addr = \"1\"\nsize = 1\ninit_store_pc = \"\"\n"),
              "config field 'game_options 'speed' init_store_pc': expected hex string, got '' (stoul)");
    EXPECT_THROW(load(head + "addr = 1\nsize = 1\n"), toml::type_error);
    EXPECT_THROW(load("option = [1]\n"), toml::type_error);
    EXPECT_THROW(load(head + "size = 1\n"), std::out_of_range);
}

}  // namespace
