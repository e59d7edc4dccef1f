// The interrupt controller (I_STAT and I_MASK, whose pending and enabled requests CAUSE IP2
// mirrors), the vblank schedule and the SPU sample event.
//
// The checks and the delivery of interrupts to the guest handler are in interrupts_checks.h. The
// words shared with the unknown dispatch and the interpreter are defined here.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// Interrupt status and mask (11 significant bits); the interrupt controller raises i_stat bits.
extern uint32_t i_stat;
extern uint32_t i_mask;
inline constexpr uint32_t kPsxIrqBits = 0x7FF;

// 1 while a delivered exception's guest handler runs (the delivery sets it). Devices
// and the bus stamp their traces with it.
extern uint32_t in_exception;
int32_t psx_get_in_exception();

// Interrupt sources are I_STAT bit numbers.
enum PsxIrqSource : uint32_t {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_GPU = 1,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_TIMER1 = 5,
    PSX_IRQ_TIMER2 = 6,
    PSX_IRQ_SIO0 = 7,
    PSX_IRQ_SIO1 = 8,
    PSX_IRQ_SPU = 9,
    PSX_IRQ_PIO = 10,
};

// Latches the request of source (detail is carried only into the device trace).
void psx_irq_raise(uint32_t source, uint32_t detail);
// CAUSE bit 10 follows (I_STAT & I_MASK) != 0; nothing happens before the pointer is set.
void psx_irq_set_cause_ptr(uint32_t* cause);
void psx_irq_refresh_cause_ip2();

// Start-up (after timers_init) and after any state load; I_STAT, I_MASK and the vblank phase keep
// their values on a load.
void interrupts_init();
void interrupts_resync_after_restore();

// The vblank schedule: device servicing adds elapsed cycles, and due vblanks are raised one by one
// (held back while the serial port is busy and still making progress, at most ten periods).
void interrupts_advance_cycles(uint32_t n);
void interrupts_service_scheduled_events();
// The same two steps as the interrupt check's full path runs them outside a handler: note serial
// progress (the sequence number moved), and raise every due vblank.
void interrupts_track_serial_progress();
void interrupts_run_vblank_events();
// Cycles until the vblank is due, 0 when it is due.
uint32_t interrupts_cycles_to_vblank();
uint32_t interrupts_get_cycles_since_vblank();
void interrupts_set_cycles_since_vblank(uint32_t v);
// The vblank period in CPU cycles for the GPU's current video standard.
uint32_t interrupts_vblank_period();
extern uint64_t g_vblank_raise_count;
// Vblank interrupts the delivery handed to the guest handler.
extern uint64_t g_vblank_deliver_count;
// Vblank interrupts a guest write to I_STAT acknowledged.
extern uint64_t g_vblank_ack_count;

// I_STAT and I_MASK as they stand, for readers above the runtime.
uint32_t interrupts_get_istat();
uint32_t interrupts_get_imask();
// The vblank interrupts so far: raised by the schedule, delivered to the guest handler, and
// acknowledged by a guest write to I_STAT.
struct InterruptVblankCounts {
    uint64_t raised, delivered, acknowledged;
};
InterruptVblankCounts interrupts_vblank_counts();

// Cycles to the next interrupt that I_MASK lets through; kPsxNoEvent when none.
inline constexpr uint32_t kPsxNoEvent = 0xFFFFFFFFu;
uint32_t cycles_to_next_event();

// The SPU sample event: every 768 cycles while enabled, the host's mid-frame audio pump runs.
inline constexpr uint32_t kPsxSpuSampleCycles = 768;
uint32_t psx_spu_sample_event_cycles_to_next();
void psx_spu_sample_event_service();
void psx_set_midframe_audio_pump(void (*fn)());
// Forgets the cached PSX_SPU_SAMPLE_EVENTS decision so it is read again (tests change it).
void psx_spu_sample_event_reload_switch();

extern uint64_t g_spu_sample_deadline_queries;
extern uint64_t g_spu_sample_enabled_queries;
extern uint64_t g_spu_sample_mode_rejects;
extern uint64_t g_spu_sample_pump_null_rejects;
extern uint64_t g_spu_sample_ctrl_rejects;
extern uint64_t g_spu_sample_service_checks;
extern uint64_t g_spu_sample_enabled_services;
extern uint64_t g_spu_sample_raw_boundaries;
extern uint64_t g_spu_sample_deferred_mismatches;
extern uint64_t g_spu_sample_service_pumps;
extern uint32_t g_spu_sample_last_query_phase;
extern uint32_t g_spu_sample_last_query_delta;
extern uint32_t g_spu_sample_last_service_phase;

// Full-path interrupt checks outside any handler since the last vblank event.
extern uint32_t dispatch_count;

extern uint32_t g_pc0_reason;            // last reason the PC became 0
extern uint64_t g_sentinel_reach_traps;  // exception sentinel reached outside an exception
extern uint32_t g_sentinel_reach_async;  // async resume PC seen at the sentinel
extern uint32_t g_async_rfe_resume_pc;   // pending asynchronous resume PC, 0 = none
extern uint64_t g_async_rfe_fire_count;
