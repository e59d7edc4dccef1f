// The demo disc booted headless by our translated BIOS through the CD-ROM drive: the demo's own
// progress words in RAM and the VRAM of frame 200 against the reviewed run (demo_frame_200.png
// beside this file), from the cue sheet and from the CHD; the same frame with every game
// instruction run by the interpreter (the test_demo_interp build of this file, from the cue sheet);
// and a savestate taken at frame 100 and loaded that reaches the same frame 200 as the run that
// never stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/savestate/savestate.h"
#include "tests/demo/demo_machine.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace demo_test {
namespace {

#ifdef CORVANE_DEMO_FORCE_INTERP
// The switch is read once, at its first use: it must be set before anything runs.
const bool kInterpreterForced = ::setenv("PSX_FORCE_INTERP", "1", 1) == 0;
#else
const bool kInterpreterForced = false;
#endif

inline constexpr uint32_t kSaveAt = 100;
inline constexpr int kSlot = 0;
// The BIOS boots the disc and the demo loads its files before it draws: at least half of the frames
// are its own.
inline constexpr uint32_t kDrawnAtLeast = kReviewedFrame / 2;

class DemoRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(demo_.load(&error)) << error;
        demo_.set_interpreter_only(kInterpreterForced);
        savestate_reset_requests();
        savestate_store_reset();
    }
    void TearDown() override
    {
        savestate_reset_requests();
        savestate_store_reset();
    }

    corvane_test::TempWorkingFolder folder_{"corvane_demo_run"};
    DemoMachine demo_;
};

TEST_F(DemoRun, TheDemoDiscBootsAndFrame200IsTheReviewedOne)
{
    // The interpreter's build, slower, boots the cue sheet only.
    std::vector<const char*> discs = {CORVANE_DEMO_CUE};
    if (std::string(CORVANE_DEMO_CHD).empty())
        std::printf("chdman was not found at build time: the CHD image is not checked\n");
    else if (!kInterpreterForced)
        discs.push_back(CORVANE_DEMO_CHD);
    for (const char* disc : discs) {
        SCOPED_TRACE(disc);
        const std::filesystem::path cards = folder_.path() / std::filesystem::path(disc).extension().string().substr(1);
        const e2e_test::RunResult run = demo_.run(disc, kReviewedFrame, cards);
        ASSERT_EQ(run.callbacks, kReviewedFrame);
        const DemoWords words = demo_.words(run);
        EXPECT_GE(words.frames, kDrawnAtLeast);
        EXPECT_LE(words.frames, kReviewedFrame);
        if (kInterpreterForced) {
            EXPECT_GT(run.interpreted_insns, uint64_t(words.frames));
        }
        EXPECT_EQ(run.vram_digest, kReviewedVramDigest) << "the frame is in " << write_frame_for_review();
    }
}

void save_at(uint32_t callback)
{
    if (callback == kSaveAt)
        savestate_request_save(kSlot);
}

uint32_t s_load_done_at = 0;

// Loads at the first frame, then runs as many frames as the saving run had after its save.
void load_then_finish(uint32_t callback)
{
    if (callback == 1)
        savestate_request_load(kSlot);
    if (s_load_done_at == 0 && savestate_take_load_completed()) {
        s_load_done_at = callback;
        e2e_test::set_run_stop_after(callback + kReviewedFrame - kSaveAt - 1);
    }
}

// Without memory cards, whose files the savestate does not hold. Translated code only: the
// interpreter's build has the frame test to itself, for time.
TEST_F(DemoRun, ASavestateFromFrame100LoadsIntoTheSameFrame200)
{
    if (kInterpreterForced)
        GTEST_SKIP() << "run by the translated build";
    const e2e_test::RunResult plain = demo_.run(CORVANE_DEMO_CUE, kReviewedFrame);
    savestate_configure(folder_.path().c_str(), memory_get_bios_checksum(), demo_.fixture().entry, "openbios", 0);
    const e2e_test::RunResult saving = demo_.run(CORVANE_DEMO_CUE, kReviewedFrame, {}, save_at);
    ASSERT_TRUE(savestate_slot_exists(kSlot)) << savestate_last_status_detail();
    EXPECT_EQ(saving.vram_digest, plain.vram_digest);

    s_load_done_at = 0;
    const e2e_test::RunResult loaded = demo_.run(CORVANE_DEMO_CUE, 2 * kReviewedFrame, {}, load_then_finish);
    ASSERT_NE(s_load_done_at, 0u) << savestate_last_status_detail();
    EXPECT_EQ(loaded.cycles_at_stop, plain.cycles_at_stop);
    EXPECT_EQ(loaded.vram_digest, plain.vram_digest);
    EXPECT_EQ(loaded.ram_digest, plain.ram_digest);
    EXPECT_EQ(loaded.spu_digest, plain.spu_digest);
    EXPECT_EQ(demo_.words(loaded).frames, demo_.words(plain).frames);
}

}  // namespace
}  // namespace demo_test
