// The device-event trace: every interrupt request with its source, while armed. The debug server
// and the shell's start-up switches arm it; its ring keeps the newest records.
#pragma once

#include <cstdint>

inline constexpr uint32_t kDeviceTraceRingSize = 1u << 20;

struct DeviceTraceRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;   // host frame counter, low 32 bits
    uint32_t source;  // interrupt source number
    uint32_t detail;
};

void device_trace_note(uint32_t source, uint32_t detail);
void device_trace_arm(int flag);
// Sequence back to 0 and the ring zeroed.
void device_trace_reset();
// The name of an interrupt source ("?" for an unknown one).
const char* device_source_str(uint32_t source);
int device_trace_is_armed();
uint64_t device_trace_total();
// Copies the newest min(total, ring size, max) records, oldest first; returns how many.
uint32_t device_trace_get(DeviceTraceRecord* out, uint32_t max);
