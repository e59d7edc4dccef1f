// A headless run of the program with our test BIOS and a fixture game: main goes from start-up
// through the launch sequence into guest code and back, writes the exit trace and exits 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HeadlessRun, BootsTheGameAndWritesTheExitTrace)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::TempFolder folder;
    const fs::path dir = folder.path();
    fs::create_directories(dir / "bios");
    fs::copy_file(CORVANE_TEST_BIOS_ROM, dir / "bios" / "openbios.bin");
    fs::copy_file(CORVANE_FIXTURE_PROGRAM, dir / "corvane");
    const std::string command = "cd '" + dir.string() + "' && ./corvane --headless --no-launcher >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string out = read_text(dir / "out.txt");
    EXPECT_EQ(WEXITSTATUS(status), 0) << out << read_text(dir / "err.txt");
    EXPECT_NE(out.find("corvane: headless frontend enabled\n"), std::string::npos);
    EXPECT_NE(out.find("corvane runtime: executing from PC=0xBFC00000\n"), std::string::npos);
    EXPECT_NE(out.find("corvane runtime: execution completed, PC=0x00000000\n"), std::string::npos);
    const std::string trace = read_text(dir / "psx_cps_exit_trace.json");
    EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x00000000\",\n", 0), 0u) << trace;
    EXPECT_NE(trace.find("  \"stack\": [\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "card1.mcd"));
}

}  // namespace
