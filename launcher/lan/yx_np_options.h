// The match options the lobby pages edit and a match carries into the netplay session, with the
// ranges they are kept in, and the capability record that carries them to the lobby client.
#pragma once

#include <algorithm>
#include <cstdint>

#include "launcher/keel_launcher_records.h"
#include "netplay/lobby/psx_lobby.h"

inline constexpr int kYxMinDelay = 2, kYxMaxDelay = 20;
inline constexpr int kYxMinPrediction = 2, kYxMaxPrediction = 16;
inline constexpr int kYxDefaultDelay = 2, kYxDefaultPrediction = 4, kYxDefaultRollback = 1;

extern int g_lnch_lobby_input_delay;
extern int g_lnch_lobby_input_prediction;
extern int g_lnch_rollback;
extern int g_lnch_force_turn;
extern int g_lnch_force_input_relay;
extern int g_lnch_multitap_analog;
extern int g_lnch_host_max_slots;
extern int32_t g_lnch_game_players;

inline int yx_clamp_delay(long long v) { return int(std::clamp<long long>(v, kYxMinDelay, kYxMaxDelay)); }
inline int yx_clamp_prediction(long long v)
{
    return int(std::clamp<long long>(v, kYxMinPrediction, kYxMaxPrediction));
}
inline int yx_flag(long long v) { return v != 0 ? 1 : 0; }

// The capability record a match publishes: the settings' picture and load options (the stored
// options without settings) and the match options.
PsxLobbyMatchCaps yx_netplay_caps_from_settings(const KeelLauncherCSettings* settings);
// Publishes the match options in the online lobby's capability record, keeping its other fields.
void yx_np_push_match_caps();
