/*
 * Holds the main thread until the netplay core admits the next tick. Each pass pumps the network,
 * checks the reasons to end the match, stages a local pad sample when one is wanted and then asks
 * for admission; if that is refused it serves the window and waits briefly for data. The barrier
 * also returns early on a signal or once a return to the lobby is requested, so its return alone
 * does not mean that the tick was admitted. Everything here uses the one core behind
 * netplay_core(), and a sample must be staged before poll_admit can use it.
 */
#include "host/netplay_barrier.h"

#include <cstdio>

#include "config/binds/keybinds.h"
#include "host/controllers.h"
#include "host/headless_limit.h"
#include "host/host_exit.h"
#include "host/host_settings.h"
#include "host/netplay_timing.h"
#include "host/pad_sampling.h"
#include "host/scripted_pad.h"
#include "host/session_end.h"
#include "host/sw_present.h"
#include "netplay/lobby/psx_lobby.h"
#include "platform/sdl_shim.h"
#include "runtime/core/host_time.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/diag/debug_server.h"
#include "runtime/diag/freeze_heartbeat.h"
#include "runtime/diag/latency_ring.h"

namespace {

inline constexpr int kStallTextLong = 96;
inline constexpr int kStallTextShort = 64;
inline constexpr uint32_t kDesyncPassMs = 16;

// Keeps a lasting desync to one printed line, as the loop comes round every 16 ms; cleared when a
// tick is admitted.
int desync_logged = 0;

uint64_t counter_now()
{
    uint64_t t = 0;
    psx_host_clock().counter(&t);
    return t;
}

void stall_text(char* text, int size, uint32_t* sim, int* lead)
{
    netplay_core().admit_wait_info(text, size, sim, lead);
    // Gives the log lines something to print when the core names no reason.
    if (text[0] == '\0')
        std::snprintf(text, size_t(size), "?");
}

// Prints the stall line and ends the session; true when the barrier must return.
bool stall_exit(const char* format, const char* reason, int size)
{
    // Sized for the longer text, so size may be at most kStallTextLong. The format must take the
    // tick, the text and the lead in that order, as %u, %s and %d.
    char text[kStallTextLong];
    uint32_t sim = 0;
    int lead = 0;
    stall_text(text, size, &sim, &lead);
    std::fprintf(stderr, format, sim, text, lead);
    netplay_soft_exit(reason);
    // When no return to the lobby was requested this is false, and the barrier goes on waiting.
    return psx_return_to_lobby_requested() != 0;
}

void capture_local_pad()
{
    PsxNetPad pad = kNeutralNetPad;
    int fallback = 0;
    int host = 0;
    int sdl_start = -1;  // not sampled: a headless peer plays its scripted pad
    if (!host_settings().headless) {
        host = netplay_core().input_player() == 1 ? 1 : 0;
        const int slot_raw = netplay_core().local_slot();
        // A negative local slot means none is assigned, and the index of the input player stands
        // in for it.
        const int slot = slot_raw < 0 ? host : slot_raw;
        // Tries the chosen player's device, then the other one (1 - host turns 0 into 1 and 1 into
        // 0), and settles for a neutral pad, so a sample is staged even without any device.
        if (!capture_pad_slot_exclusive(host, &pad, slot)) {
            fallback = 1;
            if (!capture_pad_slot_exclusive(1 - host, &pad, slot))
                pad = kNeutralNetPad;
        }
        psx_netplay_normalize_pad(&pad);
        sdl_start = netplay_sdl_start_held(host);
    } else {
        // The script is read by tick number and not by time, so how long the barrier waits does
        // not shift it.
        pad.buttons = scripted_pad_buttons(netplay_core().sim_tick());
    }
    // The unsampled value -1 is traced as 0, the same as Start not held.
    psx_netplay_pad_trace_dev(host, fallback, sdl_start > 0 ? 1 : 0, pad.buttons);
    if (psx_start_bisect_enabled())
        psx_start_bisect_log("cap", netplay_core().sim_tick(), sdl_start, pad_start_pressed(pad.buttons), -1, -1,
                             netplay_core().needs_local_sample() ? 0 : 1, netplay_core().rb_tip_holding(),
                             psx_netplay_is_resimulating());
    // Staged last, so the log line above still shows whether the core was waiting for a sample.
    netplay_core().stage_local(&pad);
}

// While admission waits with no local sample due: what the player holds of Start.
void log_spin_sample()
{
    if (host_settings().headless || !psx_start_bisect_spin_log() || !psx_start_bisect_enabled())
        return;
    const int host = netplay_core().input_player() == 1 ? 1 : 0;
    psx_start_bisect_log("spin", netplay_core().sim_tick(), netplay_sdl_start_held(host), -1, -1, -1, 1,
                         netplay_core().rb_tip_holding(), psx_netplay_is_resimulating());
}

// Polls the window while waiting; true when the barrier must return.
bool poll_window_events()
{
    platform::SdlEvent e;
    while (platform::sdl_poll_event(&e)) {
        if (e.kind == platform::SdlEventKind::Quit) {
            host_window_close();
            // Quit and Escape end the wait only when they lead to a return to the lobby; otherwise
            // polling goes on.
            if (psx_return_to_lobby_requested())
                return true;
        } else if (e.kind == platform::SdlEventKind::KeyDown && e.key == platform::kSdlKeyEscape) {
            netplay_soft_exit("netplay_barrier_escape");
            if (psx_return_to_lobby_requested())
                return true;
        } else if (e.kind == platform::SdlEventKind::GamepadAdded || e.kind == platform::SdlEventKind::GamepadRemoved) {
            // A controller connected during the wait can thus serve the next capture.
            refresh_player_devices();
        }
    }
    if (!psx_start_bisect_no_gc_update_in_admit())
        platform::sdl_update_gamepads();
    return false;
}

}  // namespace

