// PSX_RB_CD_BISECT: on when its value is present and does not begin with 0; "lo-hi" (hi not below
// lo) sets the traced tick range, PSX_RB_CD_BISECT_ARM (1-4095) the span a media resume adds. Read
// once, announced once on standard error. While the window is open every finished tick prints the
// drive, decoder and display state; every resume after a rollback load prints its line.
#include "netplay/rollback/psx_netplay_rb_cd_bisect.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "netplay/psx_netplay.h"
#include "netplay/psx_netplay_machine.h"
#include "netplay/rollback/psx_netplay_rb_host.h"
#include "netplay/state/psx_netplay_bound_machine.h"
#include "netplay/state/psx_netplay_digest.h"
#include "netplay/state/psx_netplay_state.h"
#include "runtime/core/cpu_state.h"
#include "platform/env_switch.h"

namespace {

// These apply when the switch is on without a usable range: a plain "1" traces ticks 150 to 250.
constexpr unsigned kDefaultLo = 150;
constexpr unsigned kDefaultHi = 250;
constexpr unsigned kDefaultArmSpan = 48;
constexpr int64_t kArmSpanMax = 4095;

platform::EnvSwitch s_switch{"PSX_RB_CD_BISECT"}, s_arm_switch{"PSX_RB_CD_BISECT_ARM"};

struct BisectConfig {
    bool on = false;
    unsigned lo = kDefaultLo, hi = kDefaultHi;
    unsigned arm_span = kDefaultArmSpan;  // ticks a media resume keeps the window open
};

// Starts from the defaults and overrides just what parses and passes its check, so a malformed
// setting still leaves a working window.
BisectConfig read_config()
{
    BisectConfig c;
    c.on = s_switch.on_nonempty();
    if (!c.on)
        return c;
    const char* text = s_switch.text().c_str();
    unsigned lo = 0, hi = 0;
    // The dash is searched from the second character on, so a leading minus is not taken for the
    // separator. "300-420" gives 300 and 420, while "300-200" fails hi >= lo and keeps the
    // defaults.
    if (std::strchr(text + 1, '-') != nullptr && std::sscanf(text, "%u-%u", &lo, &hi) == 2 && hi >= lo) {
        c.lo = lo;
        c.hi = hi;
    }
    // A span outside 1 to 4095 is ignored: both 0 and 5000 leave 48.
    const int64_t span = s_arm_switch.number(kDefaultArmSpan);
    if (span >= 1 && span <= kArmSpanMax)
        c.arm_span = unsigned(span);
    std::fprintf(stderr,
                 "corvane: rb CD bisect ON sim=%u..%u +arm=%u after media flush_resume (per-tick crumbs + cd-cmd "
                 "ISSUE/QUEUE/DONE; diff peer lines by cyc, ignore resim=1)\n",
                 c.lo, c.hi, c.arm_span);
    return c;
}

// The static inside the function makes the first call read the switches and print the banner;
// later calls reuse that result, so a later change of the environment has no effect.
const BisectConfig& config()
{
    static const BisectConfig c = read_config();
    return c;
}

bool s_armed = false;
uint32_t s_armed_end = 0;  // the last tick an arm keeps the window open
// Signed and 64 bits wide, so that -1 can mean none while tick 0 and the largest 32-bit tick stay
// distinct from it.
int64_t s_last_traced = -1;  // the tick of the last per-tick line

}  // namespace

// A new arm replaces the earlier one, even one that would have ended later. The start tick is
// logged but not stored, so an armed window has an upper end only.
void psx_netplay_cd_bisect_arm(uint32_t tick, uint32_t span)
{
    const BisectConfig& c = config();
    if (!c.on)
        return;
    const uint32_t ticks = span != 0 ? span : c.arm_span;
    // Tick 1000 with a span of 48 ends at 1048. A sum past the 32-bit range stops at its maximum,
    // because a wrapped, small end tick would close the window at once.
    s_armed_end = tick > UINT32_MAX - ticks ? UINT32_MAX : tick + ticks;
    s_armed = true;
    std::fprintf(stderr, "corvane: rb CD bisect arm sim=%u..%u (media flush_resume)\n", tick, s_armed_end);
}

