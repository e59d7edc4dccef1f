// Persistent game options: what the options file gives back to the game's stores, and when and how
// it is written from guest memory at exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mods/game_options_persist.h"
#include "runtime/core/memory.h"
#include "runtime/interp/interp_fallback.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// Checks game options in both directions between an options file and guest memory. configure()
// describes two guest fields and loads the file at path_, after which psx_game_option_store
// answers a game's initial store with the loaded value, or with the value passed in when there is
// none. In the other direction, bytes written to guest memory are put into the file by
// game_options_save_now. The options state outlives a single call, so each test configures before
// it stores, saves or reads the JSON.
constexpr uint32_t kDifficulty = 0x000A0000, kVibration = 0x000A0010;

class GameOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        memory_init(folder_.write_blank_bios().c_str());
        interp_install_dispatch_fallback();
        path_ = folder_.path() / "SLUS-00001.options";
    }
    void configure(int count = 2)
    {
        // Difficulty is one byte with range 0 to 3, vibration two bytes with range 0 to 1000. The
        // loading cases depend on these limits: difficulty=4 is rejected.
        const uint32_t addrs[] = {kDifficulty, kVibration};
        const uint8_t sizes[] = {1, 2};
        const char* names[] = {"difficulty", "vibration"};
        const int32_t mins[] = {0, 0};
        const int32_t maxes[] = {3, 1000};
        game_options_configure(path_.c_str(), addrs, sizes, names, mins, maxes, count);
    }
    std::string json()
    {
        char buf[2048];
        game_options_debug_json(buf, sizeof buf);
        return buf;
    }
    corvane_test::TempFolder folder_{"game_options"};
    fs::path path_;
};

TEST_F(GameOptions, LoadedValuesAreHandedToTheGamesStores)
{
    // A result of 99 means the file gave no value. Numbers may be hexadecimal (0x10 is 16) or
    // octal (010 is 8). A repeated key counts twice and its last value wins; a space before the
    // equals sign stops the match. A bad value drops only its own line, while format_version=2
    // drops the whole file; a file without a version line is taken.
    struct Case {
        const char* file;
        uint32_t difficulty, vibration;  // what the store hook returns for an initial value of 99
        const char* state;
    } cases[] = {
        {"difficulty=2\nvibration=0x10\n", 2, 16, "\"matched\":2,\"rejected\":0"},
        {"vibration=010\n", 99, 8, "\"matched\":1"},
        {"difficulty=1\ndifficulty=3\n", 3, 99, "\"matched\":2"},
        {"difficulty=4\nvibration=5\n", 99, 5, "\"rejected\":1"},
        {"difficulty =2\n# difficulty=1\n\nnonsense\n", 99, 99, "\"have_file\":0"},
        {"format_version=2\ndifficulty=2\n", 99, 99, "\"version_rejected\":1"},
        {"format_version=1\ndifficulty=1\n", 1, 99, "\"version_rejected\":0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        folder_.write(path_.filename().string(), c.file);
        configure();
        // Fields are configured by physical address, yet stores through the 0x80000000 and
        // 0xA0000000 segments both find them.
        EXPECT_EQ(psx_game_option_store(0x800A0000, 99), c.difficulty);
        EXPECT_EQ(psx_game_option_store(0xA00A0010, 99), c.vibration);
        // An address that was not configured hands the initial value back unchanged.
        EXPECT_EQ(psx_game_option_store(0x800B0000, 99), 99u);
        EXPECT_THAT(json(), HasSubstr(c.state));
    }
}

TEST_F(GameOptions, TheFileIsWrittenAtExitOnlyWhenThereIsSomethingToKeep)
{
    configure();
    game_options_save_now();
    EXPECT_FALSE(fs::exists(path_));

    psx_write_byte(0x800A0010, 0x34);
    psx_write_byte(0x800A0011, 0x12);
    game_options_save_now();
    // The two bytes are little-endian: 0x34 then 0x12 make 0x1234, which is 4660. It is above the
    // configured maximum of 1000, so saving writes what guest memory holds without applying the
    // range.
    EXPECT_EQ(corvane_test::TempFolder::read(path_),
              "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n"
              "difficulty=0\nvibration=4660\n");

    // A file that gave values is written again even when every field is back to 0.
    configure();
    // Configuring again does not clear guest memory, so both bytes are zeroed by hand.
    psx_write_byte(0x800A0010, 0);
    psx_write_byte(0x800A0011, 0);
    game_options_save_now();
    EXPECT_THAT(corvane_test::TempFolder::read(path_), HasSubstr("vibration=0\n"));
}

TEST_F(GameOptions, OnlyThirtyTwoFieldsAreTaken)
{
    std::vector<uint32_t> addrs(33);
    std::vector<uint8_t> sizes(33, 1);
    // With null names the fields all answer to "f" in the file.
    std::vector<const char*> names(33, nullptr);
    for (uint32_t i = 0; i < 33; ++i)
        addrs[i] = 0x000A0100 + i;
    folder_.write(path_.filename().string(), "f=7\n");
    game_options_configure(path_.c_str(), addrs.data(), sizes.data(), names.data(), nullptr, nullptr, 33);
    EXPECT_THAT(json(), HasSubstr("\"count\":32"));
    EXPECT_EQ(psx_game_option_store(0x000A0100, 1), 7u);  // the first field named "f" takes it
    // 0x000A0120 is index 32, the thirty-third field, which was dropped, so the store keeps its
    // own 1.
    EXPECT_EQ(psx_game_option_store(0x000A0120, 1), 1u);

    // A null path configures no fields at all, even with a count of 1.
    game_options_configure(nullptr, addrs.data(), sizes.data(), names.data(), nullptr, nullptr, 1);
    EXPECT_THAT(json(), HasSubstr("\"count\":0"));
}

TEST_F(GameOptions, TheStateReadsAsJsonWhateverThePathAndNamesHold)
{
    const fs::path odd = folder_.path() / "a \"quoted\"\tfolder";
    fs::create_directories(odd);
    path_ = odd / "x\\y.options";
    const uint32_t addrs[] = {kDifficulty};
    const uint8_t sizes[] = {1};
    const char* names[] = {"say \"hi\"\n"};
    game_options_configure(path_.c_str(), addrs, sizes, names, nullptr, nullptr, 1);
    // parse throws on malformed JSON, so an unescaped quote, tab or newline would already fail
    // here.
    const nlohmann::json state = nlohmann::json::parse(json());
    // The path keeps its forward-slash form; the name comes back as it was given.
    EXPECT_EQ(state["path"], (odd / "x/y.options").string());
    EXPECT_EQ(state["fields"][0]["name"], "say \"hi\"\n");
}

}  // namespace
