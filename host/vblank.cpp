/*
 * Runs one host frame for each guest vblank. The body counts the frame and checks the exits, then
 * drains events, takes the pads, decides on turbo and skipping, and presents. Each step may end
 * the frame early, and the result tells the outer callback what happened. Offline frames wait for
 * the wall clock inside the body, just before the present; netplay frames wait after it, once the
 * barrier has admitted them. The steps depend on their order: pads come before the skip decisions,
 * so a skipped frame still gets its input.
 */
#include "host/vblank.h"

#include "host/audio_step.h"
#include "host/controllers.h"
#include "host/frame_skip.h"
#include "host/frontend_hooks.h"
#include "host/headless_limit.h"
#include "host/host_diag.h"
#include "host/host_exit.h"
#include "host/host_keymap.h"
#include "host/host_settings.h"
#include "host/menus/host_menus.h"
#include "host/menus/runtime_settings_menu.h"
#include "host/netplay_barrier.h"
#include "host/pad_sampling.h"
#include "host/present.h"
#include "host/present_cadence.h"
#include "host/rumble.h"
#include "host/session_end.h"
#include "host/vblank_body.h"
#include "host/vblank_events.h"
#include "host/ws_projection.h"
#include "netplay/psx_netplay.h"
#include "platform/sdl_shim.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/diag/debug_server.h"
#include "runtime/diag/freeze_heartbeat.h"
#include "runtime/diag/latency_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/hle/bios_hle.h"
#include "runtime/overlay/code_provider.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/savestate/savestate.h"
#include "runtime/sio/sio.h"

