/*
 * Defines the watch words, gate, logs and call ring; all start at zero except the freeze's nth, 1.
 */
#include "runtime/interp/interp_watch.h"

InterpRaLoadWatch g_interp_ra_load_watch{};
InterpS3SmearWatch g_interp_s3_smear_watch{};
InterpInsnFreeze g_interp_insn_freeze{0, 1, 0, 0, 0, 0, 0, 0, {}};
InterpInsnGate g_interp_insn_gate{};
InterpLogs g_interp_logs{};

uint32_t g_callret_lo = 0, g_callret_hi = 0;
uint64_t g_callret_seq = 0;
CallretRecord g_callret_ring[kCallretRingSize];
