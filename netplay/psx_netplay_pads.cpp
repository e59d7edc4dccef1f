// The local pad staged per tick and handed to the session, and every seat's published input
// written into the serial port, the same on both peers at the same tick.
#include <cstdio>
#include <cstring>

#include "netplay/psx_netplay_internal.h"
#include "platform/env_switch.h"

namespace {

// Carries the local controller into the session and the agreed input back out to the serial port.
// psx_netplay_stage_local keeps the newest capture as the live pad and latches the first one of
// each tick as the staged pad, which np_host_sample_local packs into a frame. Input comes back as
// session frames through np_host_publish or as history rows through np_publish_hist_sio; both
// prepare the ports first and write through apply_pad_slot. After a snapshot load,
// psx_netplay_on_rb_snap_loaded merges the local sample into the restored port.
platform::EnvSwitch s_pad_log{"PSX_RB_PAD_LOG"};
platform::EnvSwitch s_start_consumer{"PSX_START_CONSUMER"};
platform::EnvSwitch s_bisect_spin{"PSX_START_BISECT_SPIN"};
platform::EnvSwitch s_bisect_no_gc{"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT"};
platform::EnvSwitch s_bisect_no_tiphold{"PSX_START_BISECT_NO_TIPHOLD_CAPTURE"};

bool s_spin_announced, s_no_gc_announced, s_no_tiphold_announced, s_log_announced, s_consumer_announced;

// The pad traces' last seen words: per kind of observation and seat; -1 none yet.
enum PadEdgeKind { kEdgeLocal, kEdgeSio, kEdgeKinds };
// Wider than the 16-bit pad word, so -1 can't be mistaken for any button state.
int32_t s_edge_prev[kEdgeKinds][kNpPlayers] = {{-1, -1}, {-1, -1}};
struct StartSeen {
    int32_t tick;  // -1 none
    int32_t start;
};
StartSeen s_start_seen[kNpPlayers] = {{-1, 0}, {-1, 0}};
uint32_t s_consumer_count;
uint32_t s_offline_frames;

bool pad_log_on()
{
    return np_dev_switch(s_pad_log, s_log_announced,
                         "corvane: rb pad-log ON (PSX_RB_PAD_LOG=1 — local edges + SIO apply; Start = bit3 → buttons=fff7)\n");
}

// One line for every change of a watched pad word, with the Start edges marked.
void pad_edge(PadEdgeKind kind, int seat, uint16_t buttons)
{
    static const char* const kNames[kEdgeKinds] = {"local", "sio"};
    if (!pad_log_on())
        return;
    int32_t& prev = s_edge_prev[kind][seat];
    // A first observation is compared with the released word, so a button already down is logged
    // as a press, while an idle pad logs nothing.
    const uint16_t before = prev < 0 ? kNpButtonsReleased : uint16_t(prev);
    prev = buttons;
    if (before == buttons)
        return;
    // Pressed bits are 0, so a press is a bit going from 1 to 0. From ffff to fff7, press is 0008
    // and release is 0; going back, press is 0 and release is 0008.
    const uint16_t press = uint16_t(before & ~buttons);
    const uint16_t release = uint16_t(~before & buttons);
    std::fprintf(stderr, "corvane: rb pad-edge %s slot=%d sim=%u buttons=%04x→%04x press=%04x release=%04x%s%s\n",
                 kNames[kind], seat, psx_netplay_sim_tick(), before, buttons, press, release,
                 (press & kNpStartBit) ? " START↓" : "", (release & kNpStartBit) ? " START↑" : "");
}

// Writes one seat's pad into the serial port.
void apply_pad_slot(int seat, const PsxNetPad& pad)
{
    // Normalising works in place, so it is done on a copy and the caller's pad stays as it was.
    PsxNetPad p = pad;
    psx_netplay_normalize_pad(&p);
    g_np_machine->apply_pad(seat, &p);
    pad_edge(kEdgeSio, seat, p.buttons);
    np_pad_trace_sio(seat, psx_netplay_sim_tick(), p.buttons);
    if (psx_start_consumer_enabled())
        psx_start_consumer_note(seat, psx_netplay_sim_tick(), p.buttons);
}

}  // namespace

