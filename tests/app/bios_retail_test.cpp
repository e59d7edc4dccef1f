// BIOS resolution with a registry that lists a retail image besides the program's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/bios_identify.h"
#include "app/bios_resolve.h"
#include "app/shell_messages.h"
#include "tests/app/bios_registry_fixture.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;

// Each test gets a fresh temporary tree with the program folder bin in it. The shell's settings
// and the active BIOS backend are process-wide, so SetUp writes them again before each test.
class RetailBios : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_settings_edit().headless = 1;
        s_openbios_allowed = true;
        s_picker_game_name = "Moth Crown";
        psx_bios_active = nullptr;
        folders_ = {tmp_.path() / "bin", tmp_.path() / "bin"};
        fs::create_directories(folders_.exe_dir);
    }

    // Runs the resolution with stderr captured into stderr_, which is replaced on each call, so an
    // expectation on the text has to come before the next resolve.
    fs::path resolve(const std::string& text, bool given)
    {
        testing::internal::CaptureStderr();
        const fs::path result = resolve_bios_for_runtime(text, folders_, given);
        stderr_ = testing::internal::GetCapturedStderr();
        return result;
    }

    TempFolder tmp_;
    RuntimeFolders folders_;
    std::string stderr_;
};

TEST_F(RetailBios, AcceptedImagesNameTheChoosableOnes)
{
    EXPECT_EQ(bios_accepted_images(), "SCPH1001 (512 KB)");
}

TEST_F(RetailBios, DiscoveryClimbsTheInstallTreeOnly)
{
    EXPECT_EQ(discover_retail_bios_near(folders_.exe_dir), fs::path());
    // The size is right, 512 * 1024 = 524288 bytes, but the content is not, so the next check
    // fails if name and size alone were enough.
    tmp_.write("bin/system/SCPH1001.BIN", std::string(524288, 'x'));  // the right name, not the image
    const fs::path above = tmp_.write("firmware/scph-1001.bin", corvane_test::retail_bios_bytes());
    EXPECT_EQ(discover_retail_bios_near(folders_.exe_dir), fs::canonical(above));
    const fs::path nearer = tmp_.write("bin/corvane/bios/SCPH1001.bin", corvane_test::retail_bios_bytes());
    EXPECT_EQ(discover_retail_bios_near(folders_.exe_dir), fs::canonical(nearer)) << "the program's folder first";

    // Neither the image in shared/bios nor the one in firmware, a level further up, may be
    // returned from below this folder.
    const fs::path shared = tmp_.path() / "shared";
    fs::create_directories(shared / "inst/bin");
    ::chmod(shared.c_str(), 0777);
    tmp_.write("shared/bios/SCPH1001.BIN", corvane_test::retail_bios_bytes());
    EXPECT_EQ(discover_retail_bios_near(shared / "inst/bin"), fs::path()) << "a folder others may write ends it";
}

TEST_F(RetailBios, GivenRememberedAndFallback)
{
    const fs::path own = tmp_.write("bin/bios/openbios.bin", corvane_test::own_bios_bytes());
    const fs::path retail = tmp_.write("dumps/SCPH1001.BIN", corvane_test::retail_bios_bytes());
    EXPECT_EQ(resolve(retail.string(), true), retail);
    EXPECT_EQ(psx_bios_active, &corvane_test::kRetailBiosBackend);
    EXPECT_EQ(stderr_, "");

    const fs::path other = tmp_.write("dumps/other.bin", "not a bios");
    EXPECT_EQ(resolve(other.string(), true), own) << "a refused file falls back to the own image";
    // The 10 bytes are the length of "not a bios".
    EXPECT_TRUE(stderr_.starts_with("BIOS Mismatch: That BIOS (10 bytes, CRC32 "));
    EXPECT_EQ(psx_bios_active, &corvane_test::kOwnBiosBackend);

    // The path asked for below names a file that was not written beside the program, while the own
    // image does lie there. The image remembered in bios.cfg has to win over the own one.
    tmp_.write("bin/bios.cfg", retail.string() + "\n");
    EXPECT_EQ(resolve("bios/SCPH1001.BIN", false), retail) << "the remembered image";

    fs::path out;
    EXPECT_TRUE(resolve_match_session_bios_path("scph1001", other, "", folders_, &out));
    EXPECT_EQ(out, retail) << "the current path is no retail image; bios.cfg's is";
}

TEST_F(RetailBios, WithoutTheOwnImageThePromptNamesTheAcceptedImages)
{
    s_openbios_allowed = false;
    // No image was written in this test and the own one is ruled out, so the resolution reaches
    // the prompt, which in headless mode is text on stderr and an empty path.
    EXPECT_EQ(resolve("", false), fs::path());
    EXPECT_NE(stderr_.find("compiled from: SCPH1001 (512 KB). Usually named"), std::string::npos) << stderr_;
    EXPECT_NE(stderr_.find("cannot prompt for 'Moth Crown \u2014 Step 1 of 2: select PlayStation BIOS (SCPH1001 (512 "
                           "KB))'.\n  Supply it on the command line:  --bios <path>"),
              std::string::npos);
}

}  // namespace
