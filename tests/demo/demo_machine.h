// The demo on the end-to-end machine: our translated BIOS boots the translated demo program from the
// demo disc written at build time, and the demo's progress words are read from RAM by their ELF
// symbol names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_machine.h"

namespace demo_test {

// Whether this build runs every game instruction in the interpreter (the builds compiled with
// CORVANE_DEMO_FORCE_INTERP): the interpreter's switch is then set before anything runs.
extern const bool kInterpreterForced;

// The frame the reviewed screenshot (demo_frame_200.png beside this file) shows, and its VRAM.
inline constexpr uint32_t kReviewedFrame = 200;
extern const char* const kReviewedVramDigest;

struct DemoWords {
    uint32_t frames, card_state, xa_sectors, cdda_reports, mdec_done;
};

class DemoMachine {
public:
    // False with `error` when the demo's ELF or EXE cannot be read.
    bool load(std::string* error);
    // Boots the disc image and runs for `frames` host frames; a non-empty card folder inserts both
    // memory cards from there.
    e2e_test::RunResult run(const char* disc, uint32_t frames, const std::filesystem::path& card_folder = {},
                            void (*vblank_hook)(uint32_t) = nullptr) const;
    DemoWords words(const e2e_test::RunResult& run) const;
    const e2e_test::Fixture& fixture() const { return fixture_; }
    // Every game instruction in the interpreter: the text image is left unregistered (the caller sets
    // PSX_FORCE_INTERP before anything runs).
    void set_interpreter_only(bool on) { interpreter_only_ = on; }

private:
    e2e_test::Fixture fixture_;
    bool interpreter_only_ = false;
};

// On a digest that differs from the reviewed one, the frame is written as a PNG for review: to the
// path in CORVANE_DEMO_SHOT, else to demo_frame.png in the test's build folder. Returns the path.
std::string write_frame_for_review();

}  // namespace demo_test
