/*
 * Keeps the one table of device callbacks through which the core moves devices on and asks for
 * their next event. Each entry starts as a stub, so callers can go through the table before a
 * device has attached, without a null test. Attaching replaces a device's whole record, so it has
 * to fill every entry that callers use.
 */
#include "runtime/core/device_events.h"

#include "runtime/core/interrupts.h"

namespace {

// The answers of a device that is not there.
void no_advance(uint32_t) {}
// The mask is ignored: a device that is not there offers no interrupt to wait for, whatever is
// enabled.
uint32_t no_irq(uint32_t) { return kPsxNoEvent; }
uint32_t no_event() { return kPsxNoEvent; }
bool steady() { return true; }
uint32_t no_seq() { return 0; }
int no_answer() { return 0; }
void nothing() {}

}  // namespace

// The stubs are constant addresses, so the table is complete before start-up constructors run, and
// an attach made that early is not overwritten.
PsxDeviceEvents g_psx_device_events = {
    .sio = {.advance = no_advance,
            .cycles_to_irq = no_irq,
            .irq_distance_steady = steady,
            .get_seq = no_seq,
            .card_protocol_active = no_answer,
            .zib_card_unstick_pump = nothing},
    .cdrom = {.advance = no_advance,
              .cycles_to_irq = no_irq,
              .irq_distance_steady = steady,
              .additive_cycles = no_event,
              .notify_game_started = nothing},
    .dma = {.advance = no_advance,
            .cycles_to_internal_event = no_event,
            .internal_event_steady = steady,
            .advance_adds_up = steady,
            .cycles_to_irq = no_irq,
            .cycles_to_deliverable_irq = no_irq,
            .cdrom_transfer_active = no_answer},
    .timers = {.advance = no_advance, .cycles_to_irq = no_irq, .irq_distance_steady = steady},
    .gpu = {.tick = nothing,
            .flush_present = nothing,
            .clear_deferred_present = nothing,
            .present_pending = no_answer,
            .video_standard_is_pal = no_answer},
};

void psx_attach_sio_events(const PsxSioEvents& events) { g_psx_device_events.sio = events; }
void psx_attach_cdrom_events(const PsxCdromEvents& events) { g_psx_device_events.cdrom = events; }
void psx_attach_dma_events(const PsxDmaEvents& events) { g_psx_device_events.dma = events; }
void psx_attach_timers_events(const PsxTimersEvents& events) { g_psx_device_events.timers = events; }
void psx_attach_gpu_vblank_events(const PsxGpuVblankEvents& events) { g_psx_device_events.gpu = events; }