void np_prepare_pads() { g_np_machine->prepare_pads(); }

// Forgets the last seen words only; the running line counters and the announced flags carry on.
void np_pad_trace_reset()
{
    for (auto& kind : s_edge_prev)
        for (int32_t& prev : kind)
            prev = -1;
    for (StartSeen& seen : s_start_seen)
        seen = StartSeen{-1, 0};
    np_pad_trace_forget();
}

void psx_netplay_stage_local(const PsxNetPad* pad)
{
    // Without a pad both copies become invalid, and np_host_sample_local then sends the neutral
    // pad.
    if (!pad) {
        g_np.staged_valid = 0;
        g_np.live_valid = 0;
        return;
    }
    g_np.live_pad = *pad;
    psx_netplay_normalize_pad(&g_np.live_pad);
    g_np.live_valid = 1;
    pad_edge(kEdgeLocal, g_np.local_slot, g_np.live_pad.buttons);
    // Until the session runs, each capture simply replaces the staged pad and no tick is latched.
    if (!psx_netplay_is_running()) {
        g_np.staged_pad = g_np.live_pad;
        g_np.staged_valid = 1;
        return;
    }
    const uint32_t tick = knet_session_sim_tick(g_np.session);
    // The first capture of a tick is what the peer receives; later ones reach the live pad only.
    const bool latched = g_np.staged_tick_valid && g_np.staged_tick == tick;
    // Traced before the early return, so a later capture of the same tick still shows in the log.
    np_pad_trace_stage(tick, g_np.live_pad.buttons, latched ? g_np.staged_pad.buttons : g_np.live_pad.buttons, latched);
    if (latched)
        return;
    g_np.staged_pad = g_np.live_pad;
    g_np.staged_valid = 1;
    g_np.staged_tick = tick;
    g_np.staged_tick_valid = 1;
}

int psx_netplay_needs_local_sample()
{
    if (!np_session_ready())
        return 0;
    if (!knet_session_is_running(g_np.session))
        return 1;
    // With tick 40 staged and the session at 41 the answer is 1; once a capture is staged for 41
    // it is 0 until the tick advances.
    return !g_np.staged_tick_valid || g_np.staged_tick != knet_session_sim_tick(g_np.session) ? 1 : 0;
}

void psx_netplay_release_pads()
{
    if (g_np_machine)
        g_np_machine->canonicalize_pads();
}

void np_host_sample_local(uint32_t tick, KNetInputFrame* out, void* /*user*/)
{
    std::memset(out, 0, sizeof *out);
    out->tick = tick;
    // The frame is marked valid even when nothing is staged, so a missing controller counts as an
    // idle one.
    np_build_payload(g_np.staged_valid ? &g_np.staged_pad : &kNpNeutralPad, out->payload);
    out->length = kNpPayloadBytes;
    out->valid = 1;
}

void np_host_publish(uint32_t /*tick*/, const KNetInputFrame* frames, uint8_t count, void* /*user*/)
{
    if (!frames || count == 0 || !g_np_machine)
        return;
    np_prepare_pads();
    const int seats = count < g_np.player_count ? count : g_np.player_count;
    for (int s = 0; s < seats && s < kNpPlayers; ++s) {
        PsxNetPad pad = kNpNeutralPad;
        // A frame that doesn't convert plays as neutral, so the seat doesn't keep buttons from an
        // earlier tick.
        if (!np_frame_to_pad(&frames[s], &pad))
            pad = kNpNeutralPad;
        apply_pad_slot(s, pad);
    }
}

void np_publish_hist_sio(uint32_t tick)
{
    np_prepare_pads();
    // The mask picks the ring entry, so ticks a ring length apart share one. Clearing it first
    // keeps an older tick's rows from passing as this one's.
    NpPlayedRows& played = g_np_files.played[tick & (kNpDigestRing - 1)];
    played = NpPlayedRows{};
    played.tick = tick;
    played.valid = 1;
    for (int s = 0; s < g_np.player_count && s < kNpPlayers; ++s) {
        QvoInputRow row;
        // A seat without a row for this tick is left alone: its port isn't written and its played
        // row stays empty.
        if (!qvo_ih_get(&g_np.history, s, tick, &row))
            continue;
        PsxNetPad pad;
        netplay_ih_frame_to_pad(&row, &pad);
        apply_pad_slot(s, pad);
        np_note_played_pad(s, tick, &pad);
    }
}

