// Shared between the heartbeat and its dumps: the full set of values one beat samples, and the
// text pieces both files use.
#pragma once

#include <cstdint>

#include "runtime/diag/freeze_watch.h"
#include "runtime/core/safe_text.h"

struct FreezeValues {
    HeartbeatSample s;
    uint64_t total_checks;
    uint32_t dispatch_count;
    uint32_t in_exception;
    uint64_t cooldown_left;
    uint64_t exception_entries;
    int32_t sio_irq_pending, sio_irq_countdown, sio_card_active;
    uint32_t i_mask;
    uint64_t tx_writes;
    uint64_t dirty_blocks, dirty_insns, dirty_pump_max_gap, dirty_pump_count;
    uint16_t t1_target;
    uint32_t t1_mode;
};

FreezeValues freeze_sample_values();
// The header runs both files share, each in their common order: "{", the backend and the identity
// of the sample up to in_exception; the exception counters; the serial port, interrupt and dirty-RAM
// values; the debug server's send counters and the bail counters.
void freeze_format_identity(SafeText& t, const FreezeValues& v);
void freeze_format_exceptions(SafeText& t, const FreezeValues& v);
void freeze_format_port_and_ram(SafeText& t, const FreezeValues& v);
void freeze_format_server_and_bails(SafeText& t);
// The CPU, scratchpad and RAM-peek section of both files.
void hb_format_cpu_scratchpad(SafeText& t);

// Writes one dump (verdict kind) with the held samples; dropped while another is being written.
void freeze_dump_write(const FreezeValues& v, uint32_t kind, const FreezeWatch& watch);
// Names the runtime in both files ("psx-runtime" unless the heartbeat's start gives another name,
// cut at 31 characters).
const char* freeze_backend();
void freeze_set_backend(const char* backend);

// Device sections of a dump, each one JSON value.
void debug_server_freeze_dump_dma_state_json(SafeText& t);
void debug_server_freeze_dump_dma_trace_json(SafeText& t);
void debug_server_freeze_dump_mdec_state_json(SafeText& t);
void debug_server_freeze_dump_mdec_trace_json(SafeText& t);
void debug_server_freeze_dump_irq_trace_json(SafeText& t);

// The thread whose stack the dumps walk (the one that started the heartbeat).
#include <pthread.h>
void freeze_dump_set_main_thread(pthread_t thread);
