// The interrupt controller's schedule as the device service advances it: the vblank event with its
// serial-port hold, the SPU sample event, and the state resets at start and after loads.
#include "runtime/core/interrupts_schedule.h"

#include <algorithm>

#include "platform/env_switch.h"
#include "runtime/core/bus_devices.h"
#include "runtime/core/device_events.h"
#include "runtime/core/device_trace.h"
#include "runtime/core/dispatch_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_exception.h"
#include "runtime/core/psx_clock.h"
#include "runtime/core/event_ring.h"

// Turns elapsed CPU cycles into vblank interrupts and SPU sample pumps. Callers add cycles or ask
// for service; outside an exception, whole periods are then taken off the count, each raising the
// vblank bit in i_stat, refreshing the CPU's interrupt line, ticking the GPU and running the audio
// pump if one is set. A serial port in the middle of a transfer can delay this, so its progress is
// tracked before vblanks run. The SPU event is separate: one call reports the cycles to the next
// boundary, another pumps on it. Start and state load take fresh serial baselines.
uint64_t g_vblank_raise_count = 0;
uint64_t g_vblank_deliver_count = 0;
uint64_t g_vblank_ack_count = 0;
uint32_t g_cycles_since_vblank = 0;

InterruptVblankCounts interrupts_vblank_counts()
{
    return {g_vblank_raise_count, g_vblank_deliver_count, g_vblank_ack_count};
}

uint64_t g_spu_sample_deadline_queries = 0;
uint64_t g_spu_sample_enabled_queries = 0;
uint64_t g_spu_sample_mode_rejects = 0;
uint64_t g_spu_sample_pump_null_rejects = 0;
uint64_t g_spu_sample_ctrl_rejects = 0;
uint64_t g_spu_sample_service_checks = 0;
uint64_t g_spu_sample_enabled_services = 0;
uint64_t g_spu_sample_raw_boundaries = 0;
uint64_t g_spu_sample_deferred_mismatches = 0;
uint64_t g_spu_sample_service_pumps = 0;
uint32_t g_spu_sample_last_query_phase = 0;
uint32_t g_spu_sample_last_query_delta = 0;
uint32_t g_spu_sample_last_service_phase = 0;

namespace {

// One sixtieth and one fiftieth of the 33,868,800 Hz CPU clock.
inline constexpr uint32_t kVblankPeriodNtsc = 564480;
inline constexpr uint32_t kVblankPeriodPal = 677376;
// A busy serial port that stops making progress holds the vblank back at most this many periods.
inline constexpr uint64_t kSioHoldPeriods = 10;

platform::EnvSwitch s_spu_sample_switch("PSX_SPU_SAMPLE_EVENTS");

int32_t last_sio_seq_seen = 0;
uint64_t last_sio_progress_cycle = 0;
void (*s_midframe_audio_pump)() = nullptr;
int32_t s_spu_sample_switch_on = -1;  // -1 until read

// True while a busy serial port that still makes progress holds the due vblank back.
bool vblank_held(uint32_t period)
{
    if (!g_psx_device_events.sio.card_protocol_active())
        return false;
    const uint64_t now = psx_get_cycle_count();
    // The first test covers a clock that now stands before the recorded progress, where the
    // unsigned difference would wrap to a huge value and end the hold at once.
    return now < last_sio_progress_cycle || now - last_sio_progress_cycle < kSioHoldPeriods * period;
}

bool spu_sample_switch_on()
{
    // Only the exact text "0" turns the events off. The answer is cached until the reload call.
    if (s_spu_sample_switch_on < 0)
        s_spu_sample_switch_on = s_spu_sample_switch.text() != "0" ? 1 : 0;
    return s_spu_sample_switch_on != 0;
}

// Asked at every event query: reads SPUCNT alone, not the SPU's diagnostic snapshot.
bool spu_irq_enabled() { return (g_bus_devices.spu.read(kSpuCntAddr) & kSpuCntIrqEnable) != 0; }

}  // namespace

void interrupts_track_serial_progress()
{
    const int32_t seq = int32_t(g_psx_device_events.sio.get_seq());
    // Tested for change, not for growth, so a sequence number that wraps still counts as progress.
    if (seq != last_sio_seq_seen) {
        last_sio_seq_seen = seq;
        last_sio_progress_cycle = psx_get_cycle_count();
    }
}

void interrupts_run_vblank_events()
{
    // Short of the shorter period no vblank is due in either standard.
    if (g_cycles_since_vblank < std::min(kVblankPeriodNtsc, kVblankPeriodPal))
        return;
    // Catches up on several periods in one call: 1200000 NTSC cycles raise two vblanks and leave
    // 71040. The standard and the hold are looked at again on each pass.
    for (;;) {
        const uint32_t period = interrupts_vblank_period();
        // A held vblank keeps its cycles in the count, so it stays due and is raised once the hold
        // ends.
        if (g_cycles_since_vblank < period || vblank_held(period))
            return;
        const uint64_t now = psx_get_cycle_count();
        dispatch_count = 0;
        // Subtracts instead of clearing, so the cycles past the boundary count towards the next
        // period.
        g_cycles_since_vblank -= period;
        event_ring_record_aux(kEventFired, kEventDetailVblank, uint32_t(now));
        event_ring_record_aux(kEventNextDue, kEventDetailVblank, uint32_t(now + period));
        // The request bit must be set before the refresh, which brings the CPU's cause register in
        // line with it.
        i_stat |= kImaskVblank;
        psx_irq_refresh_cause_ip2();
        device_trace_note(PSX_IRQ_VBLANK, 0);
        ++g_vblank_raise_count;
        event_ring_record(kEventVblankRaised, 0);
        g_psx_device_events.gpu.tick();
        if (s_midframe_audio_pump != nullptr)
            s_midframe_audio_pump();
    }
}

