// The match options the lobby pages edit and a match carries into the netplay session, with the
// ranges they are kept in.
#pragma once

#include <algorithm>
#include <cstdint>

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

inline int yx_clamp_delay(long long v) { return int(std::clamp<long long>(v, kYxMinDelay, kYxMaxDelay)); }
inline int yx_clamp_prediction(long long v)
{
    return int(std::clamp<long long>(v, kYxMinPrediction, kYxMaxPrediction));
}
inline int yx_flag(long long v) { return v != 0 ? 1 : 0; }