void np_note_played_pad(int seat, uint32_t tick, const PsxNetPad* pad)
{
    NpPlayedRows& played = g_np_files.played[tick & (kNpDigestRing - 1)];
    // Only an entry that np_publish_hist_sio opened for this very tick is written, so a late note
    // can't land in another tick's rows.
    if (!played.valid || played.tick != tick || seat < 0 || seat >= kNpPlayers)
        return;
    netplay_ih_pad_to_frame(pad, tick, 0, &played.rows[seat]);
}

int psx_netplay_on_rb_snap_loaded()
{
    if (!np_session_ready() || g_np.local_slot < 0 || g_np.local_slot > 1)
        return 0;
    const int seat = g_np.local_slot;
    // The loaded state holds the ports of an earlier tick: the traces go on from what they hold now.
    for (int s = 0; s < g_np.player_count && s < kNpPlayers; ++s)
        s_edge_prev[kEdgeSio][s] = g_np_machine->pad_buttons(s);
    const uint16_t port = g_np_machine->pad_buttons(seat);
    np_pad_trace_seed(port);
    uint16_t sample = port;
    // The staged pad comes first, then the live one; with neither, the port merges with itself and
    // doesn't change.
    if (g_np.staged_valid)
        sample = g_np.staged_pad.buttons;
    else if (g_np.live_valid)
        sample = g_np.live_pad.buttons;
    // Active low: a button counts as held when either word shows it pressed.
    const uint16_t merged = uint16_t(sample & port);
    // A sample of fff7 and a port of ffef merge to ffe7, holding both buttons; a released sample
    // changes nothing.
    if (merged != port)
        g_np_machine->set_pad_buttons(seat, merged);
    if (pad_log_on() || np_pad_trace_on())
        std::fprintf(stderr,
                     "corvane: rb snap-load pad continuity slot=%d sdl=%04x sample=%04x seed=%04x sio=%04x merged=%04x\n",
                     seat, g_np.live_valid ? g_np.live_pad.buttons : kNpButtonsReleased, sample, port,
                     g_np_machine->pad_buttons(seat), merged);
    return 1;
}

int psx_start_consumer_enabled()
{
    return np_dev_switch(s_start_consumer, s_consumer_announced,
                         "corvane: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO apply; hold Start "
                         "offline + online; compare game-visible timelines)\n");
}

uint32_t psx_start_consumer_offline_frame() { return ++s_offline_frames; }

void psx_start_consumer_note(int seat, uint32_t tick, uint16_t buttons)
{
    if (seat < 0 || seat >= kNpPlayers)
        return;
    const int32_t start = (buttons & kNpStartBit) ? 0 : 1;
    StartSeen& seen = s_start_seen[seat];
    // Applying the same Start state again within a tick prints nothing, but a changed state in
    // that tick does.
    if (seen.tick == int32_t(tick) && seen.start == start)
        return;
    // Start up at tick 10 and down at 11 gives a down edge at 11; still down at 12 gives a dash,
    // as does a seat's first note.
    const char* edge = seen.tick < 0 || seen.start == start ? "-" : start ? "↓" : "↑";
    seen = StartSeen{int32_t(tick), start};
    std::fprintf(stderr, "corvane: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u resim=%d\n",
                 ++s_consumer_count, np_trace_mode(), tick, seat, start, edge, buttons, uint32_t(np_now_ms()),
                 psx_netplay_is_resimulating());
}

// With no announcement text nothing is printed and s_spin_announced stays false.
int psx_start_bisect_spin_log() { return np_dev_switch(s_bisect_spin, s_spin_announced, nullptr); }
int psx_start_bisect_no_gc_update_in_admit()
{
    return np_dev_switch(s_bisect_no_gc, s_no_gc_announced,
                         "corvane: start-bisect NO GameControllerUpdate in admit spin\n");
}
int psx_start_bisect_no_tiphold_capture()
{
    return np_dev_switch(s_bisect_no_tiphold, s_no_tiphold_announced,
                         "corvane: start-bisect NO TipHold capture refresh\n");
}
