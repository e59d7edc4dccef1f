// The I/O decode of the bus: the decode itself, the registers the bus owns there, the counters of
// I/O accesses and the I_MASK write with its trace.
#pragma once

#include <cstdint>

// The I/O decode (physical address p in 0x1F801000-0x1F803FFF), the guest address for the lanes.
template <int W>
uint32_t memory_io_read(uint32_t address, uint32_t p);
// The same for a physical address of the serial port's registers.
template <int W>
uint32_t memory_io_read_serial_port(uint32_t p);
template <int W>
void memory_io_write(uint32_t address, uint32_t p, uint32_t value);

// Registers of the I/O decode that the bus itself owns.
inline constexpr int kMemCtrlWords = 16;
extern uint32_t mem_ctrl[kMemCtrlWords];
extern uint32_t ram_size_reg;

// Diagnostic counters; they only grow.
extern uint64_t g_mmio_access_count;
extern uint64_t g_shadow_mmio_hits;
// 1 while a shadow comparison's reference run of overlay code watches I/O accesses (counted in
// g_shadow_mmio_hits); the overlay cache sets it.
extern int32_t g_shadow_mmio_watch;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;

// I_MASK writes are traced in a ring of this many records.
inline constexpr int kImaskTraceSize = 4096;
struct ImaskTraceRecord {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func_addr;
    uint32_t store_pc;
    uint8_t width_bits;
    uint8_t set_bit7;
    uint8_t cleared_bit7;
    uint8_t in_exception;
};
const ImaskTraceRecord* memory_get_imask_trace(int32_t* index, uint32_t* count);
uint32_t memory_get_imask_bit7_set_count();
uint32_t memory_get_imask_bit7_clear_count();

// I_MASK write with a lane mask and the access width in bits (8, 16 or 32).
void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width_bits);
