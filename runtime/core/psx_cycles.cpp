#include "runtime/core/psx_cycles.h"

#include <algorithm>
#include <utility>

#include "platform/env_switch.h"
#include "runtime/core/device_events.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_idle_state.h"
#include "runtime/core/psx_poll_watch.h"
#include "runtime/core/session_hooks.h"
#include "runtime/core/debug_words.h"

int32_t g_psx_lone_accesses = 1;

namespace {

inline constexpr uint32_t kAllSources = 0xFFFFFFFFu;
// Devices are looked at no less often than this.
inline constexpr uint32_t kMaxServiceDistance = 0x4000;
inline constexpr uint64_t kWatchdogInterval = 0x10000;
inline constexpr uint64_t kPcSampleInterval = 0x100000;
// Slow-path charges between two netplay pumps from there.
inline constexpr uint32_t kNetPumpThrottle = 0xFFFF;

platform::EnvSwitch s_conservative_switch("PSX_EVENT_STEP_CONSERVATIVE");

uint64_t s_devices_synced_cycle = 0;
uint64_t s_next_watchdog = 0;
uint64_t s_next_pc_sample = 0;
uint32_t s_net_pump_throttle = 0;
// Cycles each group of devices still owes up to s_devices_synced_cycle: the serial port, the CD-ROM
// drive, and the rest (DMA, timers, the vblank schedule, the SPU sample event).
struct OwedCycles {
    uint32_t port, drive, rest;
};
OwedCycles s_owed{};
// As the last full schedule found them at s_devices_synced_cycle: the cycle of the next device event
// before the SPU sample event, that of the SPU sample event (kNever for none), and the cycle before
// which an access may be a lone access: the first of the next device event, the end of the devices'
// advances adding up, the next watchdog check and the next PC sample (0 for none).
inline constexpr uint64_t kNever = UINT64_MAX;
uint64_t s_next_device_event = 0;
uint64_t s_next_spu_event = kNever;
uint64_t s_lone_until = 0;
uint64_t s_lone_accesses = 0;
int32_t s_cycle_replay_active = 0;
uint64_t s_cycle_replay_live = 0;
PsxDeviceAdvanceDiag s_advance{};

// Advances the devices after the serial port and the CD-ROM drive by k cycles, always in this order.
void advance_devices_after_drive(uint32_t k)
{
    g_psx_device_events.dma.advance(k);
    g_psx_device_events.timers.advance(k);
    interrupts_advance_cycles(k);
    psx_spu_sample_event_service();
}

// Advances every device by k cycles, always in this order.
void advance_devices(uint32_t k)
{
    g_psx_device_events.sio.advance(k);
    g_psx_device_events.cdrom.advance(k);
    advance_devices_after_drive(k);
}

// Cycles to the next event of the devices before the SPU sample event, regardless of I_MASK. The
// vblank distance is always finite and falls by the cycles advanced, so the answer does whenever
// every device reports its own answer steady.
uint32_t cycles_to_device_event_before_spu()
{
    uint32_t d = interrupts_cycles_to_vblank();
    const PsxDeviceEvents& e = g_psx_device_events;
    d = std::min(d, e.timers.cycles_to_irq(kAllSources));
    d = std::min(d, e.cdrom.cycles_to_irq(kAllSources));
    d = std::min(d, e.dma.cycles_to_internal_event());
    return std::min(d, e.sio.cycles_to_irq(kAllSources));
}

bool device_distances_steady()
{
    const PsxDeviceEvents& e = g_psx_device_events;
    return e.timers.irq_distance_steady() && e.cdrom.irq_distance_steady() && e.dma.internal_event_steady() &&
           e.sio.irq_distance_steady();
}

// For how many cycles from now advances short of every event leave each device as one advance of
// their sum would, with the next-event answers falling by exactly the cycles advanced. The timers
// add up in any mode.
uint32_t cycles_advances_add_up()
{
    const PsxDeviceEvents& e = g_psx_device_events;
    if (!e.timers.irq_distance_steady() || !e.dma.advance_adds_up() || !e.sio.irq_distance_steady())
        return 0;
    return e.cdrom.additive_cycles();
}

void schedule_service_in(uint32_t d)
{
    psx_next_service_cycle = psx_cycle_count + std::clamp<uint32_t>(d, 1, kMaxServiceDistance);
}

// The next service point from the distance to the next device event before the SPU sample event,
// noting what a lone access may rely on until then when the devices stand at the count.
void schedule_full_service(uint32_t before_spu)
{
    const uint32_t spu = psx_spu_sample_event_cycles_to_next();
    schedule_service_in(std::min(before_spu, spu));
    s_next_device_event = psx_cycle_count + before_spu;
    s_next_spu_event = spu == kPsxNoEvent ? kNever : psx_get_cycle_count() + spu;
    s_lone_until = psx_cycle_count == s_devices_synced_cycle
                       ? std::min({psx_cycle_count + cycles_advances_add_up(), s_next_device_event, s_next_watchdog,
                                   s_next_pc_sample})
                       : 0;
}

void schedule_next_service() { schedule_full_service(cycles_to_device_event_before_spu()); }

// Counts one step of the devices by k cycles, for the post-load probe.
void note_step(uint32_t k)
{
    ++s_advance.steps;
    s_advance.cycles += k;
    s_advance.longest = std::max(s_advance.longest, k);
}

// A lone access at a cycle short of the next service point and every device event, taken exactly as
// a service to that cycle would take it (its one step), except that only the device accessed
// advances, by what it owes and the step; the others owe the step, since their advances add up. The
// scheduled events of that step have nothing to do: no vblank is due, and the port's byte count,
// which moves only at its events and its register writes (after which no access is a lone access
// before the next full schedule), is where the last one saw it. The next events stand where the
// last full schedule found them: neither lone accesses nor the advances that add up move them.
bool access_alone(PsxLoneAccess access)
{
    if (g_psx_lone_accesses == 0 || psx_in_device_service != 0 || psx_cyc_replay_or_conservative())
        return false;
    const uint64_t target = psx_cycle_count + g_psx_cyc_batch;
    if (target <= s_devices_synced_cycle || target >= psx_next_service_cycle || target >= s_lone_until)
        return false;
    const uint32_t k = uint32_t(target - s_devices_synced_cycle);
    psx_cyc_take_batch();
    note_step(k);
    psx_set_in_device_service(1);
    psx_cycle_count = target;
    // The device's debt is taken before it advances, so that a catch-up from inside leaves it out.
    // The serial port, which drivers poll most, is asked first.
    if (access == PsxLoneAccess::kSerialPortRead) {
        g_psx_device_events.sio.advance(std::exchange(s_owed.port, 0) + k);
        s_owed.drive += k;
    } else if (access == PsxLoneAccess::kCdromStatusRead) {
        g_psx_device_events.cdrom.advance(std::exchange(s_owed.drive, 0) + k);
        s_owed.port += k;
    } else {
        s_owed.port += k;
        s_owed.drive += k;
    }
    s_owed.rest += k;
    s_devices_synced_cycle = target;
    psx_set_in_device_service(0);
    const uint32_t spu = s_next_spu_event == kNever ? kPsxNoEvent : uint32_t(s_next_spu_event - target);
    schedule_service_in(std::min(uint32_t(s_next_device_event - target), spu));
    ++s_lone_accesses;
    return true;
}

// Adds k to the count and advances the devices by as much.
void step_devices(uint32_t k)
{
    psx_cycle_count += k;
    note_step(k);
    advance_devices(k);
}

void conservative_advance(uint64_t n)
{
    psx_devices_catch_up_deferred();
    interrupts_service_scheduled_events();
    uint64_t remaining = n;
    while (g_event_step_conservative != 0 && remaining > 1) {
        const uint32_t to_vblank = interrupts_cycles_to_vblank();
        const uint32_t k = to_vblank != 0 && to_vblank < remaining ? to_vblank : 1;
        step_devices(k);
        interrupts_service_scheduled_events();
        remaining -= k;
    }
    while (remaining > 0) {
        const uint32_t k = uint32_t(std::min<uint64_t>(remaining, kPsxNoEvent));
        step_devices(k);
        remaining -= k;
    }
    interrupts_service_scheduled_events();
    psx_next_service_cycle = 0;
    s_devices_synced_cycle = psx_cycle_count;
}

void throttle_net_pump(uint64_t n)
{
    const uint64_t total = uint64_t(s_net_pump_throttle) + n;
    s_net_pump_throttle = uint32_t(std::min<uint64_t>(total, kPsxNoEvent));
    if (s_net_pump_throttle <= kNetPumpThrottle)
        return;
    s_net_pump_throttle = 0;
    if (psx_netplay_active())
        psx_session_pump();
}

}  // namespace

