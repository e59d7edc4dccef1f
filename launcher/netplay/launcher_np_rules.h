// The rules of the netplay screens that need no window: port texts, the seat fallback, the
// automatic input delay and prediction a host picks at Play, the clamps of the manual values, and
// the texts of the lobby's error codes.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kNpDelayMin = 2;
inline constexpr int32_t kNpDelayMax = 20;
inline constexpr int32_t kNpPredictionMin = 2;
inline constexpr int32_t kNpPredictionMax = 16;

// True when every character is a decimal digit and the number is 1..65535 (no overflow past it).
bool np_port_text_valid(const char* text);
// True for an advertised address a lobby can be created with (not empty, "Unavailable" or "Detecting...").
bool np_host_ip_usable(const char* ip);
// The seat count when a lobby reports none: 2 for a one-player game, else the game's maximum up to 8.
int32_t np_seat_fallback(int32_t max_players);

int32_t np_clamp_input_delay(int32_t frames);
int32_t np_clamp_input_prediction(int32_t frames);
// The input delay for the highest remote latency (ms, 0 or less: unknown) of a match: with rollback
// it grows in steps with the latency (a forced relay path adds to it and never gives less than 7);
// delay-sync covers one-way latency at 60 Hz plus a pad of 3 frames.
int32_t np_auto_input_delay(int32_t latency_ms, bool rollback, bool forced_turn);
// The rollback prediction window for a delay: four frames beyond it, at most 16.
int32_t np_auto_input_prediction(int32_t delay);

// The status text for a lobby error code; an unknown code reads "Lobby error: <code>".
void np_lobby_error_text(const char* code, char* out, size_t size);