int psx_netplay_cd_bisect_active()
{
    const BisectConfig& c = config();
    if (!c.on)
        return 0;
    // Without a ready session the simulation tick is not consulted, so an arm counts here whatever
    // its end tick.
    if (!np_session_ready())
        return c.lo == 0 || s_armed ? 1 : 0;
    const uint32_t sim = psx_netplay_sim_tick();
    return (sim >= c.lo && sim <= c.hi) || (s_armed && sim <= s_armed_end) ? 1 : 0;
}

void psx_netplay_cd_bisect_tick(uint32_t tick)
{
    // A tick is skipped when it equals the last one printed; ticks replayed after a rollback
    // therefore print again.
    if (!g_np.cpu || !g_np_machine || int64_t(tick) == s_last_traced || !psx_netplay_cd_bisect_active())
        return;
    s_last_traced = tick;
    // Zeroed first, so a machine without the digest hook prints zeros instead of indeterminate
    // values.
    PsxNetDigestSource src{};
    if (g_np_machine->digest_source)
        g_np_machine->digest_source(&src);
    uint32_t parts[kNetCoreParts];
    // The PC is left out of these digests because the line prints the resume PC in a field of its
    // own.
    netplay_core_digest_parts_without_pc(g_np.cpu, parts);
    const PsxNetMediaTrace m = np_machine_media_trace();
    std::fprintf(stderr,
                 "corvane: rb cd-bisect sim=%u cyc=%llu csv=%u pc=%08x i_stat=%08x clk=%08x cd=%08x rd=%d reading=%d "
                 "present_d=%d pend=%d/%d pend_cmd=%02x div=%d lba=%d rMSF=%02d:%02d:%02d mode=%02x irq_f=%02x "
                 "irq_e=%02x sec_av=%d sec_pos=%d mdec_age=%llu mdec_busy=%u in=%u out=%u/%u depth24=%d xa=%d "
                 "fmv_pend=%d\n",
                 tick, (unsigned long long)src.cycles, src.cycles_since_vblank, pick_snap_resume_pc(g_np.cpu, 0),
                 src.i_stat, parts[1], netplay_cdrom_digest(), m.read_delay, m.reading, m.present_delay,
                 m.pending_active, m.pending_remaining, m.pending_cmd, m.speed_divisor, m.read_lba, int(m.read_msf[0]),
                 int(m.read_msf[1]), int(m.read_msf[2]), m.mode, m.irq_flag, m.irq_enable, int(m.sector_available),
                 int(m.sector_pos), (unsigned long long)(m.mdec_age < 0 ? 0 : m.mdec_age), m.mdec_busy, m.mdec_in,
                 m.mdec_out_pos, m.mdec_out_size, m.depth24, m.xa, m.fmv_pending);
}

// The line is printed whether or not the switch is on; the arm at the end makes its own check of
// the switch.
void psx_netplay_cd_bisect_note_resume(uint32_t pc, uint32_t sr, uint32_t live, bool media)
{
    const PsxNetMediaTrace m = np_machine_media_trace();
    PsxNetDigestSource src{};
    if (g_np_machine && g_np_machine->digest_source)
        g_np_machine->digest_source(&src);
    std::fprintf(stderr,
                 "corvane: rb flush_resume pc=0x%08x depth24=%d mdec_recent=%d media=%d cd_reading=%d read_delay=%d "
                 "xa=%d fmv_pending=%d i_stat=%08x sr=%08x\n",
                 pc, m.depth24, m.mdec_recent, int(media), m.reading, m.read_delay, m.xa, m.fmv_pending, src.i_stat, sr);
    std::fflush(stderr);
    // A drive that is reading opens the window even when the caller reports no media, and the span
    // of 0 selects the configured one.
    if (media || m.reading != 0)
        psx_netplay_cd_bisect_arm(live, 0);
}

// The configuration stays as read, so the fixed lo to hi range still applies after a reset.
void np_cd_bisect_reset()
{
    s_armed = false;
    s_armed_end = 0;
    s_last_traced = -1;
}
