// The runs of header fields that the heartbeat file and the freeze dump share, in the order both
// formats give them.
#include "runtime/core/dispatch.h"
#include "runtime/diag/debug_server.h"
#include "runtime/diag/freeze_internal.h"

#include <cstring>

namespace {

// The size counts the terminator, so a name holds at most 31 characters.
inline constexpr size_t kBackendChars = 32;

char s_backend[kBackendChars] = "psx-runtime";

}  // namespace

const char* freeze_backend() { return s_backend; }

void freeze_set_backend(const char* backend)
{
    // strncpy leaves no terminator when the name has 31 or more characters, so the last byte is
    // set by hand. The pointer must not be null; freeze_heartbeat_start tests that before it calls
    // here.
    std::strncpy(s_backend, backend, kBackendChars - 1);
    s_backend[kBackendChars - 1] = '\0';
}

// Opens the JSON object and leaves it open: the caller adds its own fields and writes the closing
// brace. This run has to come first, because only it writes the opening "{".
void freeze_format_identity(SafeText& t, const FreezeValues& v)
{
    const HeartbeatSample& s = v.s;
    t.str("{\n");
    t.key(2, "backend").ch('"').str(freeze_backend()).str("\",\n");
    t.line_i64(2, "wall_clock_epoch", s.wall);
    t.line_u64(2, "frame_count", s.frame);
    t.line_u64(2, "psx_cycle_count", s.cyc);
    t.line_word(2, "current_func", s.cur_fn);
    t.line_word(2, "last_store_pc", s.store_pc);
    t.line_u64(2, "total_checks", v.total_checks);
    t.line_u64(2, "dispatch_count", v.dispatch_count);
    t.line_i64(2, "in_exception", v.in_exception);
}

void freeze_format_exceptions(SafeText& t, const FreezeValues& v)
{
    t.line_u64(2, "exception_entries", v.exception_entries);
    t.line_u64(2, "exception_reentry_blocks", v.s.exc_re);
}

void freeze_format_port_and_ram(SafeText& t, const FreezeValues& v)
{
    const HeartbeatSample& s = v.s;
    t.line_hex(2, "sio_stat", s.sio_stat, 4);
    t.line_hex(2, "sio_ctrl", s.sio_ctrl, 4);
    t.line_i64(2, "sio_card_active", v.sio_card_active);
    t.line_word(2, "i_stat", s.i_stat);
    t.line_word(2, "i_mask", v.i_mask);
    t.line_i64(2, "mc_max_state", s.mc_max);
    t.line_i64(2, "tx_writes", int64_t(v.tx_writes));
    t.line_u64(2, "dirty_ram_blocks", v.dirty_blocks);
    t.line_u64(2, "dirty_ram_insns", v.dirty_insns);
    t.line_u64(2, "dirty_pump_max_gap_insns", v.dirty_pump_max_gap);
    t.line_u64(2, "dirty_pump_count", v.dirty_pump_count);
}

// Unlike the other runs this one takes no FreezeValues. It reads the counters while the text is
// being built, so they can be slightly newer than the sampled values printed above them in the
// same file.
void freeze_format_server_and_bails(SafeText& t)
{
    // The debug server serves one client per connection and drops none.
    t.line_u64(2, "tcp_send_stall_ms", debug_server_send_stall_ms());
    t.line_u64(2, "tcp_clients_dropped", 0);
    t.line_u64(2, "bail_first", g_psx_bail_first);
    t.line_u64(2, "bail_resolved", g_psx_bail_resolved);
    t.line_u64(2, "bail_flattened", g_psx_bail_flattened);
    t.line_u64(2, "bail_anomaly", g_psx_bail_anomaly);
}
