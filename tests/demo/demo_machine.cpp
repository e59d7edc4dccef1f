/*
 * Loads the demo program's ELF and EXE into a fixture, boots it on the end-to-end machine and
 * reads its progress words from the finished run. Loading comes first, since running and symbol
 * lookup both work from that fixture. The PNG writer stands apart and uses no fixture.
 */
#include "tests/demo/demo_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/sio/memcard.h"
#include "tests/demo_program/screenshot.h"
#include "tests/guest/guest_toolchain.h"

namespace demo_test {

#ifdef CORVANE_DEMO_FORCE_INTERP
// The switch is read once, at its first use: it must be set before anything runs.
const bool kInterpreterForced = ::setenv("PSX_FORCE_INTERP", "1", 1) == 0;
#else
const bool kInterpreterForced = false;
#endif

const char* const kReviewedVramDigest = "e5c434fd67b40eb6aadecd6352db7654374984a45e09017c593914a4b341130d";

bool DemoMachine::load(std::string* error)
{
    return e2e_test::load_fixture(CORVANE_GUEST_ELF_corvane_demo_program, CORVANE_GUEST_EXE_corvane_demo_program,
                                  &fixture_, error);
}

// Both card slots are configured on each call, before the machine starts: 0 without a card folder,
// 1 with one.
e2e_test::RunResult DemoMachine::run(const char* disc, uint32_t frames, const std::filesystem::path& card_folder,
                                     void (*vblank_hook)(uint32_t)) const
{
    e2e_test::RunOptions options;
    options.vblanks = frames;
    options.disc = disc;
    options.vblank_hook = vblank_hook;
    options.text_image = !interpreter_only_;
    const int32_t cards = card_folder.empty() ? 0 : 1;
    const MemcardSlotConfig slots[2] = {{cards, nullptr}, {cards, nullptr}};
    memcard_init_slots(card_folder.string().c_str(), slots);
    return e2e_test::run_machine(fixture_, options);
}

DemoWords DemoMachine::words(const e2e_test::RunResult& run) const
{
    // The fixture's symbols turn the name into an address, which is read from this run, so both
    // must come from the same program. The values returned below follow the field order of
    // DemoWords.
    const auto word = [&](const char* name) { return run.word(e2e_test::fixture_symbol(fixture_, name)); };
    return {word("demo_frame_counter"), word("demo_card_state"), word("demo_xa_sectors"), word("demo_cdda_reports"),
            word("demo_mdec_done")};
}

std::string write_frame_for_review()
{
    // A variable set to an empty string counts as unset. A failed write fails the test but still
    // returns the path.
    const char* shot = std::getenv("CORVANE_DEMO_SHOT");
    const std::string path = shot != nullptr && shot[0] != '\0' ? shot : CORVANE_DEMO_REVIEW_PNG;
    std::string error;
    EXPECT_TRUE(write_display_png(path, &error)) << error;
    return path;
}

}  // namespace demo_test
