// The store of CD-ROM loads: nothing while disabled or before the game's own code starts; one
// region per address, replaced only when its bytes change.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/overlay/overlay_capture.h"
#include "tests/support/temp_folder.h"

namespace {

inline constexpr uint32_t kGameEntry = 0x80010000;

TEST(OverlayCapture, StoresEachLoadedRegionOnceTheGameHasStarted)
{
    corvane_test::TempFolder folder("corvane_overlay");
    memory_init(folder.write_blank_bios().c_str());
    fntrace_set_game_range(kGameEntry, 0);
    const std::vector<uint8_t> a(64, 0xAA), b(64, 0xBB);

    overlay_capture_on_dma(0x10000, 64, a.data());  // disabled
    overlay_capture_set_enabled(1);
    overlay_capture_on_dma(0x10000, 64, a.data());  // the game has not started
    EXPECT_EQ(overlay_capture_count(), 0);

    CPUState cpu{};
    fntrace_maybe_mark_game_started(&cpu, kGameEntry);
    ASSERT_EQ(fntrace_is_game_started(), 1);
    overlay_capture_on_dma(0x10000, 64, a.data());
    overlay_capture_on_dma(0x10000, 64, a.data());
    overlay_capture_on_dma(0x10000, 64, b.data());
    overlay_capture_on_dma(0x10000, 0, b.data());
    EXPECT_EQ(overlay_capture_count(), 1);
    overlay_capture_on_dma(0x20000, 32, b.data());
    EXPECT_EQ(overlay_capture_count(), 2);
    overlay_capture_set_enabled(0);
}

}  // namespace
