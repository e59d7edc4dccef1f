// The RAM read watch: the bus records each RAM word read in the watched range during the armed
// frame. Arming and disarming go through the setter, which keeps the bus's observer bit in step with
// g_ram_read_watch_active. Recording calls no device and no debug command.
#pragma once

#include <cstdint>

extern int32_t g_ram_read_watch_active;

// Records a RAM word read while a watch is armed.
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);
void debug_server_set_ram_read_watch(int32_t active);
// The watched range [lo, hi) of RAM offsets and the frame whose reads are recorded (-1: none); the
// debug server sets them when it starts.
void debug_server_set_ram_read_range(uint32_t lo, uint32_t hi, int64_t frame);
inline constexpr int kRamReadRecordCap = 400000;
struct RamAccessRecord {
    uint32_t kind;  // 4: a RAM read
    uint32_t offset, value, pc, ra;
    uint64_t cycle;
};
inline constexpr uint32_t kRamAccessRead = 4;
const RamAccessRecord* debug_server_ram_reads(uint32_t* count, uint64_t* overflow);
// Arms the recording of one frame's accesses (-1: none), discarding the previous recording.
void debug_server_arm_record_frame(int64_t frame);
int64_t debug_server_record_frame_target();
