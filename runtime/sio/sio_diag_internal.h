// The port's diagnostic recording as the port's files call it (sio_diag.cpp): the counters, the
// byte trace, the interrupt ring and the arming audit.
#pragma once

#include <cstdint>

struct SioPaceCounters {
    uint64_t buffered, dropped_busy, promoted, promoted_in_card, pad_byte_in_card_data, shift_completions,
        ack_firings;
};
extern SioPaceCounters s_pace;
extern uint64_t s_sio_tx_writes;
extern uint64_t s_sio_tx_gated;
extern uint16_t s_sio_last_ctrl_on_tx;
extern uint64_t s_sio_advance_called;
extern uint64_t s_sio_advance_with_work;
extern int32_t s_sio_abort_happened;

void sio_diag_reserve();
void sio_trace_byte(uint8_t tx, int32_t mc_before, int32_t dev_before);
void sio_irq_ring_record(uint32_t i_stat_before);
void sio_arm_audit(int32_t device, uint32_t outcome);
