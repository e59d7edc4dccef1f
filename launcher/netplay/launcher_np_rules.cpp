/*
 * Pure rules for the netplay screens: each function works from its arguments and constant tables
 * and keeps no state between calls. The automatic values take two steps, since np_auto_input_delay
 * turns a latency into a delay and np_auto_input_prediction turns a delay into a prediction
 * window. Both results already lie inside the ranges that the two clamp functions enforce. Null
 * text is accepted as input: it is no valid port, no usable address, and an error without a code.
 */
#include "launcher/netplay/launcher_np_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr int32_t kPortMax = 65535;
constexpr int32_t kMaxSeats = 8;
constexpr int32_t kTwoSeats = 2;

// Delay-sync: one frame of delay per 33 ms of latency (a 60 Hz frame, rounded) and a jitter pad.
constexpr int32_t kSyncFrameMs = 33;
constexpr int32_t kSyncPad = 3;
constexpr int32_t kSyncUnknown = 4;

// Rollback: the delay for each latency band (below the bound in ms).
struct DelayBand {
    int32_t below_ms;
    int32_t delay;
};
// Must stay sorted by rising bound, because band_delay takes the first band whose bound lies above
// the latency. Bounds are exclusive: 49 ms gives 3, 50 ms gives 4, and 260 ms or more falls
// through to kRollbackTop.
constexpr DelayBand kRollbackBands[] = {{50, 3}, {80, 4}, {120, 6}, {160, 7}, {200, 8}, {260, 9}};
constexpr int32_t kRollbackTop = 10;
// A forced relay path is slower than the lobby measured: the latency counts as at least 80 ms and
// the relay adds 40 more.
constexpr int32_t kTurnFloorMs = 80;
constexpr int32_t kTurnExtraMs = 40;
constexpr int32_t kPredictionLead = 4;

struct ErrorText {
    const char* code;
    const char* text;
};
// Searched from top to bottom by exact code.
constexpr ErrorText kLobbyErrors[] = {
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy keel-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
};

// Starting at a later band sets a floor on the result: from band 3 on, nothing below 7 can come
// back.
int32_t band_delay(int32_t ms, int32_t first_band)
{
    for (int32_t i = first_band; i < int32_t(std::size(kRollbackBands)); ++i)
        if (ms < kRollbackBands[i].below_ms)
            return kRollbackBands[i].delay;
    return kRollbackTop;
}

}  // namespace

bool np_port_text_valid(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return false;
    int32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        // The range test follows each digit, so value is at most 65535 before the next
        // multiplication and a long digit string cannot overflow it. Leading zeros pass: "0080"
        // counts as 80.
        value = value * 10 + (*c - '0');
        if (value > kPortMax)
            return false;
    }
    // "0" gets through the loop and is refused here.
    return value >= 1;
}

bool np_host_ip_usable(const char* ip)
{
    return ip != nullptr && ip[0] != '\0' && std::strcmp(ip, "Unavailable") != 0 &&
           std::strcmp(ip, "Detecting...") != 0;
}

// Zero and negative maximums also give 2; 4 stays 4, and 12 becomes 8.
int32_t np_seat_fallback(int32_t max_players) { return max_players <= 1 ? kTwoSeats : std::min(max_players, kMaxSeats); }

int32_t np_clamp_input_delay(int32_t frames) { return std::clamp(frames, kNpDelayMin, kNpDelayMax); }

int32_t np_clamp_input_prediction(int32_t frames) { return std::clamp(frames, kNpPredictionMin, kNpPredictionMax); }

int32_t np_auto_input_delay(int32_t latency_ms, bool rollback, bool forced_turn)
{
    if (!rollback) {
        if (latency_ms <= 0)
            return kSyncUnknown;
        // Adding 32 before dividing rounds up to whole frames: 33 ms gives 1 + 3 = 4, 34 ms gives
        // 2 + 3 = 5.
        return std::min((latency_ms + kSyncFrameMs - 1) / kSyncFrameMs + kSyncPad, kNpDelayMax);
    }
    // An unknown latency (0 or less) lands in the first band here and gives 3.
    if (!forced_turn)
        return band_delay(latency_ms, 0);
    // Past the floor the relayed latency is at least 120 ms, so the bands start at 160 (delay 7).
    constexpr int32_t kFirstRelayBand = 3;
    // Unknown or 20 ms counts as 80 + 40 = 120 and gives 7; 130 ms becomes 170 and gives 8.
    return band_delay(std::max(latency_ms, kTurnFloorMs) + kTurnExtraMs, kFirstRelayBand);
}

int32_t np_auto_input_prediction(int32_t delay)
{
    // A delay of 3 gives 7; from a delay of 12 upwards the result stays at 16.
    return std::min(std::max(delay, kNpPredictionMin) + kPredictionLead, kNpPredictionMax);
}

void np_lobby_error_text(const char* code, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    // A null code matches no entry and ends in the fallback text with nothing after the colon.
    for (const ErrorText& e : kLobbyErrors)
        if (code != nullptr && std::strcmp(code, e.code) == 0) {
            // snprintf cuts a text that is too long for the buffer and still terminates it.
            std::snprintf(out, size, "%s", e.text);
            return;
        }
    std::snprintf(out, size, "Lobby error: %s", code != nullptr ? code : "");
}
