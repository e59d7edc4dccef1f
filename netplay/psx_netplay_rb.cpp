// The divergence handling's requests to the rollback host. Episodes (sealing, loading, replaying
// and committing) are not part of this build: the host never begins one, so a persisting
// divergence is reported and left to the players.
#include "netplay/psx_netplay_internal.h"

int psx_netplay_rb_abort_resim_core_mismatch(uint32_t /*tick*/, uint32_t /*local*/, uint32_t /*peer*/) { return 0; }

int psx_netplay_rb_begin_rewind(uint32_t /*tick*/, int /*seat*/) { return 0; }
