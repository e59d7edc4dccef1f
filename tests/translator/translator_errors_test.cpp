// The translator refuses input it cannot translate faithfully, with one sentence and exit status 1,
// and a wrong command line with its usage and status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/guest/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/translator/translator_fixture.h"

namespace xlat_test {
namespace {

// One refused run of the translator. args is the whole command line with the tool's path first,
// status the exact exit code, and message a fragment that may stand anywhere in the log. what only
// labels a failure.
struct ErrorCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;
};

TEST(TranslatorErrors, BadInputIsRefusedWithAClearMessage)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const corvane_test::TempFolder temp("corvane_xlat_errors");
    const std::filesystem::path& folder = temp.path();
    const std::string tool = CORVANE_FIXTURE_TRANSLATOR;
    const std::string out = folder.string();
    // Each command line is complete apart from the one thing its label names, so the refusal can
    // be pinned to that thing. Bad input files expect 1, and wrong use of the options expects 2.
    // The wrong-size ROM is simply the ELF file passed a second time, and the foreign shell is the
    // game ELF beside a ROM built from other code.
    const ErrorCase cases[] = {
        {"jump in a delay slot", {tool, "--mode", "game", "--elf", CORVANE_GUEST_ELF_xlat_bad_delay, "--out", out},
         1, "holds another transfer"},
        {"BIOS ROM of the wrong size",
         {tool, "--mode", "bios", "--elf", CORVANE_GUEST_ELF_xlat_rom, "--rom", CORVANE_GUEST_ELF_xlat_rom, "--out", out},
         1, "-byte ROM image"},
        {"a shell the ROM does not hold",
         {tool, "--mode", "bios", "--elf", CORVANE_GUEST_ELF_xlat_rom, "--rom", CORVANE_TRANSLATED_ROM_xlat_rom_units,
          "--shell", CORVANE_GUEST_ELF_xlat_game, "--out", out},
         1, "does not hold the shell"},
        {"shell given in game mode",
         {tool, "--mode", "game", "--elf", CORVANE_GUEST_ELF_xlat_game, "--shell", CORVANE_GUEST_ELF_xlat_game, "--out", out},
         2, "--shell is for BIOS mode only"},
        {"missing ELF file", {tool, "--mode", "game", "--elf", (folder / "none.elf").string(), "--out", out}, 1, "none.elf"},
        {"unknown mode", {tool, "--mode", "rom", "--elf", CORVANE_GUEST_ELF_xlat_game, "--out", out}, 2,
         "--mode must be game, bios or overlay"},
        {"ROM given in game mode",
         {tool, "--mode", "game", "--elf", CORVANE_GUEST_ELF_xlat_game, "--rom", CORVANE_GUEST_ELF_xlat_game, "--out", out},
         2, "--rom exactly in BIOS mode"},
        {"no units", {tool, "--mode", "game", "--elf", CORVANE_GUEST_ELF_xlat_game, "--out", out, "--units", "0"}, 2,
         "--units takes a number"},
    };
    for (const ErrorCase& c : cases) {
        const std::filesystem::path log = folder / "log.txt";
        // The status is compared exactly, since 1 and 2 tell apart bad input and a bad command
        // line. EXPECT rather than ASSERT lets the remaining cases run after a failure.
        EXPECT_EQ(test_support::run_program(c.args, log), c.status) << c.what;
        EXPECT_NE(read_text(log).find(c.message), std::string::npos) << c.what << ": " << read_text(log);
    }
}

// The output folder is made when it is missing, parents included; one that cannot be made (a file
// stands in its path) is named in the refusal.
TEST(TranslatorErrors, OutputFolderIsMadeOrNamed)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const corvane_test::TempFolder temp("corvane_xlat_out");
    const std::filesystem::path& folder = temp.path();
    const std::string tool = CORVANE_FIXTURE_TRANSLATOR;
    const std::filesystem::path log = folder / "log.txt";
    // Neither "new" nor "units" exists yet, so the run succeeds only if the parent folder is made
    // as well.
    const std::filesystem::path made = folder / "new" / "units";
    EXPECT_EQ(test_support::run_program({tool, "--mode", "game", "--elf", CORVANE_GUEST_ELF_xlat_game, "--out",
                                         made.string()},
                                        log),
              0)
        << read_text(log);
    // Exit status 0 alone would not show that anything was written. is_empty also throws if the
    // folder is missing.
    EXPECT_FALSE(std::filesystem::is_empty(made));

    // temp.write puts a regular file where a parent folder would have to be, so "units" cannot be
    // created beneath it.
    const std::filesystem::path blocked = temp.write("file", "x") / "units";
    EXPECT_EQ(test_support::run_program({tool, "--mode", "game", "--elf", CORVANE_GUEST_ELF_xlat_game, "--out",
                                         blocked.string()},
                                        log),
              1);
    // The refusal has to quote the whole path given to --out, not just the part that stands in the
    // way.
    EXPECT_NE(read_text(log).find("cannot create " + blocked.string()), std::string::npos) << read_text(log);
}

}  // namespace
}  // namespace xlat_test
