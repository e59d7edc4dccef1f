/*
 * Brings the process-wide host state to one known start before a host test and detaches the test's
 * hooks after it. Setup installs the fake clock first, then attaches widescreen and initialises
 * the GPU, and then resets settings, pacing, menus and the netplay core. The display helpers drive
 * the real GPU through its GP1 registers, so they need that setup to have run.
 */
#include "tests/host/host_fixture.h"

#include "host/frame_skip.h"
#include "host/frontend_hooks.h"
#include "host/host_exit.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/menus/host_menus.h"
#include "host/netplay_barrier.h"
#include "host/present.h"
#include "host/present_cadence.h"
#include "host/smooth_60.h"
#include "runtime/core/host_time.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/widescreen/ws_attach.h"

void HostTest::SetUp()
{
    HostSettings& hs = host_settings_edit();
    psx_host_time_set_clock(&clock);
    ws_attach();
    gpu_init();
    hs.headless = 0;
    hs.frame_period_ms = kNtscFramePeriodMs;
    hs.mod_native_vblank_rate = false;
    hs.video_vsync = 1;
    hs.host_refresh_hz = 60.0;
    hs.frame_interpolation = 0;
    g_present_vsync_disabled = 0;
    hs.netplay_vsync_forced_off = 0;
    hs.netplay_from_lobby = 0;
    hs.turbo_loads_enabled = 0;
    hs.turbo_load_release_frames = 6;
    hs.turbo_load_wall_multiplier = 0;
    hs.low_latency_input = 0;
    hs.video_scale = 1;
    hs.video_aspect_num = 4;
    hs.video_aspect_den = 3;
    smooth_60_set_enabled(false);
    s_frame_pacer.deadline = 0;
    present_cadence_reset_tracking();
    frame_skip_reset();
    fast_forward_reset_multiplier();
    host_keymap_reset_defaults();
    host_volume_set(50);
    host_osd_reset();
    savestate_menu_open = 0;
    runtime_settings_menu_open = 0;
    netplay_barrier_set_core(nullptr);
    host_set_exit_hook(nullptr);
    host_set_shutdown_runtime(nullptr);
    psx_clear_return_to_lobby();
}

void HostTest::TearDown()
{
    unsetenv("PSX_FAST_FORWARD_SPEED");
    fast_forward_reset_multiplier();
    netplay_barrier_set_core(nullptr);
    host_set_exit_hook(nullptr);
    psx_clear_return_to_lobby();
    // The fake clock is a member of the fixture, so host time must let go of it before the fixture
    // is destroyed.
    psx_host_time_set_clock(nullptr);
}

void HostTest::show_display_256x224(uint16_t colour)
{
    constexpr uint32_t kVrangeTop = 0x10;
    constexpr uint32_t kLines = 224;
    gpu_write_gp1(0x08000000);
    gpu_write_gp1(0x06000000);
    // The vertical range holds its start in the low 10 bits and its end from bit 10: 16 and 16 +
    // 224 = 240.
    gpu_write_gp1(0x07000000 | (kVrangeTop + kLines) << 10 | kVrangeTop);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);
    uint16_t* vram = gpu_get_vram();
    for (int i = 0; i < GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT; ++i)
        vram[i] = colour;
}

// This writes the whole display mode, with bit 3 selecting PAL, so width and colour depth also
// return to 256 pixels and 15 bits.
void HostTest::set_pal(bool pal) { gpu_write_gp1(0x08000000 | (pal ? 0x08u : 0u)); }
