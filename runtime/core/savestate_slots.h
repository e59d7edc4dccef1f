// The slots a savestate request is waiting for (-1 none). The savestate requests stage and clear
// them; every interrupt check and dispatch turn reads them inline.
#pragma once

#include <cstdint>

inline int32_t g_savestate_save_pending_slot = -1;
inline int32_t g_savestate_load_pending_slot = -1;

// Non-zero when a save or load request is waiting.
inline int savestate_pending() { return (g_savestate_save_pending_slot >= 0) | (g_savestate_load_pending_slot >= 0); }
