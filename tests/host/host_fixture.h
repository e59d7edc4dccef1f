// The host frame loop over the real GPU core, with a fake host clock and the start-of-run settings.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"

struct HostTest : ::testing::Test {
    void SetUp() override;
    void TearDown() override;

    // A 256 x 224 NTSC display at VRAM (0, 0), enabled, filled with one 15-bit colour.
    static void show_display_256x224(uint16_t colour);
    // Switches the GPU between NTSC and PAL.
    static void set_pal(bool pal);

    corvane_test::FakeClock clock;
};
