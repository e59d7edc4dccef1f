// The start of a netplay session from the play path: the disc must be one both peers can trust,
// the bind address must be given, the input player is settled and the session gets its two seats,
// then it starts and says how it runs. Every refusal prints its reason and ends the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "netplay/psx_netplay_config.h"

// The seats of every session, whatever was asked for, so both peers agree on the layout.
inline constexpr int32_t kNetplaySessionSlots = 2;

struct NetplayStartPlan {
    std::filesystem::path disc_path;  // empty: no disc this session
    std::string expected_serial;
    uint32_t expected_crc = 0;
    bool has_expected_crc = false;
    int32_t player_modes[2] = {0, 0};  // host players' device modes (0: no device)
};

// An input player other than 0 or 1 becomes the first host player with a device, else 0.
int32_t netplay_input_player(int32_t requested, const int32_t player_modes[2]);

// Checks, settles and starts; `start` is the session's start (0 on success). Returns 0, or 1 with
// the refusal on standard error.
int netplay_start_session(PsxNetplayConfig* config, const NetplayStartPlan& plan,
                          int (*start)(const PsxNetplayConfig*));
