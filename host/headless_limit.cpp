#include "host/headless_limit.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/barrier_limits.h"
#include "host/host_exit.h"
#include "host/host_settings.h"
#include "host/match_end.h"
#include "host/session_end.h"
#include "netplay/psx_netplay.h"
#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "platform/env_switch.h"
#include "platform/log.h"
#include "runtime/core/host_time.h"
#include "runtime/core/memory.h"
#include "runtime/diag/crash_report.h"
#include "runtime/gpu/gpu_render.h"

namespace {

platform::EnvSwitch s_frames_switch("PSX_HEADLESS_FRAMES");
inline constexpr uint64_t kMatchLingerMs = 1000;
inline constexpr uint32_t kPeerQuietMs = 300;
inline constexpr int kLingerWaitMs = 1;
// How long a peer past the limit of a match plays on while its state of the limit's tick, or the
// other peer's, is not confirmed yet. Generous: a loaded machine is slow to trade the last inputs.
inline constexpr uint64_t kMatchPlayOnMs = 30000;
// How long a peer the other left plays on alone: well inside the admission barrier's stall limit,
// so that a replay waiting for the gone peer's answers ends the match rather than failing it.
inline constexpr uint64_t kAlonePlayOnMs = kBarrierAdmitStallMs / 2;

// The limit met, until when a match plays on past it, and until when alone once the other left.
struct LimitState {
    bool reached;
    uint64_t play_on_until;
    uint64_t alone_until;
};
LimitState s_limit;

// The machine as the frame of the match's last tick left it, from the last time play went over
// that tick (a replay plays it again); what the match's end writes and prints. Confirmed once every
// input it grew out of was seen confirmed (the session keeps the played inputs of a few ticks only).
struct LastTick {
    bool valid;
    bool confirmed;
    uint32_t core;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> vram;
};
LastTick s_last;

// A peer at the limit of a match goes on answering for a moment, until the other has stopped too
// (it said goodbye or went quiet): the other, a few ticks behind, may still wait for input that
// this peer sent and the link lost, which the session sends again while it runs.
void answer_the_peer_a_moment()
{
    if (psx_netplay_active() == 0)
        return;
    const uint64_t until = psx_host_mono_ms() + kMatchLingerMs;
    while (psx_host_mono_ms() < until && psx_netplay_peer_disconnected(kPeerQuietMs) == 0) {
        psx_netplay_pump();
        psx_netplay_wait_recv(kLingerWaitMs);
    }
}

void write_dump(const char* file, const char* what, const uint8_t* bytes, size_t size, unsigned long long frames)
{
    std::string error;
    if (platform::write_file_atomic(file, bytes, size, &error))
        platform::log_progress("headless run ended after %llu frames; %s written to %s", frames, what, file);
    else
        platform::log_warning("headless run ended after %llu frames; %s not written: %s", frames, what, error.c_str());
}

// The renderer's VRAM, pixel by pixel as little-endian halfwords, rows from the top.
void vram_bytes(std::vector<uint8_t>* bytes)
{
    std::vector<uint16_t> pixels(size_t(kVramDumpWidth) * kVramDumpHeight);
    gr_vram_transfer_out(0, 0, kVramDumpWidth, kVramDumpHeight, pixels.data());
    bytes->resize(pixels.size() * 2);
    for (size_t i = 0; i < pixels.size(); ++i)
        platform::le_put_u16(bytes->data() + 2 * i, pixels[i]);
}

void take_machine(LastTick* t)
{
    t->ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + kPsxRamSize);
    vram_bytes(&t->vram);
}

// The other peer's tick, seen through the inputs it sent ahead of it by the input delay.
bool peer_reached(int64_t limit)
{
    const int64_t peer = int64_t(psx_netplay_sim_tick()) + psx_netplay_remote_lead() - psx_netplay_input_delay();
    return peer >= limit;
}

int64_t limit_frames() { return host_settings().headless != 0 ? s_frames_switch.number(0) : 0; }

