// The start's clamps of the requested match: input delay, occupied seats and prediction window.
#pragma once

#include <cstdint>

// 0..20; in rollback mode 1 to 4 become 5 (with a line), 0 stays 0.
uint32_t np_clamp_delay(int32_t delay, bool rollback);
// 0: both seats; otherwise the local seat's bit added and cut to two seats (a sparse mask is reported).
uint32_t np_session_occupied_mask(int32_t mask, int seat);
// 2..16.
uint32_t np_clamp_prediction(int32_t prediction);
