#include "runtime/core/psx_cycles.h"

uint64_t psx_cycle_count = 0;
uint32_t g_psx_cyc_batch = 0;
int32_t g_psx_cyc_bb_defer = 0;

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t /*rt*/, uint32_t mask)
{
    psx_cyc_step(cpu, mask);
    return psx_read_word(address);
}

uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t /*rt*/, uint32_t mask)
{
    psx_cyc_step(cpu, mask);
    return psx_read_half(address);
}

uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t /*rt*/, uint32_t mask)
{
    psx_cyc_step(cpu, mask);
    return psx_read_byte(address);
}

void psx_devices_mmio_sync() { psx_cyc_batch_flush(); }

void psx_cycles_reset_for_boot()
{
    psx_cycle_count = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_bb_defer = 0;
}

namespace {

// Multiply latency by the leading zero bits of (operand | 0x400).
inline constexpr uint8_t PSX_MULT_TAB24[32] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 10, 10, 10, 10,
                                               10, 10, 10, 10, 10, 7,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
inline constexpr uint32_t kMultLatencyFloor = 0x400;

// GTE command latency by function number (instruction & 0x3F).
inline constexpr uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0, 0, 0,  0, 7,  0,  0, 0, 0,  0,  5,  0, 0,  0,   // 0x00
    7,  7,  7, 18, 12, 0, 43, 0, 0, 0, 7,  16, 10, 0, 13, 0,   // 0x10
    29, 0,  0, 0, 0,  0, 0,  0,  4, 7, 16, 0,  0,  4, 4,  0,   // 0x20
    22, 0,  0, 0, 0,  0, 0,  0,  0, 0, 0,  0,  0,  4, 4,  38,  // 0x30
};
inline constexpr uint32_t kGteFunctionMask = 0x3F;

uint32_t mult_latency(uint32_t v) { return PSX_MULT_TAB24[__builtin_clz(v | kMultLatencyFloor)]; }

}  // namespace

uint32_t psx_mult_latency_s(uint32_t rs) { return mult_latency(int32_t(rs) < 0 ? ~rs : rs); }
uint32_t psx_mult_latency_u(uint32_t rs) { return mult_latency(rs); }

void psx_muldiv_set(CPUState* cpu, uint32_t latency) { cpu->muldiv_ready_cycle = psx_cycle_count + latency; }

void psx_muldiv_stall(CPUState* cpu)
{
    const uint64_t now = psx_cycle_count;
    if (now >= cpu->muldiv_ready_cycle)
        return;
    if (cpu->muldiv_ready_cycle == now + 1) {
        cpu->muldiv_ready_cycle = now;
        return;
    }
    const uint64_t stall = cpu->muldiv_ready_cycle - now;
    uint8_t& countdown = cpu->ld_countdown[cpu->ld_slot];
    countdown = stall >= countdown ? 0 : uint8_t(countdown - stall);
    psx_advance_cycles(uint32_t(stall));
}

uint32_t psx_gte_cmd_latency(uint32_t instruction) { return PSX_GTE_LAT_M1[instruction & kGteFunctionMask]; }

void psx_gte_set(CPUState* cpu, uint32_t latency)
{
    if (psx_cycle_count < cpu->gte_ready_cycle)
        psx_advance_cycles(uint32_t(cpu->gte_ready_cycle - psx_cycle_count));
    cpu->gte_ready_cycle = psx_cycle_count + latency;
}

void psx_gte_stall(CPUState* cpu)
{
    if (psx_cycle_count < cpu->gte_ready_cycle)
        psx_advance_cycles(uint32_t(cpu->gte_ready_cycle - psx_cycle_count));
}

void psx_gte_read(CPUState* cpu, uint32_t rt)
{
    const uint64_t stall = cpu->gte_ready_cycle > psx_cycle_count ? cpu->gte_ready_cycle - psx_cycle_count : 0;
    cpu->ld_pending_delay = int32_t(stall);
    if (stall > 0)
        psx_advance_cycles(uint32_t(stall));
    cpu->ld_pending_target = uint8_t(rt);
}
