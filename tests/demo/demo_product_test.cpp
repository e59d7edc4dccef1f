// The product with its default content: corvane, started with no arguments but --headless, finds
// the demo's game.toml, our BIOS and the demo disc beside itself, plays the demo for a fixed number
// of frames and ends through the usual shutdown, leaving guest RAM and VRAM for the caller and the
// demo's save on the first memory card.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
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

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DemoProduct, PlaysTheDemoHeadlessAndEndsAfterTheGivenFrames)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::TempFolder folder;
    const fs::path dir = folder.path();
    demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
    const std::string command = "cd '" + dir.string() + "' && PSX_HEADLESS_FRAMES=" + std::to_string(kFrames) +
                                " SDL_AUDIODRIVER=dummy ./corvane --headless >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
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

}  // namespace
