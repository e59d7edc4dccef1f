// The netplay request of a run: filled with defaults, then from the environment, then from the
// shell's command line and the launcher, and handed to the session when it starts.
#pragma once

#include <cstdint>

#include "config/netplay_disc_expect.h"

inline constexpr int kNetAddressChars = 64;  // 63 characters and the terminator
inline constexpr int32_t kNetMaxDelayFrames = 20;  // the longest input delay a match takes

struct PsxNetplayConfig {
    int32_t enabled;
    int32_t slot;           // local seat: the session seat is 1 when slot > 0, else 0
    int32_t slots;          // seat count asked for
    int32_t players;        // player count of the match from the launch data
    int32_t occupied_mask;  // 0: all seats
    int32_t input_player;   // host controller that drives the local seat
    int32_t delay;          // input delay in frames
    int32_t prediction;     // rollback prediction window in frames
    int32_t force_input_relay;
    int32_t force_turn;
    int32_t transport;  // 0 default, 1 ICE, 2 LAN
    int32_t mode;       // 0 delay-sync, 1 rollback
    uint32_t session_id;
    char bind[kNetAddressChars];
    char peer[kNetAddressChars];
};

inline constexpr int32_t kNetTransportIce = 1;
inline constexpr int32_t kNetTransportLan = 2;
inline constexpr int32_t kNetModeDelaySync = 0;
inline constexpr int32_t kNetModeRollback = 1;

// What netplay requires of the disc image, set by the shell from game.toml.
const CorvaneV4::NetplayDiscExpect& psx_netplay_disc_expect();
void psx_netplay_set_disc_expect(const CorvaneV4::NetplayDiscExpect& expect);

// The whole record's defaults; a null pointer is ignored.
void psx_netplay_config_defaults(PsxNetplayConfig* config);
// Overlays the PSX_NETPLAY and PSX_NET_* variables that are set and not empty; null is ignored.
void psx_netplay_apply_env(PsxNetplayConfig* config);
// Reads the variables again (tests change the environment).
void psx_netplay_reload_env();
// Copies at most 63 characters of an address into one of the record's address fields.
void psx_netplay_copy_address(char (&field)[kNetAddressChars], const char* text);