void psx_advance_cycles_slow(uint64_t n)
{
    if (g_ls_replay_active != 0) {
        if (s_cycle_replay_active != 0)
            psx_cycle_count += n;
        return;
    }
    if (n == 0)
        return;
    if (g_event_step_conservative != 0) {
        conservative_advance(n);
    } else {
        psx_cycle_count += n;
        if (psx_in_device_service == 0 && psx_cycle_count >= psx_next_service_cycle)
            psx_devices_service_to_now();
    }
    throttle_net_pump(n);
}

void psx_devices_service_to_now()
{
    if (psx_in_device_service != 0)
        return;
    psx_devices_catch_up_deferred();
    const uint64_t target = psx_cycle_count;
    // The next watchdog check and PC sample are known before the schedule below, which bounds lone
    // accesses by them; the checks themselves run after it.
    const bool watchdog_due = target >= s_next_watchdog;
    if (watchdog_due)
        s_next_watchdog = target + kWatchdogInterval;
    const bool sample_due = target >= s_next_pc_sample;
    if (sample_due)
        s_next_pc_sample = target + kPcSampleInterval;
    psx_set_in_device_service(1);
    // After a last step short of every event, taken while every device reported its distance
    // steady, the distance before the SPU sample event is the last answer less the step.
    bool known = false;
    uint32_t known_distance = 0;
    if (s_devices_synced_cycle < target) {
        ++s_advance.services;
        psx_cycle_count = s_devices_synced_cycle;
        interrupts_service_scheduled_events();
        while (psx_cycle_count < target) {
            const uint32_t before_spu = cycles_to_device_event_before_spu();
            uint32_t d = std::min(before_spu, psx_spu_sample_event_cycles_to_next());
            if (d == 0)
                d = 1;
            uint32_t r = uint32_t(target) - uint32_t(psx_cycle_count);
            if (r == 0)
                r = 1;
            const uint32_t k = std::min(d, r);
            known = r < d && device_distances_steady();
            known_distance = before_spu - k;
            if (k == 1 || r < d) {
                step_devices(k);
            } else {
                // The event's own cycle is always a one-cycle step.
                step_devices(k - 1);
                step_devices(1);
            }
            interrupts_service_scheduled_events();
        }
        s_devices_synced_cycle = target;
    }
    psx_set_in_device_service(0);
    if (known)
        schedule_full_service(known_distance);
    else
        schedule_next_service();
    if (watchdog_due) {
        starvation_watchdog_check();
        if (psx_netplay_active())
            psx_session_pump();
    }
    if (sample_due)
        starvation_ring_pc_sample();
}

