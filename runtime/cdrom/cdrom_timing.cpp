// Interrupt set-up and presentation, command delays, device time and the next-event answer.
#include <algorithm>

#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag_internal.h"
#include "runtime/cdrom/cdrom_internal.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/event_ring.h"

namespace {

constexpr uint32_t kCdromLine = 1u << PSX_IRQ_CDROM;

uint32_t floor_delay(uint64_t v) { return uint32_t(std::max<uint64_t>(v, kCdMinDelay)); }

// A command delay shortened by the speed mode, unless an XA stream plays.
uint32_t scaled_delay(uint32_t real_time)
{
    if (g_cd_audio.xa_stream_active != 0)
        return real_time;
    if (g_disc_speed_divisor == 0)
        return floor_delay(kCdFrameCycles / uint32_t(g_instant_max_per_frame));
    return floor_delay(real_time / uint32_t(g_disc_speed_divisor));
}

uint32_t until(uint64_t due)
{
    const uint64_t now = cd_now();
    return due <= now ? 0 : uint32_t(std::min<uint64_t>(due - now, kCdNoEvent - 1));
}

bool irq_enabled_and_flagged() { return (g_cd.irq_flag & g_cd.irq_enable & kIrqKindMask) != 0; }

}  // namespace

void cd_set_irq(uint8_t kind)
{
    g_cd.irq_flag = kind;
    ++g_cd.irq_generation;
    g_cd.intc_request_latched = 0;
    g_cd.irq_present_due = cd_now() + kCdIrqPresentDelay;
    cd_trace('I', kind, g_cd.irq_generation, 1);
    event_ring_record_aux(kEventFired, kCdEventIrq, kind);
}

void present_cdrom_irq()
{
    if (g_cd.irq_present_due != 0 && cd_now() < g_cd.irq_present_due)
        return;
    if (!irq_enabled_and_flagged()) {
        cd_trace_masked();
        return;
    }
    if (g_cd.intc_request_latched != 0)
        return;
    psx_irq_raise(PSX_IRQ_CDROM, g_cd.irq_flag);
    if (g_cd.irq_flag == kIntDataReady)
        cd_timing_intc_seen();
    g_cd.intc_request_latched = 1;
    g_cd.intc_latched_generation = g_cd.irq_generation;
    cd_trace('F', g_cd.irq_flag, g_cd.irq_generation, 1);
}

uint32_t cd_motor_delay() { return scaled_delay(kCdMotorDelay); }

uint32_t cd_seek_delay() { return scaled_delay(g_cd.setloc_seek_far != 0 ? kCdSeekFarDelay : kCdSeekNearDelay); }

uint32_t cd_pause_delay()
{
    int32_t lba;
    if (g_cd_read.reading != 0)
        lba = cd_read_position_lba();
    else if ((g_cd.stat_reg & (kStatReading | kStatPlaying)) != 0)
        lba = g_cd_read.last_sector_lba;
    else
        return kCdNotReadingPauseDelay;
    const uint64_t p = uint64_t(std::max(lba, 0));
    uint64_t delay = kCdPauseBase + p * kCdPausePerMinute / uint32_t(kCdSectorsPerMinute);
    if ((g_cd.mode_reg & kModeDoubleSpeed) == 0)
        delay *= 2;
    return uint32_t(delay);
}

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
    if (irq_enabled_and_flagged() && g_cd.intc_request_latched == 0)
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