void netplay_barrier_admit()
{
    if (!netplay_core().active())
        return;
    if (!host_settings().headless) {
        // Pumping first brings waiting system events into the queue, so the flush reaches them
        // too. A quit that arrives later, during the wait, is handled by poll_window_events.
        platform::sdl_pump_events();
        platform::sdl_flush_quit_events();
    }
    const uint64_t start = psx_host_mono_ms();
    const bool timing = netplay_timing_enabled();
    const uint64_t t0 = timing ? counter_now() : 0;
    if (timing)
        netplay_timing_admit_started(t0);
    // Zero means that the link has not been seen running in this call.
    uint64_t first_running = 0;
    uint64_t last_log = start;
    bool first_pass = true;
    for (;;) {
        if (host_exit_on_signal("signal"))
            return;
        const uint64_t now = psx_host_mono_ms();
        const int running = netplay_core().is_running();
        netplay_core().pump();
        // The admission stall is measured from here, so time spent linking does not count against
        // it: a link that takes 5000 ms starts that clock at 0, not 5000.
        if (running && first_running == 0)
            first_running = now;
        // Done on the first pass alone; renewing it on each pass would keep a silent peer from
        // ever timing out during the wait.
        if (first_pass)
            netplay_core().touch_peer_liveness();
        first_pass = false;
        // A wait for the peer past a moment is no frozen game: the freeze watch is told, and the
        // barrier's own stall limits below judge it instead.
        if (now - start >= kBarrierQuietWatchMs)
            freeze_heartbeat_note_waiting();
        const int in_load = netplay_core().in_load_barrier();
        // The running timeout applies only to a running link outside a state load; in the other
        // cases zero is passed and the stall limits below measure the wait.
        const uint32_t timeout = in_load || !running ? 0 : netplay_core().running_liveness_timeout_ms();
        // Past the headless frame limit the match is over: the other peer left at its own, and this
        // one ends too once it no longer replays up to it.
        if (netplay_core().peer_disconnected(timeout) && !headless_frame_limit_plays_on_alone()) {
            if (headless_frame_limit_reached()) {
                headless_frame_limit_end();
                if (psx_return_to_lobby_requested())
                    return;
            }
            netplay_soft_exit("netplay_peer_disconnect");
            if (psx_return_to_lobby_requested())
                return;
        }
        if (netplay_core().consume_load_apply_failed()) {
            netplay_soft_exit("netplay_load_failed");
            if (psx_return_to_lobby_requested())
                return;
        }
        // The three limits exclude each other: a state load and linking are timed from the start
        // of the call, a running link from first_running. The progress line comes last in the
        // chain, so a pass that hits a limit does not print it as well.
        if (in_load && now - start >= kBarrierLoadStallMs) {
            if (stall_exit("corvane: netplay state barrier timeout sim=%u stall=%s lead=%d — returning to lobby\n",
                           "netplay_load_stall", kStallTextLong))
                return;
        } else if (!running && !in_load && now - start >= kBarrierLinkStallMs) {
            if (stall_exit("corvane: netplay link stall timeout sim=%u stall=%s lead=%d — returning to lobby\n",
                           "netplay_link_stall", kStallTextShort))
                return;
        } else if (running && !in_load && now - first_running >= kBarrierAdmitStallMs) {
            if (stall_exit("corvane: netplay admit stall timeout sim=%u stall=%s lead=%d — returning to lobby\n",
                           "netplay_admit_stall", kStallTextShort))
                return;
        } else if (now - last_log >= kBarrierLogEveryMs) {
            char text[kStallTextLong];
            uint32_t sim = 0;
            int lead = 0;
            stall_text(text, kStallTextLong, &sim, &lead);
            // The same clock as the matching stall limit, so the printed time can be compared with
            // it.
            const uint64_t waited = running ? now - first_running : now - start;
            std::fprintf(stderr, "corvane: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", sim, text, lead,
                         static_cast<unsigned long long>(waited), running ? "" : ", linking");
            last_log = now;
        }
        psx_lobby_pump();
        uint32_t tick = 0, local = 0, remote = 0;
        if (netplay_core().input_desync(&tick, &local, &remote)) {
            if (!desync_logged) {
                std::printf("corvane: netplay INPUT desync tick=%u local=%08x remote=%08x — stalled\n", tick, local,
                            remote);
                std::fflush(stdout);
                desync_logged = 1;
            }
            // This pass ends here, so no tick is admitted while the core reports a desync. The
            // checks at the top of the loop still run every 16 ms and can end the match.
            psx_host_sleep_ms(kDesyncPassMs);
            continue;
        }
        // While the rollback tip is held the pad is captured again even with no sample due, unless
        // the bisect switch turns that off.
        if (netplay_core().needs_local_sample() || (netplay_core().rb_tip_holding() && !psx_start_bisect_no_tiphold_capture()))
            capture_local_pad();
        else
            log_spin_sample();
        // Asked after the capture, so a sample staged in this pass can admit the tick in the same
        // pass.
        if (netplay_core().poll_admit())
            break;
        psx_netplay_rb_flush_resume();
        if (!host_settings().headless && poll_window_events())
            return;
        if (psx_return_to_lobby_requested())
            return;
        // During these longer holds the last picture is presented again, since no new frame comes
        // from the game while the barrier waits.
        if (netplay_core().rb_tip_holding() || psx_netplay_rb_media_kf_busy() ||
            (psx_netplay_rb_fmv_media_active() && psx_netplay_rb_active() && !psx_netplay_rb_is_resimulating()))
            netplay_hold_last_present_tick();
        // Waits inside the core for data, which keeps the loop from spinning at full speed.
        netplay_core().wait_recv(1);
        starvation_watchdog_heartbeat();
    }
    desync_logged = 0;
    // The early returns skip this, so an end time is recorded only for admitted ticks.
    if (timing)
        netplay_timing_admit_ended(t0, counter_now());
}

int netplay_sdl_start_held(int host)
{
    // The index goes straight into host_players(), so anything but 0 and 1 is answered as not
    // held.
    if (host != 0 && host != 1)
        return 0;
    const PlayerInput& p = host_players()[host];
    if (p.mode == kPlayerGamepad)
        return p.gamepad != nullptr && platform::sdl_gamepad_start_held(p.gamepad) ? 1 : 0;
    if (p.mode == kPlayerKeyboard) {
        // The key bindings number players from 1, so host 0 asks for player 1.
        const int word = psx_keybinds_pad_word(platform::sdl_keyboard_state(), host + 1);
        return pad_start_pressed(word);
    }
    return 0;
}
