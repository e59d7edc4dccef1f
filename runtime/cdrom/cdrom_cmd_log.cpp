// The drive's command log for netplay bisects: while the netplay bisect window is open every command
// executed, queued or completed is one line on standard error, and with PSX_RB_CD_BISECT on every
// read start is one more, so two peers' runs can be compared line by line. Nothing here changes
// what the drive does.
#include <algorithm>
#include <cstdio>

#include "platform/env_switch.h"
#include "runtime/cdrom/cdrom_cmd_log.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/session_hooks.h"

namespace {

// A byte list stops once its text passes this length.
constexpr size_t kByteListLimit = 48;
constexpr size_t kByteListText = 64;

platform::EnvSwitch s_read_start_switch("PSX_RB_CD_BISECT");

// Up to 16 bytes as two-digit hex joined by commas; "-" for none.
void byte_list(const uint8_t* bytes, int32_t count, char (&out)[kByteListText])
{
    const int32_t n = std::clamp(count, 0, kFifoSize);
    if (bytes == nullptr || n == 0) {
        std::snprintf(out, sizeof out, "-");
        return;
    }
    size_t len = 0;
    out[0] = '\0';
    for (int32_t i = 0; i < n && len <= kByteListLimit; ++i)
        len += size_t(std::snprintf(out + len, sizeof out - len, i == 0 ? "%02x" : ",%02x", bytes[i]));
}

int32_t pending_remaining()
{
    const CdromPending& p = g_cd.pending;
    const uint64_t now = cd_now();
    return p.active != 0 && p.due > now ? int32_t(std::min<uint64_t>(p.due - now, kCdMaxCyclesToIrq)) : 0;
}

int32_t present_remaining()
{
    const uint64_t now = cd_now();
    const uint64_t due = g_cd.irq_present_due;
    return due > now ? int32_t(std::min<uint64_t>(due - now, kCdMaxCyclesToIrq)) : 0;
}

}  // namespace

void cd_log_command(const char* event, uint8_t cmd, const uint8_t* params, int32_t count, int32_t tracks,
                    int32_t td_lba)
{
    if (psx_session_cd_bisect_active() == 0)
        return;
    const CdromRegs& c = g_cd;
    const CdromReadState& r = g_cd_read;
    char param_text[kByteListText];
    char response_text[kByteListText];
    byte_list(params, count, param_text);
    byte_list(c.response_fifo, c.response_count, response_text);
    std::fprintf(stderr,
                 "corvane: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 event, psx_session_sim_tick(), (unsigned long long)cd_now(), interrupts_get_cycles_since_vblank(),
                 cmd, int(std::clamp(count, 0, kFifoSize)), param_text, c.stat_reg, int(c.response_count),
                 response_text, c.irq_flag, c.mode_reg, int(r.reading), int(c.pending.active), int(pending_remaining()),
                 c.pending.cmd, int(c.seek_min), int(c.seek_sec), int(c.seek_sect), int(cd_read_position_lba()),
                 int(r.read_min), int(r.read_sec), int(r.read_sect), int(tracks), int(td_lba),
                 psx_session_is_resimulating());
}

void cd_log_read_start()
{
    if (!s_read_start_switch.on_nonempty())
        return;
    const CdromRegs& c = g_cd;
    const CdromReadState& r = g_cd_read;
    std::fprintf(stderr,
                 "corvane: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 (unsigned long long)cd_now(), interrupts_get_cycles_since_vblank(), int(r.read_delay), c.mode_reg,
                 int(g_disc_speed_divisor), r.read_cmd, int(cd_read_position_lba()), int(c.seek_min),
                 int(c.seek_sec), int(c.seek_sect), c.irq_flag, int(present_remaining()));
    std::fflush(stderr);
}
