// The sidecars a relaunch after a rebuild leaves for the rebuilt program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/codegen_host.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CodegenHost, RelaunchCarriesDiscAndAnExistingBiosForward)
{
    corvane_test::TempWorkingFolder here("corvane_codegen");
    const fs::path cwd = fs::current_path();
    const fs::path program = cwd / "rebuilt dir" / "corvane";
    fs::create_directories(program.parent_path());
    std::ofstream("scph.bin") << "rom";
    std::ofstream("bios.cfg", std::ios::binary) << "scph.bin \t\r\nsecond line\n";
    EXPECT_EQ(codegen_read_line_file("bios.cfg"), "scph.bin");

    codegen_write_relaunch_sidecars(program, "/discs/moth crown.cue");
    EXPECT_EQ(read(program.parent_path() / "disc.cfg"), "/discs/moth crown.cue\n");
    EXPECT_EQ(read(cwd / "disc.cfg"), "/discs/moth crown.cue\n");
    EXPECT_EQ(read(program.parent_path() / "bios.cfg"), (cwd / "scph.bin").string() + "\n");
    EXPECT_EQ(read(cwd / "bios.cfg"), (cwd / "scph.bin").string() + "\n");
}

TEST(CodegenHost, EmptyDiscAndMissingBiosWriteNothing)
{
    corvane_test::TempWorkingFolder here("corvane_codegen");
    const fs::path program = fs::current_path() / "bin" / "corvane";
    fs::create_directories(program.parent_path());
    std::ofstream("disc.cfg") << "/kept.cue\n";
    std::ofstream("bios.cfg") << "missing.bin\n";
    codegen_write_relaunch_sidecars(program, "");
    EXPECT_EQ(read("disc.cfg"), "/kept.cue\n");
    EXPECT_FALSE(fs::exists(program.parent_path() / "disc.cfg"));
    EXPECT_FALSE(fs::exists(program.parent_path() / "bios.cfg"));
    EXPECT_EQ(read("bios.cfg"), "missing.bin\n");
}

}  // namespace
