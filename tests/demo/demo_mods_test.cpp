// A mod reaches the game through the launcher, as a player installs one: the program, started with
// its launcher in a window (Xvfb), is driven by the launcher's script switch through the Mods page:
// Install .psxmod, the package archive picked in the desktop's file dialog (a stand-in "zenity" on
// PATH that answers with the archive) or, where no dialog program is found, in the built-in browser,
// the package's feature switched on, PLAY. The game then runs headless for a fixed number of
// frames; the plan's log line, the selection kept in state.toml and the patched guest bytes in RAM
// show it applied.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "mods/mod_values.h"
#include "runtime/core/memory.h"
#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/mods/zip_writer.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/elf_file.h"

namespace fs = std::filesystem;

namespace {

inline constexpr uint32_t kFrames = 300;
inline constexpr auto kRunDeadline = std::chrono::seconds(300);
// The demo draws its frame counter with this glyph table; the mod turns the zero into a full block.
inline constexpr const char* kGlyphTable = "s_glyphs";
inline const std::vector<uint8_t> kStockZero = {0x07, 0x05, 0x05, 0x05};
inline const std::vector<uint8_t> kSquareZero = {0x07, 0x07, 0x07, 0x07};

std::string package_manifest(uint32_t address)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", address);
    return "format_version = 5\nid = \"demo.digits\"\nversion = \"1.0.0\"\nname = \"Square digits\"\n"
           "author = \"Corvane tests\"\n[[target]]\ngame_id = \"SZZZ_123.45\"\n"
           "[[feature]]\nid = \"square_zero\"\nname = \"Square zero\"\ndefault_enabled = false\n"
           "[[patch]]\nfeature = \"square_zero\"\ntarget = \"main_exe\"\naddress = " +
           std::string(text) + "\nexpected = \"" + CorvaneV4::hex_bytes(kStockZero) + "\"\nreplace = \"" +
           CorvaneV4::hex_bytes(kSquareZero) + "\"\n";
}

// The launcher at its own size: the Mods page, its Install button, (in the built-in browser: the
// archive in its list, the only file of the folder it opens in, and Use selected file), the
// feature's switch, PLAY. One command per frame; each wait lets the page settle before the next click.
inline constexpr const char* kDialogScript =
    "size:1100x880;view:mods;wait:5;click:112,198;wait:5;click:64,340;wait:3;click:970,817;wait:30";
inline constexpr const char* kBrowserScript =
    "size:1100x880;view:mods;wait:5;click:112,198;wait:5;click:300,377;wait:3;click:303,725;wait:5;"
    "click:64,340;wait:3;click:970,817;wait:30";

// A folder for PATH with a stand-in dialog program that records its arguments in `args` and answers
// with `answer`; empty of programs when `answer` is empty.
fs::path dialog_folder(const fs::path& folder, const fs::path& args, const std::string& answer)
{
    fs::create_directories(folder);
    if (answer.empty())
        return folder;
    const fs::path program = folder / "zenity";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args.string() << "'\necho '" << answer
                           << "'\n";
    chmod(program.c_str(), 0755);
    return folder;
}

TEST(DemoMods, APackageInstalledAndSwitchedOnInTheLauncherPatchesTheStartedGame)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    fixture::ElfFile elf;
    std::string error;
    ASSERT_TRUE(fixture::elf_read_file(CORVANE_GUEST_ELF_corvane_demo_program, &elf, &error)) << error;
    const uint32_t glyphs = elf.symbol_value(kGlyphTable).value_or(0);
    ASSERT_NE(glyphs, 0u);

    corvane_test::TempFolder folder;
    const fs::path dir = folder.path() / "program";
    const fs::path home = folder.path() / "home";
    demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
    fs::create_directories(home);
    std::ofstream(home / "digits.psxmod", std::ios::binary)
        << mods_test::zip({{"manifest.toml", package_manifest(glyphs)}});

    const fs::path package = home / "digits.psxmod";
    const fs::path args = folder.path() / "dialog_args.txt";
    const struct {
        const char* picker;
        std::string answer;  // the dialog's; empty: no dialog program
        const char* script;
    } cases[] = {{"desktop dialog", package.string(), kDialogScript}, {"built-in browser", "", kBrowserScript}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picker);
        fs::remove_all(dir / "mods");
        fs::remove(args);
        const fs::path programs = dialog_folder(folder.path() / (std::string("bin ") + c.picker), args, c.answer);
        std::map<std::string, std::string> env = demo_product::headless_env(kFrames);
        env["HOME"] = home.string();
        env["LNG_SCRIPT"] = c.script;
        env["PATH"] = programs.string();  // the dialog program found there, or none at all
        demo_product::Run run(dir, {"--headless", "--launcher"}, env);
        ASSERT_EQ(run.wait(kRunDeadline), 0) << run.out() << run.err();
        EXPECT_NE(run.out().find("corvane: applied mod plan "), std::string::npos) << run.out() << run.err();
        EXPECT_NE(run.out().find("corvane: headless run ended after " + std::to_string(kFrames) + " frames"),
                  std::string::npos);
        const std::string state = corvane_test::TempFolder::read(dir / "mods" / "state.toml");
        EXPECT_NE(state.find("id = \"square_zero\"\nenabled = true"), std::string::npos) << state;
        if (!c.answer.empty()) {
            const std::string asked = corvane_test::TempFolder::read(args);
            EXPECT_EQ(asked, "--file-selection\n--title=Install Mod Package\n"
                             "--file-filter=Corvane mod package (.psxmod) | *.psxmod\n");
        }

        std::vector<uint8_t> ram;
        ASSERT_TRUE(fixture::fixture_read_file(dir / "psx_headless_ram.bin", &ram, &error)) << error;
        ASSERT_EQ(ram.size(), kPsxRamSize);
        const uint32_t offset = glyphs & kPsxRamOffsetMask;
        EXPECT_EQ(std::vector<uint8_t>(ram.begin() + offset, ram.begin() + offset + kSquareZero.size()),
                  kSquareZero);
    }
}

}  // namespace