namespace {

// A tick value kept out of the present watermark. As the largest uint32_t it would pass the
// greater-than test, and no later tick could then raise the watermark.
inline constexpr uint32_t kNoTick = 0xFFFFFFFFu;

// What a headless run's frame limit counts: in a netplay match the session's tick, so both peers
// stop at the same tick however many frames each ran before the match began or replayed in a
// rollback (a peer that stopped earlier would leave the other waiting for its input); otherwise
// the host frames. (The self-check's replays are not counted: its loads set the count back.)
uint64_t played_frames()
{
    return psx_netplay_active() != 0 ? psx_netplay_sim_tick() : debug_frame_count();
}

// Whether each pad binding was down in the previous frame. A press acts only on the change from up
// to down, so a held button toggles once.
int savestate_pad_was_down = 0;
int rewind_pad_was_down = 0;

// Drains the event queue; true when the body must end at once.
bool drain_events()
{
    // A true return leaves the events behind the current one in the queue for a later drain.
    platform::SdlEvent e;
    while (platform::sdl_poll_event(&e)) {
        switch (e.kind) {
        case platform::SdlEventKind::Quit:
            host_window_close();
            return true;
        case platform::SdlEventKind::GamepadAdded:
            refresh_player_devices();
            break;
        case platform::SdlEventKind::GamepadRemoved:
            host_handle_gamepad_removed(e.device);
            break;
        case platform::SdlEventKind::KeyDown:
            if (host_handle_key_down(e))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// Polls the pad bindings once a frame and finds the presses itself, where the keyboard hotkeys
// arrive as events through drain_events.
void pad_hotkeys()
{
    const int ss_down = hotkey_pad_binding_down(hotkey_pad_save_state_menu()) ? 1 : 0;
    // A press refused because rewind or the settings menu is open is still recorded as down below,
    // so it does not open the menu later while the button stays held.
    if (ss_down && !savestate_pad_was_down && !psx_rewind_is_open() && !runtime_settings_menu_open) {
        if (savestate_menu_open) {
            savestate_menu_open = 0;
            psx_savestate_menu_set_state(0, savestate_menu_slot);
        } else {
            // The keyboard path stores its opening key here; a pad press has none, so it stores 0.
            savestate_menu_open_key = 0;
            savestate_menu_open = 1;
            savestate_menu_ignore_toggle_release = 1;
            psx_savestate_menu_set_state(1, savestate_menu_slot);
        }
    }
    savestate_pad_was_down = ss_down;
    const int rw_down = hotkey_pad_binding_down(hotkey_pad_rewind()) ? 1 : 0;
    // The pad toggles rewind only while it is closed, unlike the keyboard hotkey, which toggles it
    // in either state.
    if (rw_down && !rewind_pad_was_down && !psx_rewind_is_open())
        psx_rewind_toggle();
    rewind_pad_was_down = rw_down;
}

// The pads of a frame without netplay: the self-check's word, released pads when headless, else the
// controllers.
void offline_pad_input()
{
    // The order sets the priority: a replayed input has already been supplied and must not be
    // overwritten, then comes the override word, and only then the headless or controller state.
    if (psx_selfcheck_replay_input())
        return;
    uint16_t word = kPadReleased;
    if (psx_selfcheck_mash_override(&word)) {
        apply_input_override_to_sio(word);
    } else if (host_settings().headless) {
        sio_set_pad_state_slot(0, kPadReleased);
        sio_set_pad_state_slot(1, kPadReleased);
    } else {
        sample_pad_into_sio();
    }
}

void per_frame_services()
{
    uint64_t t0 = runtime_perf_timer_begin();
    overlay_autocapture_tick();
    runtime_perf_add_autocapture(t0);
    const CodeProvider* provider = code_provider_active();
    if (provider != nullptr && provider->poll != nullptr) {
        // The timer starts again so the autocapture's time is not counted in the poll's.
        t0 = runtime_perf_timer_begin();
        provider->poll();
        runtime_perf_add_provider_poll(t0);
    }
}

// True while frames are being replayed by a netplay rollback or the self-check. The body leaves
// out the CD boost and the audio update for them, since replayed frames are not new time for the
// listener.
bool resimulating() { return psx_netplay_is_resimulating() || psx_selfcheck_resim_active(); }

bool turbo_key_held()
{
    return host_keymap_down(kHostKeyTurbo, platform::sdl_keyboard_state(), platform::sdl_mod_state()) != 0;
}

// The body of a vblank, from the diagnostics to the present; returns early where a part of it ends
// the frame (the window closed, a headless or skipped frame).
VblankBodyResult run_body()
{
    VblankBodyResult result{0, 0};

    // Closed by runtime_perf_body_end in vblank_body_end, which the caller reaches after every
    // early return below.
    runtime_perf_body_begin();
    runtime_perf_diag_tick();
    fps_readout_tick();
    stack_profile_sample();
    per_frame_services();

    if (!host_settings().headless) {
        if (drain_events())
            return result;
        pad_hotkeys();
        psx_rewind_note_frame();
        psx_rewind_present_tick(platform::sdl_ticks_ms());
        // Tested after the events and pad hotkeys, so a menu opened in this frame pauses the guest
        // at once. The two loops have separate tests: a settings menu that is open when the first
        // loop returns still gets its own.
        if (savestate_menu_open || runtime_settings_menu_open) {
            // A menu holds the guest still on purpose; the freeze watch is told so.
            freeze_heartbeat_hold_begin();
            if (savestate_menu_open)
                savestate_menu_host_pause_loop();
            if (runtime_settings_menu_open)
                runtime_settings_menu_host_pause_loop();
            freeze_heartbeat_hold_end();
        }
    }

    // Fixed before the pads are taken, so the outer callback follows the same branch even if the
    // session ends later in the body.
    result.netplay_frame = psx_netplay_active() != 0 ? 1 : 0;
    if (result.netplay_frame) {
        headless_frame_limit_note_frame();
        psx_netplay_finish_frame();
    } else {
        offline_pad_input();
        psx_selfcheck_finish_frame(0);
    }
    if (!host_settings().headless)
        update_controller_rumble();
    latency_ring_frame_begin();
    if (!resimulating())
        cdrom_savestate_boost_vblank();

    // Reads before the game has started do not count as loading; the BIOS boot has its own turbo
    // term on the next line.
    const bool loading = fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
    const bool turbo = load_turbo_decide(loading) || psx_bios_hle_boot_turbo_active();
    // Noted now because the frame may end before the present, and vblank_body_end reports it in
    // either case.
    vblank_body_note_turbo(turbo);
    load_transition_note(cdrom_data_read_active(), loading ? 1 : 0, turbo ? 1 : 0, load_turbo_run());
    const bool fmv_skip = fmv_auto_skip_decide();
    if (!resimulating())
        sdl_audio_update(fmv_skip, turbo);

    // Headless frames have had their input, CD and audio steps by now. The skip flag also keeps
    // the outer callback from pacing them in netplay.
    if (host_settings().headless) {
        result.skip = 1;
        return result;
    }
    // Each skipping step runs only when the one before it let the frame go on.
    const FrameStep ff = fast_forward_step(turbo_key_held());
    if (ff == FrameStep::Skip) {
        result.skip = 1;
        return result;
    }
    const FrameStep load = load_turbo_present_step(turbo);
    if (load == FrameStep::Skip) {
        result.skip = 1;
        return result;
    }
    // Either step can report the frame as already paced; the wall-clock wait is then left out so
    // the frame does not wait twice.
    const bool paced = ff == FrameStep::ContinuePaced || load == FrameStep::ContinuePaced;
    if (fmv_skip_present_step(fmv_skip) == FrameStep::Skip) {
        result.skip = 1;
        return result;
    }
    // Ends with skip still 0, so a netplay frame that is not shown goes on to the outer callback's
    // pacing, unlike a skipped one.
    if (netplay_depth24_divider_step() == FrameStep::EndNoPresent)
        return result;

    if (!psx_netplay_active() && !psx_selfcheck_resim_active()) {
        present_track_video_standard();
        if (!paced)
            present_wall_clock_wait();
        latency_ring_mark(1);
        // The pads are taken a second time after the wait and replace the earlier sample, so the
        // input is newer by the length of the wait. Devices are updated and events pumped first,
        // or the read would see the old state. Locked self-check input keeps its first sample.
        if (host_settings().low_latency_input && !psx_selfcheck_input_locked()) {
            platform::sdl_update_gamepads();
            platform::sdl_pump_events();
            offline_pad_input();
            latency_ring_restamp_input();
        }
    }

    mod_run_frame_hooks();
    adaptive_display_aspect_tick();
    if (gpu_depth24_present_hold_tick())
        return result;
    if (!ws_engaged() && fntrace_is_game_started()) {
        ws_set_engaged(true);
        // No projection mode is -1, so the refresh below pushes the projection even when the
        // aspect has not changed.
        g_ws_projection_mode = -1;
    }
    refresh_widescreen_projection();
    if (netplay_catchup_present_step() == FrameStep::EndNoPresent)
        return result;
    const uint32_t t = psx_netplay_sim_tick();
    // The watermark only rises here. With it at 120, a replayed tick 117 leaves it alone and tick
    // 121 moves it to 121.
    if (t != 0 && t != kNoTick && t > netplay_present_sim_watermark())
        set_netplay_present_sim_watermark(t);
    if (s_force_present_after_load && host_settings().gl_active)
        gl_renderer_flush_cpu_uploads();
    // Every earlier return leaves the presented fact at the 0 that vblank_body_begin set.
    vblank_body_note_presented(present_displayed_frame());
    return result;
}

}  // namespace

VblankBodyResult sdl_vblank_present_body()
{
    psx_scheduler_top_level_resume_clear();
    // Advanced before the limit check, so played_frames already includes this frame when it counts
    // host frames.
    debug_frame_count_advance();
    // The exit a signal asked for happens here, between frames, with the usual shutdown.
    host_exit_on_signal("signal");
    // Returns before vblank_body_begin, so there is no body to end. The zero netplay_frame also
    // keeps the outer callback out of the barrier.
    if (headless_frame_limit_tick(played_frames()))
        return VblankBodyResult{0, 1};
    vblank_body_begin();
    const VblankBodyResult result = run_body();
    vblank_body_end();
    return result;
}

void sdl_vblank_present()
{
    const VblankBodyResult r = sdl_vblank_present_body();
    psx_selfcheck_flush_load();
    if (r.netplay_frame == 0)
        return;
    // Once a return to the lobby is requested there is no next frame to agree on, so the barrier
    // is passed by.
    if (!psx_return_to_lobby_requested())
        netplay_barrier_admit();
    psx_netplay_rb_flush_resume();
    if (r.skip || psx_return_to_lobby_requested() || psx_netplay_is_resimulating() || psx_netplay_rb_tip_holding())
        return;
    // While there is a catch-up budget, a frame uses it up in place of the wall-clock wait, which
    // lets this peer gain on real time. Frames in 24-bit display mode are still paced.
    if (!gpu_display_is_depth24() && psx_netplay_catchup_budget() > 0) {
        psx_netplay_catchup_consume_frame();
        return;
    }
    present_track_video_standard();
    present_wall_clock_wait();
    latency_ring_mark(1);
}