uint32_t interrupts_vblank_period()
{
    return g_psx_device_events.gpu.video_standard_is_pal() ? kVblankPeriodPal : kVblankPeriodNtsc;
}

void interrupts_advance_cycles(uint32_t n)
{
    // Time is counted during an exception too; the vblanks that fall due wait for the first call
    // after it.
    g_cycles_since_vblank += n;
    interrupts_track_serial_progress();
    if (psx_get_in_exception() == 0)
        interrupts_run_vblank_events();
}

// Same as advancing by zero cycles, for time already counted.
void interrupts_service_scheduled_events()
{
    interrupts_track_serial_progress();
    if (psx_get_in_exception() == 0)
        interrupts_run_vblank_events();
}

uint32_t interrupts_cycles_to_vblank()
{
    const uint32_t period = interrupts_vblank_period();
    // At 500000 cycles in NTSC, 64480 remain. A result of 0 means due, which includes a vblank
    // that is held back or waiting for an exception to end.
    return g_cycles_since_vblank < period ? period - g_cycles_since_vblank : 0;
}

// Null removes the pump, which also stops the SPU sample events.
void psx_set_midframe_audio_pump(void (*fn)()) { s_midframe_audio_pump = fn; }

void psx_spu_sample_event_reload_switch()
{
    s_spu_sample_switch.reload();
    // Forgets the cached answer, so the next query reads the reloaded text.
    s_spu_sample_switch_on = -1;
}

uint32_t psx_spu_sample_event_cycles_to_next()
{
    // The tests run from the cached switch to the SPU register read, and each refusal has its own
    // counter, so the counters show which condition stopped the event.
    ++g_spu_sample_deadline_queries;
    if (!spu_sample_switch_on()) {
        ++g_spu_sample_mode_rejects;
        return kPsxNoEvent;
    }
    if (s_midframe_audio_pump == nullptr) {
        ++g_spu_sample_pump_null_rejects;
        return kPsxNoEvent;
    }
    if (!spu_irq_enabled()) {
        ++g_spu_sample_ctrl_rejects;
        return kPsxNoEvent;
    }
    ++g_spu_sample_enabled_queries;
    const uint32_t phase = uint32_t(psx_get_cycle_count() % kPsxSpuSampleCycles);
    // On a boundary the phase is 0 and the result is a whole sample period, so the event just
    // serviced is not reported again.
    const uint32_t delta = kPsxSpuSampleCycles - phase;  // a boundary is always at least one cycle ahead
    g_spu_sample_last_query_phase = phase;
    g_spu_sample_last_query_delta = delta;
    return delta;
}

void psx_spu_sample_event_service()
{
    ++g_spu_sample_service_checks;
    if (!spu_sample_switch_on() || s_midframe_audio_pump == nullptr)
        return;
    // The raw counter and the query function can disagree. Only the query's value decides the
    // pump; the raw phase feeds the counters, which note a mismatch when raw is on a boundary and
    // exact is not.
    const uint32_t raw = uint32_t(psx_cycle_count % kPsxSpuSampleCycles);
    const uint32_t exact = uint32_t(psx_get_cycle_count() % kPsxSpuSampleCycles);
    const bool enabled = spu_irq_enabled();
    if (enabled) {
        ++g_spu_sample_enabled_services;
        g_spu_sample_last_service_phase = raw;
    }
    if (raw == 0) {
        ++g_spu_sample_raw_boundaries;
        if (exact != 0)
            ++g_spu_sample_deferred_mismatches;
    }
    // Nothing is caught up here: a service call between boundaries pumps nothing, so the caller
    // has to stop exactly on the cycle the query reported.
    if (enabled && exact == 0) {
        ++g_spu_sample_service_pumps;
        s_midframe_audio_pump();
    }
}

void interrupts_init()
{
    dispatch_count = 0;
    g_psx_dispatch_depth = 0;
    i_stat = 0;
    i_mask = 0;
    g_cycles_since_vblank = 0;
    g_vblank_raise_count = 0;
    // Takes the current sequence as the baseline, so an old difference is not mistaken for
    // progress, and starts the hold time from now.
    last_sio_seq_seen = int32_t(g_psx_device_events.sio.get_seq());
    last_sio_progress_cycle = psx_get_cycle_count();
    interrupts_exception_state_init();
}

void interrupts_resync_after_restore()
{
    // The request and mask registers and the cycles since the last vblank are left as they stand,
    // unlike at start. Only the bookkeeping around them is renewed.
    dispatch_count = 0;
    interrupts_exception_state_resync();
    last_sio_seq_seen = int32_t(g_psx_device_events.sio.get_seq());
    last_sio_progress_cycle = psx_get_cycle_count();
    g_psx_device_events.gpu.clear_deferred_present();
}
