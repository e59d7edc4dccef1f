// The demo program on the end-to-end machine: the translated test BIOS boots the translated demo
// from RAM with the demo's disc in the drive. The run is headless and fixed in length; the demo's
// progress words are read from RAM by their symbol names. CORVANE_DEMO_SHOT (a file path) writes
// the last frame as a PNG for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/cdrom/cdrom.h"
#include "tests/demo_program/demo_disc.h"
#include "tests/demo_program/screenshot.h"
#include "tests/e2e/e2e_machine.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace demo_test {
namespace {

using e2e_test::RunResult;

inline constexpr uint32_t kFrames = 300;

class DemoProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(e2e_test::load_fixture(CORVANE_GUEST_ELF_corvane_demo_program, CORVANE_GUEST_EXE_corvane_demo_program,
                                           &fixture_, &error))
            << error;
        cue_ = write_demo_disc(CORVANE_DEMO_DISC_FILES, CORVANE_GUEST_EXE_corvane_demo_program, CORVANE_DEMO_CDDA,
                               folder_.path() / "demo", &error);
        ASSERT_FALSE(cue_.empty()) << error;
    }

    RunResult run(uint32_t frames)
    {
        cdrom_init(cue_.string().c_str());
        e2e_test::RunOptions options;
        options.vblanks = frames;
        RunResult result = e2e_test::run_machine(fixture_, options);
        if (const char* shot = std::getenv("CORVANE_DEMO_SHOT")) {
            std::string error;
            EXPECT_TRUE(write_display_png(shot, &error)) << error;
        }
        return result;
    }

    uint32_t word(const RunResult& r, const char* symbol) { return r.word(e2e_test::fixture_symbol(fixture_, symbol)); }

    corvane_test::TempWorkingFolder folder_{"corvane_demo_program"};
    e2e_test::Fixture fixture_;
    std::filesystem::path cue_;
};

TEST_F(DemoProgramTest, RunsFrameByFrame)
{
    const RunResult r = run(kFrames);
    ASSERT_EQ(r.callbacks, kFrames);
    EXPECT_GT(word(r, "demo_frame_counter"), kFrames / 2);
    EXPECT_LE(word(r, "demo_frame_counter"), kFrames);
}

}  // namespace
}  // namespace demo_test