PsxDeviceAdvanceDiag psx_device_advance_take()
{
    const PsxDeviceAdvanceDiag now = s_advance;
    s_advance.longest = 0;
    return now;
}

namespace {

// Brings every device to the current cycle before an I/O access.
void sync_all_devices()
{
    if (g_psx_cyc_batch != 0) {
        const uint32_t batch = psx_cyc_take_batch();
        if (psx_cyc_replay_or_conservative()) {
            psx_advance_cycles_slow(batch);
        } else {
            psx_cycle_count += batch;
            if (psx_in_device_service == 0) {
                if (psx_cycle_count < psx_next_service_cycle && psx_cycle_count != s_devices_synced_cycle) {
                    psx_devices_service_to_now();
                    return;
                }
                if (psx_cycle_count >= psx_next_service_cycle)
                    psx_devices_service_to_now();
            }
        }
    }
    if (psx_cycle_count != s_devices_synced_cycle) {
        if (psx_in_device_service == 0)
            psx_devices_service_to_now();
        return;
    }
    // Nothing to advance: a register write may still have changed a device's next event.
    psx_devices_catch_up_deferred();
    schedule_next_service();
}

}  // namespace

void psx_devices_mmio_sync()
{
    sync_all_devices();
    // The access may change a device's next event: lone accesses wait for the next full schedule.
    s_lone_until = 0;
}

