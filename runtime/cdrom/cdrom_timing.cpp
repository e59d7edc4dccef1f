// Device time: the advance that serves the drive's pending work, and the next-event answer.
#include <algorithm>

#include "runtime/cdrom/cdrom_audio_internal.h"
#include "runtime/cdrom/cdrom_commands_internal.h"
#include "runtime/cdrom/cdrom_irq.h"
#include "runtime/cdrom/cdrom_read_internal.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/cdrom/cdrom_timing.h"
#include "runtime/core/interrupts.h"

namespace {

constexpr uint32_t kCdromLine = 1u << PSX_IRQ_CDROM;

uint32_t until(uint64_t due)
{
    const uint64_t now = cd_now();
    return due <= now ? 0 : uint32_t(std::min<uint64_t>(due - now, kCdNoEvent - 1));
}

}  // namespace

void cdrom_advance(uint32_t cycles)
{
    present_cdrom_irq();
    bool held_by_flag = false;
    if (g_cd.pending.active != 0 && cd_now() >= g_cd.pending.due) {
        if (g_cd.irq_flag == 0)
            process_pending();
        else
            held_by_flag = true;
    }
    if (!held_by_flag && g_cd.queued_cmd.active != 0 && g_cd.irq_flag == 0)
        cd_run_queued();
    cd_deferred_dataready_advance();
    cd_read_advance(cycles);
    process_cdda_stream(cycles);
    present_cdrom_irq();
}

bool cdrom_irq_distance_steady()
{
    // The deadlines of the answer are absolute and its caps lie beyond any vblank distance.
    if (g_cd.queued_cmd.active != 0 || g_cd_audio.cdda_playing != 0 || g_cd_audio.cdda_data_end_pending != 0)
        return false;
    return cd_read_delay_steady();
}

uint32_t cdrom_additive_cycles()
{
    const CdromAudio& a = g_cd_audio;
    if (g_cd.queued_cmd.active != 0 || a.cdda_data_end_pending != 0 || !cd_read_delay_steady() ||
        cd_read_pace() == CdReadPace::kWarmHeld)
        return 0;
    if (a.cdda_playing == 0)
        return kCdNoEvent;
    // The stream plays a sector once its delay has run out.
    return a.cdda_delay > 0 ? uint32_t(a.cdda_delay) : 0;
}

uint32_t cdrom_cycles_to_irq(uint32_t i_mask)
{
    if ((i_mask & kCdromLine) == 0)
        return kCdNoEvent;
    uint32_t d = kCdNoEvent;
    // A presented interrupt is no longer an event: the line stays raised until the acknowledge.
    if (cd_irq_enabled_and_flagged() && g_cd.intc_request_latched == 0)
        d = std::min(d, std::min(until(g_cd.irq_present_due), kCdMaxCyclesToIrq));
    if (g_cd.pending.active != 0) {
        const uint32_t t = until(g_cd.pending.due);
        if (t != 0 || g_cd.irq_flag == 0)
            d = std::min(d, t);
    }
    if (g_cd_read.pending_present_due != 0)
        d = std::min(d, until(g_cd_read.pending_present_due));
    if (g_cd_read.reading != 0 && g_cd_read.read_delay > 0 && !cd_warm_route_holds())
        d = std::min(d, uint32_t(g_cd_read.read_delay));
    return d;
}
