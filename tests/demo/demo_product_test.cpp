// The product with its default content: corvane, started with no arguments but --headless, finds
// the demo's game.toml, our BIOS and the demo disc beside itself, plays the demo for a fixed number
// of frames and ends through the usual shutdown, leaving guest RAM and VRAM for the caller and the
// demo's save on the first memory card. A long run's memory stays flat. A debug port asked for says
// once that it has no effect.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "tests/demo/demo_product.h"
#include "runtime/core/memory.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/elf_file.h"

namespace fs = std::filesystem;

namespace {

inline constexpr uint32_t kFrames = 300;
inline constexpr size_t kVramBytes = 1024 * 512 * 2;
// The BIOS boots the disc and the demo loads its files before it draws.
inline constexpr uint32_t kDrawnAtLeast = kFrames / 2;
// Ten times as long, far past the point where a ring that records all the time has outgrown the
// whole budget; the peak resident memory of the run stays below it.
inline constexpr uint32_t kLongFrames = 3000;
inline constexpr long kPeakBudgetKiB = 64 * 1024;

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lays out the product in dir and plays the demo headless there for `frames`; the wait status.
int play_headless(const fs::path& dir, uint32_t frames)
{
    demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
    const std::string command = "cd '" + dir.string() + "' && PSX_HEADLESS_FRAMES=" + std::to_string(frames) +
                                " SDL_AUDIODRIVER=dummy ./corvane --headless >out.txt 2>err.txt";
    return std::system(command.c_str());
}

TEST(DemoProduct, PlaysTheDemoHeadlessAndEndsAfterTheGivenFrames)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::TempFolder folder;
    const fs::path dir = folder.path();
    const int status = play_headless(dir, kFrames);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string out = read_text(dir / "out.txt");
    ASSERT_EQ(WEXITSTATUS(status), 0) << out << read_text(dir / "err.txt");
    EXPECT_NE(out.find("corvane: loaded game config"), std::string::npos) << out;
    EXPECT_NE(out.find("corvane: headless run ended after " + std::to_string(kFrames) + " frames"), std::string::npos)
        << out;

    std::vector<uint8_t> ram;
    std::string error;
    ASSERT_TRUE(fixture::fixture_read_file(dir / "psx_headless_ram.bin", &ram, &error)) << error;
    ASSERT_EQ(ram.size(), kPsxRamSize);
    fixture::ElfFile elf;
    ASSERT_TRUE(fixture::elf_read_file(CORVANE_GUEST_ELF_corvane_demo_program, &elf, &error)) << error;
    const auto word = [&](const char* name) {
        return platform::le_get_u32(ram.data() + (elf.symbol_value(name).value_or(0) & kPsxRamOffsetMask));
    };
    EXPECT_GE(word("demo_frame_counter"), kDrawnAtLeast);
    EXPECT_LE(word("demo_frame_counter"), kFrames);

    // The picture beside the RAM: the whole VRAM, which the demo has drawn into.
    std::vector<uint8_t> vram;
    ASSERT_TRUE(fixture::fixture_read_file(dir / "psx_headless_vram.bin", &vram, &error)) << error;
    ASSERT_EQ(vram.size(), kVramBytes);
    EXPECT_NE(std::count(vram.begin(), vram.end(), uint8_t(0)), std::ptrdiff_t(vram.size()));
}

// The diagnostic rings only the debug server reads stay untouched in a run that never starts it.
// Sanitizer builds carry shadow memory of their own, so the budget is not theirs.
TEST(DemoProduct, ALongHeadlessRunKeepsItsMemoryFlat)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer build";
#endif
    corvane_test::TempFolder folder;
    const fs::path dir = folder.path();
    const int status = play_headless(dir, kLongFrames);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << read_text(dir / "out.txt") << read_text(dir / "err.txt");
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LE(children.ru_maxrss, kPeakBudgetKiB);
}

TEST(DemoProduct, ADebugPortAskedForSaysOnceThatItHasNoEffect)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    struct Case {
        bool option, config;
        const char* notice;  // null: none
    };
    const Case cases[] = {
        {true, false, "corvane: --debug-port has no effect: this program does not start the debug server\n"},
        {false, true, "corvane: [runtime] debug_port has no effect: this program does not start the debug server\n"},
        {true, true,
         "corvane: --debug-port and [runtime] debug_port have no effect: this program does not start the debug "
         "server\n"},
        {false, false, nullptr},
    };
    const std::string kNoEffect = "does not start the debug server";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("option ") + (c.option ? "1" : "0") + " config " + (c.config ? "1" : "0"));
        corvane_test::TempFolder folder;
        demo_product::lay_out(folder.path(), CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
        if (c.config) {
            std::string toml = read_text(folder.path() / "game.toml");
            const size_t at = toml.find("[runtime]\n");
            ASSERT_NE(at, std::string::npos) << toml;
            toml.insert(at + std::string("[runtime]\n").size(), "debug_port = 4000\n");
            std::ofstream(folder.path() / "game.toml", std::ios::binary) << toml;
        }
        std::vector<std::string> args{"--headless"};
        if (c.option)
            args.insert(args.end(), {"--debug-port", "4000"});
        demo_product::Run run(folder.path(), args, demo_product::headless_env(2));
        ASSERT_EQ(run.wait(std::chrono::minutes(2)), 0) << run.out() << run.err();
        const std::string err = run.err();
        size_t notices = 0;
        for (size_t at = err.find(kNoEffect); at != std::string::npos; at = err.find(kNoEffect, at + 1))
            ++notices;
        EXPECT_EQ(notices, c.notice != nullptr ? 1u : 0u) << err;
        if (c.notice != nullptr) {
            EXPECT_NE(err.find(c.notice), std::string::npos) << err;
        }
    }
}

}  // namespace
