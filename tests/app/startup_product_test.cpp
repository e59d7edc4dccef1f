// Start-up as a player meets it: the product, headless on the demo, in a folder of its own with files
// that cannot be used as they are. Each case gives its message and its exit status, and every file
// the player had is still there as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/core/memory.h"
#include "runtime/sio/memcard.h"
#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"

namespace {

namespace fs = std::filesystem;
using corvane_test::TempFolder;

inline constexpr uint32_t kFrames = 30;
inline constexpr auto kRunLimit = std::chrono::minutes(3);
inline constexpr size_t kShortCardBytes = 1000;
// The PS-X EXE header: its size and where it keeps the entry, the load address and the text size.
inline constexpr size_t kExeHeaderBytes = 2048;
inline constexpr size_t kExeEntryOffset = 0x10;
inline constexpr size_t kExeLoadOffset = 0x18;
inline constexpr size_t kExeSizeOffset = 0x1C;

// Bytes that are no card: no "MC" header, the whole size of a card.
std::string random_card()
{
    std::string bytes(kMemcardBytes, '\0');
    uint32_t x = 0x2545F491u;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    bytes[0] = 'X';
    return bytes;
}

// The demo's game.toml with its executable replaced by a copy in `dir` padded beyond guest RAM; the
// layout the padded header no longer tells is written out.
std::pair<std::string, std::string> oversized_exe_game(const fs::path& dir)
{
    const std::string demo_exe = (fs::path(CORVANE_PRODUCT_DIR) / "demo" / "SZZZ_123.45").string();
    std::string exe = TempFolder::read(demo_exe);
    EXPECT_GT(exe.size(), kExeHeaderBytes);
    exe.resize(kExeHeaderBytes + kPsxRamSize + kExeHeaderBytes, '\0');
    const auto field = [&](size_t offset) {
        char text[16];
        std::snprintf(text, sizeof text, "\"0x%08X\"", platform::le_get_u32(reinterpret_cast<const uint8_t*>(exe.data()) + offset));
        return std::string(text);
    };
    std::string toml = TempFolder::read(fs::path(CORVANE_PRODUCT_DIR) / "game.toml");
    const std::string exe_line = "exe = \"" + demo_exe + "\"";
    const size_t at = toml.find(exe_line);
    EXPECT_NE(at, std::string::npos) << toml;
    if (at != std::string::npos)
        toml.replace(at, exe_line.size(),
                     "exe = \"" + (dir / "SZZZ_123.45").string() + "\"\nentry_pc = " + field(kExeEntryOffset) +
                         "\nload_address = " + field(kExeLoadOffset) + "\ntext_size = " + field(kExeSizeOffset));
    return {toml, exe};
}

struct Case {
    const char* name;
    std::string program;                                       // the program copied in as ./corvane
    std::vector<std::pair<std::string, std::string>> files;    // written before the run
    std::map<std::string, std::string> env;                    // added to the headless run's
    int status;
    std::vector<std::string> err;                              // each found on standard error, in this order
    std::vector<std::string> out;                              // each found on standard output
    std::vector<std::string> kept;                             // files still as they were written
    std::vector<std::pair<std::string, std::string>> written;  // files the run leaves with this content
};

std::string with_dir(std::string text, const fs::path& dir)
{
    static const std::string kDir = "{dir}";
    for (size_t at = text.find(kDir); at != std::string::npos; at = text.find(kDir, at))
        text.replace(at, kDir.size(), dir.string());
    return text;
}

TEST(StartupProduct, UnusableFilesAreReportedAndKept)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    TempFolder folder("corvane_startup_product");
    const fs::path dir = folder.path();
    const std::string broken_settings = "[video\nrenderer = \"vulkan\"\n";
    const auto [game_toml, big_exe] = oversized_exe_game(dir);
    const Case cases[] = {
        {"cards of the wrong size and content are left out; start-up marks come in order",
         CORVANE_PROGRAM,
         {{"card1.mcd", std::string(kShortCardBytes, 'x')}, {"card2.mcd", random_card()}},
         {{"PSX_LAUNCHER_BOOT_TIMING", "1"}},
         0,
         {"corvane: main() entered\n", "host:main_enter\n", "host:crash_handlers\n", "host:game_config_done\n",
          "corvane: card slot=1 path=\"{dir}/card1.mcd\" is 1000 bytes, not a card of 131072 bytes: it is left out "
          "and the file is not changed\n",
          "corvane: card slot=2 path=\"{dir}/card2.mcd\" has no card header (\"MC\"): it is left out and the file "
          "is not changed\n"},
         {"outcome=rejected_invalid_size", "outcome=rejected_not_a_card"},
         {"card1.mcd", "card2.mcd"},
         {}},
        {"a card that cannot be created is reported",
         CORVANE_PROGRAM,
         {{"blocker", "a file where the card's folder should be"},
          {"settings.toml", "[memcard]\ncard1 = \"{dir}/blocker/card1.mcd\"\n"}},
         {},
         0,
         {"corvane: card slot=1 path=\"{dir}/blocker/card1.mcd\" could not be created ("},
         {"outcome=create_failed"},
         {"blocker", "settings.toml"},
         {}},
        {"a broken settings file goes beside the one set aside before",
         CORVANE_PROGRAM,
         {{"settings.toml", broken_settings}, {"settings.toml.bad", "the broken file of an earlier run"}},
         {},
         0,
         {"Settings file ignored: settings.toml has a TOML syntax error",
          "The broken file was preserved as:\n{dir}/settings.toml.bad.1\n"},
         {},
         {"settings.toml.bad"},
         {{"settings.toml.bad.1", broken_settings}}},
        {"an executable larger than guest RAM is passed over for the disc's",
         CORVANE_PROGRAM,
         {{"game.toml", game_toml}, {"SZZZ_123.45", big_exe}},
         {},
         0,
         {},
         {", disc SZZZ_123.45)\n"},
         {"SZZZ_123.45"},
         {}},
        {"a build without generated code cannot play",
         CORVANE_EMPTY_PROGRAM,
         {},
         {},
         1,
         {"Setup host \u2014 finish Generate & rebuild: This executable is the first-run setup host (no game/BIOS "
          "code linked).",
          "corvane: no BIOS selected; exiting.\n"},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove_all(entry.path());
        demo_product::lay_out(dir, c.program, CORVANE_PRODUCT_DIR);
        for (const auto& [name, text] : c.files)
            folder.write(name, with_dir(text, dir));
        std::map<std::string, std::string> env = demo_product::headless_env(kFrames);
        env.insert(c.env.begin(), c.env.end());
        demo_product::Run run(dir, {"--headless", "--no-launcher"}, env);
        const int status = run.wait(kRunLimit);
        const std::string err = run.err();
        const std::string out = run.out();
        EXPECT_EQ(status, c.status) << err;
        size_t from = 0;
        for (const std::string& line : c.err) {
            const size_t at = err.find(with_dir(line, dir), from);
            EXPECT_NE(at, std::string::npos) << with_dir(line, dir) << "\n---\n" << err;
            from = at == std::string::npos ? from : at;
        }
        for (const std::string& line : c.out)
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n---\n" << out;
        for (const std::string& name : c.kept)
            for (const auto& [written, text] : c.files) {
                if (written == name) {
                    EXPECT_EQ(TempFolder::read(dir / name), with_dir(text, dir)) << name;
                }
            }
        for (const auto& [name, text] : c.written)
            EXPECT_EQ(TempFolder::read(dir / name), text) << name;
    }
}

}  // namespace
