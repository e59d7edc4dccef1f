#include "host/headless_limit.h"

#include <string>
#include <vector>

#include "host/host_exit.h"
#include "host/host_settings.h"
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
// How long a peer at the limit of a match plays on while the other has not reached it.
inline constexpr uint64_t kMatchPlayOnMs = 10000;

// The limit met, and until when a match plays on past it.
struct LimitState {
    bool reached;
    uint64_t play_on_until;
};
LimitState s_limit;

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
std::vector<uint8_t> vram_bytes()
{
    std::vector<uint16_t> pixels(size_t(kVramDumpWidth) * kVramDumpHeight);
    gr_vram_transfer_out(0, 0, kVramDumpWidth, kVramDumpHeight, pixels.data());
    std::vector<uint8_t> bytes(pixels.size() * 2);
    for (size_t i = 0; i < pixels.size(); ++i)
        platform::le_put_u16(bytes.data() + 2 * i, pixels[i]);
    return bytes;
}

// The other peer's tick, seen through the inputs it sent ahead of it by the input delay.
bool peer_reached(int64_t limit)
{
    const int64_t peer = int64_t(psx_netplay_sim_tick()) + psx_netplay_remote_lead() - psx_netplay_input_delay();
    return peer >= limit;
}

}  // namespace

bool headless_frame_limit_tick(uint64_t frames)
{
    if (host_settings().headless == 0)
        return false;
    const int64_t limit = s_frames_switch.number(0);
    if (limit <= 0 || frames < uint64_t(limit))
        return false;
    // A match goes on until the other peer has reached the limit too: it may still need this one's
    // frames, for an episode that rolls back its last ticks. A rollback match also plays on until
    // the peer has confirmed the digests this side printed last: a tick played on a missed guess
    // is still to be replayed.
    const uint64_t now = psx_host_mono_ms();
    if (!s_limit.reached) {
        s_limit.reached = true;
        s_limit.play_on_until = now + kMatchPlayOnMs;
    }
    const bool settled =
        peer_reached(limit) && (psx_netplay_rollback_mode() == 0 || psx_netplay_full_digests_confirmed() != 0);
    if (psx_netplay_active() != 0 && !settled && psx_netplay_peer_disconnected(0) == 0 &&
        now < s_limit.play_on_until)
        return false;
    headless_frame_limit_end(frames);
    return true;
}

bool headless_frame_limit_reached() { return host_settings().headless != 0 && s_limit.reached; }

void headless_frame_limit_end(uint64_t frames)
{
    const unsigned long long n = frames;
    write_dump(kHeadlessRamFile, "guest RAM", memory_get_ram_ptr(), kPsxRamSize, n);
    const std::vector<uint8_t> vram = vram_bytes();
    write_dump(kHeadlessVramFile, "VRAM", vram.data(), vram.size(), n);
    answer_the_peer_a_moment();
    // A match the lobby started goes back to the lobby at its limit, as the player's Escape does;
    // the launcher then offers the rematch. The return may unwind this frame, so nothing above
    // holds an object with a destructor by now.
    if (host_settings().netplay_from_lobby != 0 && psx_netplay_active() != 0) {
        s_limit = LimitState{};  // the rematch counts its own ticks
        netplay_soft_exit("headless_frame_limit");
        return;
    }
    psx_crash_trace_set_exit_origin("frame limit");
    host_shutdown_and_exit(0);
}
