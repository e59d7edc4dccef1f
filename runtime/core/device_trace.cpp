/*
 * Records device events into a ring that is allocated on the first arming and then kept. The
 * sequence number counts the recorded events and also picks the slot, so the reader finds the
 * newest records without a separate head.
 */
#include "runtime/core/device_trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/psx_clock.h"
#include "runtime/core/debug_words.h"

namespace {

// Replaces a modulo, which is right only while the ring size is a power of two.
inline constexpr uint64_t kRingMask = kDeviceTraceRingSize - 1;

int s_armed = 0;
uint64_t s_seq = 0;
DeviceTraceRecord* s_ring = nullptr;  // allocated when first armed

}  // namespace

void device_trace_arm(int flag)
{
    if (flag != 0 && s_ring == nullptr)
        s_ring = static_cast<DeviceTraceRecord*>(std::calloc(kDeviceTraceRingSize, sizeof(DeviceTraceRecord)));
    // A failed allocation leaves the trace disarmed, so device_trace_note can use the ring without
    // a null test.
    s_armed = flag != 0 && s_ring != nullptr;
}

void device_trace_reset()
{
    s_seq = 0;
    if (s_ring != nullptr)
        std::memset(static_cast<void*>(s_ring), 0, kDeviceTraceRingSize * sizeof(DeviceTraceRecord));
}

const char* device_source_str(uint32_t source)
{
    static const char* const kNames[] = {"vblank", "gpu",    "cdrom", "dma",  "timer0", "timer1",
                                         "timer2", "sio0",   "sio1",  "spu",  "pio"};
    return source < sizeof kNames / sizeof kNames[0] ? kNames[source] : "?";
}

int device_trace_is_armed() { return s_armed; }
uint64_t device_trace_total() { return s_seq; }

void device_trace_note(uint32_t source, uint32_t detail)
{
    if (!s_armed)
        return;
    s_ring[s_seq & kRingMask] = {s_seq, psx_get_cycle_count(), uint32_t(debug_frame_count()), source, detail};
    ++s_seq;
}

uint32_t device_trace_get(DeviceTraceRecord* out, uint32_t max)
{
    if (out == nullptr || max == 0 || s_ring == nullptr)
        return 0;
    const uint64_t n = std::min<uint64_t>({s_seq, kDeviceTraceRingSize, max});
    // With 1048578 events recorded and max 3, n is 3 and sequences 1048575 to 1048577 come from
    // slots 1048575, 0 and 1.
    for (uint64_t i = 0; i < n; ++i)
        out[i] = s_ring[(s_seq - n + i) & kRingMask];
    return uint32_t(n);
}
