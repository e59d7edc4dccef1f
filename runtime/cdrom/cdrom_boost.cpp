// The post-load boost: for 180 vblanks after a savestate load the drive's waits are cut to 4,096
// cycles, so a game that was waiting on the drive when the state was saved resumes at once.
#include <cstdio>
#include <string>

#include "platform/env_switch.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_state.h"

// Arming the boost shortens the drive's waits once, right after the load, and starts a countdown.
// Each vblank shortens them again while the countdown is above zero, so a wait that begins inside
// the window is cut too. The clamps only ever lower a wait: one already shorter than the cap keeps
// its own end.
int32_t s_savestate_cd_boost_vblanks = 0;

namespace {

constexpr int32_t kBoostVblanks = 180;
constexpr uint32_t kBoostDelayCap = 4096;

platform::EnvSwitch s_probe_switch("PSX_POST_LOAD_PROBE");

bool probe_on()
{
    const std::string& t = s_probe_switch.text();
    return !t.empty() && t[0] == '1';
}

bool reading_without_xa() { return g_cd_read.reading != 0 && g_cd_audio.xa_stream_active == 0; }

void clamp_pending()
{
    CdromPending& p = g_cd.pending;
    // A pending response is due at an absolute cycle, so the cap is added to the present time;
    // read_delay in clamp_read is a remaining count and is compared with the bare cap.
    const uint64_t limit = cd_now() + kBoostDelayCap;
    if (p.active == 0 || p.due <= limit)
        return;
    if (probe_on())
        std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", p.cmd,
                     int(p.due - cd_now()), int(kBoostDelayCap));
    p.due = limit;
}

void clamp_read()
{
    CdromReadState& r = g_cd_read;
    // While an XA stream plays the read delay is left alone, so its sectors keep their pace.
    if (!reading_without_xa() || r.read_delay <= int32_t(kBoostDelayCap))
        return;
    if (probe_on())
        std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", r.read_delay, int(kBoostDelayCap));
    r.read_delay = int32_t(kBoostDelayCap);
}

void clamp_presentation()
{
    const uint64_t limit = cd_now() + kBoostDelayCap;
    if (g_cd.irq_present_due > limit)
        g_cd.irq_present_due = limit;
}

void clamp_all()
{
    clamp_pending();
    clamp_read();
    clamp_presentation();
}

}  // namespace

void cdrom_accelerate_after_savestate()
{
    s_savestate_cd_boost_vblanks = kBoostVblanks;
    if (probe_on())
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", int(kBoostVblanks),
                     int(kBoostDelayCap));
    clamp_all();
}

void cdrom_savestate_boost_vblank()
{
    if (s_savestate_cd_boost_vblanks <= 0)
        return;
    // Clamping before counting down makes an armed 180 give 180 clamps here, besides the one made
    // at the load.
    clamp_all();
    --s_savestate_cd_boost_vblanks;
}

int cdrom_savestate_cd_wait_active()
{
    if (s_savestate_cd_boost_vblanks <= 0)
        return 0;
    const bool second_response_waits = g_cd.pending.active != 0 && g_cd.pending.due > cd_now();
    return second_response_waits || reading_without_xa() ? 1 : 0;
}

int32_t cdrom_savestate_boost_vblanks_remaining() { return s_savestate_cd_boost_vblanks; }
