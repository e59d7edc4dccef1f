/*
 * Holds the two recorders' hook tables, which start out with functions that have no effect, so
 * they can be called before any bind. Binding copies the whole table, replacing every hook at
 * once.
 */
#include "runtime/core/bus_recorders.h"

namespace {

// No recorder: a read keeps its value, nothing else is noted.
uint32_t pass_read(uint32_t, uint32_t, uint32_t value) { return value; }
void no_write(uint32_t, uint32_t, uint32_t) {}
void no_access(uint32_t, uint32_t) {}
void no_event() {}

}  // namespace

LockstepRecorderHooks g_lockstep_recorder = {pass_read, no_write, no_event};
DataShardRecorderHooks g_data_shard_recorder = {no_access, no_access, no_event, no_event};

void bus_bind_lockstep_recorder(const LockstepRecorderHooks& hooks) { g_lockstep_recorder = hooks; }
void bus_bind_data_shard_recorder(const DataShardRecorderHooks& hooks) { g_data_shard_recorder = hooks; }