// What this peer knows of the limit's tick for the rule of the match's end. In rollback mode each
// peer commits the digest of a frame only once the inputs it played are confirmed; the other
// peer's acknowledgement of this one's inputs tells that it holds them all.
MatchEndView match_view(uint32_t limit, bool peer_gone, uint64_t now)
{
    if (peer_gone && s_limit.alone_until == 0)
        s_limit.alone_until = now + kAlonePlayOnMs;
    if (s_last.valid && !s_last.confirmed)
        s_last.confirmed = psx_netplay_inputs_confirmed_through(limit) != 0;
    const bool rollback = psx_netplay_rollback_mode() != 0;
    MatchEndView v{};
    v.rollback = rollback;
    v.last_confirmed = s_last.confirmed;
    v.peer_digests_agree = rollback && psx_netplay_hash_confirm_through(limit) != 0;
    v.peer_holds_inputs = rollback && psx_netplay_peer_holds_inputs_through(limit) != 0;
    v.peer_reached = !rollback && peer_reached(limit);
    v.replay_under_way = psx_netplay_replay_under_way() != 0;
    v.last_played = s_last.valid;
    v.peer_gone = peer_gone;
    v.out_of_time = now >= s_limit.play_on_until || (peer_gone && now >= s_limit.alone_until);
    return v;
}

void end_run(unsigned long long frames)
{
    write_dump(kHeadlessRamFile, "guest RAM", memory_get_ram_ptr(), kPsxRamSize, frames);
    std::vector<uint8_t> vram;
    vram_bytes(&vram);
    write_dump(kHeadlessVramFile, "VRAM", vram.data(), vram.size(), frames);
    psx_crash_trace_set_exit_origin("frame limit");
    host_shutdown_and_exit(0);
}

}  // namespace

bool headless_frame_limit_tick(uint64_t frames)
{
    const int64_t limit = limit_frames();
    if (limit <= 0 || frames < uint64_t(limit))
        return false;
    if (psx_netplay_active() == 0) {
        end_run(frames);
        return true;
    }
    // A match ends once the frame of its last tick has played with every input up to it confirmed,
    // on both peers: a tick played on a missed guess is replayed, and the other peer may still need
    // this one's inputs and frames for that. Until then it plays on, for a while at most.
    const uint64_t now = psx_host_mono_ms();
    if (!s_limit.reached) {
        s_limit.reached = true;
        s_limit.play_on_until = now + kMatchPlayOnMs;
    }
    if (!match_end_due(match_view(uint32_t(limit), psx_netplay_peer_disconnected(0) != 0, now)))
        return false;
    headless_frame_limit_end();
    return true;
}

void headless_frame_limit_note_frame()
{
    const int64_t limit = limit_frames();
    uint32_t tick = 0;
    if (limit <= 0 || psx_netplay_finishing_tick(&tick) == 0 || tick > uint64_t(limit))
        return;
    // Play over an earlier tick leads to the last one again.
    s_last.valid = tick == uint64_t(limit);
    s_last.confirmed = false;
    if (!s_last.valid)
        return;
    s_last.core = psx_netplay_core_digest_now();
    take_machine(&s_last);
}

bool headless_frame_limit_reached() { return host_settings().headless != 0 && s_limit.reached; }

bool headless_frame_limit_plays_on_alone()
{
    if (!headless_frame_limit_reached() || psx_netplay_active() == 0)
        return false;
    return !match_end_due(match_view(uint32_t(limit_frames()), true, psx_host_mono_ms()));
}

void headless_frame_limit_end()
{
    const auto limit = static_cast<unsigned long long>(limit_frames());
    const bool confirmed = s_last.valid && (s_last.confirmed || psx_netplay_inputs_confirmed_through(uint32_t(limit)));
    if (!s_last.valid) {
        // The last tick's frame is not at hand (the other peer left while play went over earlier
        // ticks again): the machine as it stands is what there is.
        s_last.core = psx_netplay_core_digest_now();
        take_machine(&s_last);
        platform::log_warning("netplay match ended before the frame of tick %llu played again; the dumps hold tick %u",
                              limit, psx_netplay_sim_tick());
    }
    platform::log_progress("netplay match ended at tick %llu core=%08x (%s)", limit, s_last.core,
                           confirmed ? "every input through it confirmed" : "not every input through it confirmed");
    write_dump(kHeadlessRamFile, "guest RAM", s_last.ram.data(), s_last.ram.size(), limit);
    write_dump(kHeadlessVramFile, "VRAM", s_last.vram.data(), s_last.vram.size(), limit);
    answer_the_peer_a_moment();
    // The rematch counts its own ticks.
    s_limit = LimitState{};
    s_last.valid = s_last.confirmed = false;
    // A match the lobby started goes back to the lobby at its limit, as the player's Escape does;
    // the launcher then offers the rematch. The return may unwind this frame, so nothing above
    // holds an object with a destructor by now.
    if (host_settings().netplay_from_lobby != 0 && psx_netplay_active() != 0) {
        netplay_soft_exit("headless_frame_limit");
        return;
    }
    psx_crash_trace_set_exit_origin("frame limit");
    host_shutdown_and_exit(0);
}
