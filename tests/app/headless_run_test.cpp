// Headless runs of the program with our test BIOS and a fixture game: main goes from start-up
// through the launch sequence into guest code and back, writes the exit trace (and the default
// input.ini) and exits 0; with a game description beside it, its game options come back in the
// next run and its overlay cache is set up before play (or the run ends when that set-up fails).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/input_config.h"
#include "platform/byte_io.h"
#include "runtime/core/memory.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/disc_image.h"
#include "tools/fixture/elf_file.h"

namespace fs = std::filesystem;

namespace {

// Long enough for a start on a loaded machine; the program ends by itself in well under a second.
inline constexpr int kRunDeadlineSeconds = 120;
// A folder name of this length, four times over, makes the capture path too long for the store.
inline constexpr size_t kLongFolderName = 200;
inline constexpr int kLongFolderDepth = 4;

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs ./corvane --headless --no-launcher in dir, with `env` (NAME=value words) before it.
RunResult run_program(const fs::path& dir, const std::string& env = "")
{
    const std::string command = "cd '" + dir.string() + "' && " + env + " timeout -s KILL " +
                                std::to_string(kRunDeadlineSeconds) +
                                " ./corvane --headless --no-launcher >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_text(dir / "out.txt");
    r.err = read_text(dir / "err.txt");
    return r;
}

// The program and our BIOS in dir.
void lay_out(const fs::path& dir)
{
    fs::create_directories(dir / "bios");
    fs::copy_file(CORVANE_TEST_BIOS_ROM, dir / "bios" / "openbios.bin");
    fs::copy_file(CORVANE_FIXTURE_PROGRAM, dir / "corvane");
}

// The fixture game on a disc of its own and a game.toml naming it, with `runtime` as its
// [runtime] table and the game options of `options` beside it.
void describe_game(const fs::path& dir, const std::string& runtime, const std::string& options)
{
    std::vector<uint8_t> exe;
    std::string error;
    ASSERT_TRUE(fixture::fixture_read_file(CORVANE_GUEST_EXE_headless_game, &exe, &error)) << error;
    fixture::IsoBuilder iso("HEADLESS");
    ASSERT_TRUE(iso.add_file("SZZZ_123.45", exe, &error)) << error;
    ASSERT_TRUE(iso.add_system_cnf("SZZZ_123.45", &error)) << error;
    fixture::WrittenDisc disc;
    ASSERT_TRUE(fixture::write_data_disc(iso, dir / "game", &disc, &error)) << error;
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Headless\"\nid = \"SZZZ_123.45\"\nexe = \"SZZZ_123.45\"\n"
                                        "disc = \""
                                     << disc.cue.string()
                                     << "\"\nload_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                                        "text_size = \"0x10000\"\n[zodevuvu]\nseeds = \"seeds.txt\"\n[runtime]\n"
                                     << runtime;
    if (!options.empty())
        std::ofstream(dir / "game_options.toml") << options;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

TEST(HeadlessRun, BootsTheGameAndWritesTheExitTrace)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::TempFolder folder;
    const fs::path dir = folder.path();
    lay_out(dir);
    const RunResult run = run_program(dir);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("corvane: headless frontend enabled\n"), std::string::npos);
    EXPECT_NE(run.out.find("corvane runtime: executing from PC=0xBFC00000\n"), std::string::npos);
    EXPECT_NE(run.out.find("corvane runtime: execution completed, PC=0x00000000\n"), std::string::npos);
    const std::string trace = read_text(dir / "psx_cps_exit_trace.json");
    EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x00000000\",\n", 0), 0u) << trace;
    EXPECT_NE(trace.find("  \"stack\": [\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "card1.mcd"));
    // The bindings are loaded as in a windowed run: a missing input.ini is written with its defaults.
    EXPECT_EQ(read_text(dir / "input.ini"), input_ini_default_text());
}

TEST(HeadlessRun, AGameOptionSetInOneRunIsBackInTheNext)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    fixture::ElfFile elf;
    std::string error;
    ASSERT_TRUE(fixture::elf_read_file(CORVANE_GUEST_ELF_headless_game, &elf, &error)) << error;
    const uint32_t option = elf.symbol_value("headless_option").value_or(0);
    const uint32_t store = elf.symbol_value("headless_option_store").value_or(0);
    ASSERT_NE(option, 0u);
    ASSERT_NE(store, 0u);

    corvane_test::TempFolder folder;
    const fs::path dir = folder.path();
    lay_out(dir);
    describe_game(dir, "",
                  "[[option]]\nname = \"level\"\naddr = \"" + hex(option) + "\"\nsize = 1\ninit_store_pc = \"" +
                      hex(store) + "\"\nmin = 0\nmax = 200\n");
    const fs::path kept = dir / "SZZZ_123.45.options";
    // Each run the game stores its default 1, reads the setting back and the player raises it by 2:
    // the first run keeps 3; the second starts from 3 and keeps 5.
    for (const char* expected : {"level=3\n", "level=5\n"}) {
        const RunResult run = run_program(dir);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("corvane: game options persistence armed (1 field(s)) -> " + kept.string() + "\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(read_text(kept).find(expected), std::string::npos) << read_text(kept);
    }
}

TEST(HeadlessRun, TheOverlayCacheIsSetUpBeforePlayOrTheRunEnds)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    std::string long_path;
    for (int i = 0; i < kLongFolderDepth; ++i)
        long_path += "/" + std::string(kLongFolderName, char('a' + i));
    const struct {
        const char* what;
        std::string below;  // the program's folder below the temporary one
        int status;
        const char* line;  // on standard output for a set-up, on standard error for a failure
    } cases[] = {
        {"set up", "", 0, "corvane: additive overlay capture store = "},
        {"capture path too long", long_path, 1,
         "corvane: overlay cache init failed: overlay capture path exceeds runtime limit\n"},
    };
    for (const auto& c : cases) {
        corvane_test::TempFolder folder;
        const fs::path dir = folder.path().string() + c.below;
        lay_out(dir);
        describe_game(dir, "overlay_cache = true\n", "");
        const RunResult run = run_program(dir, "PSX_OVERLAY_CAPTURES= PSX_OVERLAY_CAPTURE_ROOT=");
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out << run.err;
        if (c.status != 0) {
            EXPECT_NE(run.err.find(c.line), std::string::npos) << c.what << "\n" << run.err;
            EXPECT_EQ(run.out.find("corvane runtime: loading BIOS"), std::string::npos) << c.what;
            continue;
        }
        const fs::path capture = dir / "overlay_captures.json";
        EXPECT_NE(run.out.find(c.line + capture.string() + " (+ .d history)\n"), std::string::npos) << run.out;
        EXPECT_TRUE(fs::is_directory(dir / "cache")) << c.what;
    }
}

}  // namespace
