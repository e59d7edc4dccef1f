// The launcher's netplay record as this application fills it: the per-frame service and the match
// options' getters and setters.
#pragma once

#include <cstdint>

#include "launcher/keel_launcher_records.h"

// The record: slots 1 to 45 filled, 46 to 66 null.
const KeelLauncherCNetplayCallbacks* yx_np_netplay_record();

// Set by the application: digital pads forced for this game (multitap analog then stays off), and
// the game's player count (the seats an online lobby offers).
void yx_np_set_digital_pads_rule(int (*forced)());
void yx_np_set_game_players(int32_t players);

void yx_np_pump();
int32_t yx_np_input_delay_get();
int32_t yx_np_input_delay_set(int32_t v);
int32_t yx_np_input_prediction_get();
int32_t yx_np_input_prediction_set(int32_t v);
int32_t yx_np_rollback_get();
int32_t yx_np_rollback_set(int32_t v);
int32_t yx_np_force_turn_get();
int32_t yx_np_force_turn_set(int32_t v);
int32_t yx_np_force_input_relay_get();
int32_t yx_np_force_input_relay_set(int32_t v);
int32_t yx_np_multitap_analog_get();
int32_t yx_np_multitap_analog_set(int32_t v);