void psx_devices_lone_access_sync(PsxLoneAccess access)
{
    // A lone access changes no device's next event.
    if (!access_alone(access))
        sync_all_devices();
}

uint64_t psx_devices_lone_accesses() { return s_lone_accesses; }

void psx_devices_catch_up_deferred()
{
    // Whoever needs the devices current may change one of them next: lone accesses wait for the next
    // full schedule.
    s_lone_until = 0;
    if (s_owed.rest == 0)
        return;
    // The devices step as a service at the synchronised cycle steps them, with no batch open.
    const OwedCycles owed = s_owed;
    const uint64_t count = psx_cycle_count;
    const uint32_t batch = g_psx_cyc_batch;
    const int32_t in_service = psx_in_device_service;
    s_owed = {};
    psx_cycle_count = s_devices_synced_cycle;
    g_psx_cyc_batch = 0;
    psx_set_in_device_service(1);
    if (owed.port != 0)
        g_psx_device_events.sio.advance(owed.port);
    if (owed.drive != 0)
        g_psx_device_events.cdrom.advance(owed.drive);
    advance_devices_after_drive(owed.rest);
    psx_set_in_device_service(in_service);
    g_psx_cyc_batch = batch;
    psx_cycle_count = count;
}

void psx_event_step_conservative_env_init()
{
    if (s_conservative_switch.text().starts_with('1'))
        psx_set_event_step_conservative(1);
}

void psx_cycles_reset_for_boot()
{
    psx_cycle_count = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    s_devices_synced_cycle = 0;
    psx_next_service_cycle = 0;
    psx_set_in_device_service(0);
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    s_owed = {};
    s_lone_until = 0;
    psx_poll_loop_forget();
}

void psx_cycles_resync_after_restore(CPUState* cpu)
{
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_service_cycle = 0;
    psx_set_in_device_service(0);
    s_owed = {};
    s_lone_until = 0;
    psx_idle_skip_forget(psx_cycle_count);
    psx_poll_loop_forget();
    if (cpu != nullptr) {
        std::fill(std::begin(cpu->ld_countdown), std::end(cpu->ld_countdown), uint8_t(0));
        cpu->ld_slot = 0;
        cpu->ld_last_target = kPsxLdNoRegister;
        cpu->ld_pending_target = kPsxLdNoRegister;
        cpu->ld_pending_delay = 0;
        cpu->muldiv_ready_cycle = psx_cycle_count;
        cpu->gte_ready_cycle = psx_cycle_count;
    }
}

int psx_cycle_replay_begin(uint64_t start)
{
    if (g_ls_replay_active == 0 || s_cycle_replay_active != 0)
        return 0;
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = start;
    s_cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end()
{
    const uint64_t reached = psx_cycle_count;
    if (s_cycle_replay_active != 0) {
        psx_cycle_count = s_cycle_replay_live;
        s_cycle_replay_active = 0;
    }
    return reached;
}

void psx_cyc_charge_slow(uint32_t n)
{
    if (psx_cyc_replay_or_conservative()) {
        psx_advance_cycles(n);
        return;
    }
    if (psx_in_device_service != 0) {
        psx_cycle_count += n;
        return;
    }
    uint32_t s = g_psx_cyc_batch + n;
    if (s < n) {
        // The 32-bit batch would overflow: the old batch is committed first.
        psx_cyc_add_now(psx_cyc_take_batch());
        s = n;
    }
    if (g_psx_cyc_bb_defer > 0) {
        g_psx_cyc_batch = s;
        return;
    }
    if (g_psx_cyc_batch == 0) {
        if (psx_cycle_count >= psx_next_service_cycle) {
            g_psx_cyc_batch_limit = 1;
            psx_cyc_add_now(n);
            return;
        }
        const uint64_t distance = psx_next_service_cycle - psx_cycle_count;
        g_psx_cyc_batch_limit = distance < kPsxCycBatchMax ? uint32_t(distance) : kPsxCycBatchMax;
    }
    if (s >= g_psx_cyc_batch_limit)
        psx_advance_cycles(n);
    else
        g_psx_cyc_batch = s;
}

void psx_cyc_step_slow(CPUState* cpu, uint32_t mask)
{
    const PsxLdView v = psx_ld_view(cpu);
    psx_cyc_own_cycle(cpu, v.slot);
    psx_ld_step_viewed(cpu, mask, v);
}
