#include "runtime/interp/interp_watch.h"

InterpRaLoadWatch g_interp_ra_load_watch{};
InterpS3SmearWatch g_interp_s3_smear_watch{};
InterpInsnFreeze g_interp_insn_freeze{0, 1, 0, 0, 0, 0, 0, 0, {}};
InterpInsnGate g_interp_insn_gate{};
InterpLogs g_interp_logs{};
