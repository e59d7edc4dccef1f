// The I/O decode of the bus: which device register each physical address and width reaches, the
// byte and half lanes, the I_STAT acknowledge and the I_MASK write with its trace.
#include "runtime/core/memory_io.h"

#include <cstdint>

#include "runtime/core/bus_devices.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory_map.h"
#include "runtime/core/memory_internal.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/debug_words.h"
#include "runtime/core/diag_word.h"

uint32_t mem_ctrl[kMemCtrlWords];
uint32_t ram_size_reg = 0;
uint64_t g_mmio_access_count = 0;
uint64_t g_shadow_mmio_hits = 0;
int32_t g_shadow_mmio_watch = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;

namespace {

// Register ranges (inclusive ends).
inline constexpr uint32_t kMemCtrlBase = 0x1F801000, kMemCtrlEnd = 0x1F80103F;
inline constexpr uint32_t kSioByteEnd = 0x1F80104F;  // byte reads answer only below this
inline constexpr uint32_t kRamSizeAddr = 0x1F801060, kRamSizeEnd = 0x1F801063;
inline constexpr uint32_t kIStatAddr = 0x1F801070, kIStatEnd = 0x1F801073;
inline constexpr uint32_t kIMaskAddr = 0x1F801074, kIMaskEnd = 0x1F801077;
inline constexpr uint32_t kDmaBase = 0x1F801080, kDmaEnd = 0x1F8010FF;
inline constexpr uint32_t kTimersBase = 0x1F801100, kTimersEnd = 0x1F80112F;
inline constexpr uint32_t kCdromBase = 0x1F801800, kCdromEnd = 0x1F801803;
// The drive's status register and its interrupt enable and flag register: reading them moves nothing.
inline constexpr uint32_t kCdromStatusAddr = kCdromBase, kCdromFlagsAddr = kCdromEnd;
inline constexpr uint32_t kGp0Addr = 0x1F801810;
inline constexpr uint32_t kGp1Addr = 0x1F801814;
inline constexpr uint32_t kMdecBase = 0x1F801820, kMdecEnd = 0x1F801827;
inline constexpr uint32_t kMdecCommandAddr = 0x1F801820, kMdecStatusAddr = 0x1F801824;
inline constexpr uint32_t kSpuBase = 0x1F801C00, kSpuEnd = 0x1F801FFF;
inline constexpr uint32_t kExpansion2Base = 0x1F802000, kExpansion2End = 0x1F802FFF;

// The BIOS routine that copies a buffer word by word into GP0; its source word is r4 - 4.
inline constexpr uint32_t kGp0BufferCopyPc = 0xBFC38B1C;

inline constexpr uint32_t kImaskSio = 1u << 7;
inline constexpr uint32_t kIrqVblank = 1u << 0;

ImaskTraceRecord imask_trace[kImaskTraceSize];
int32_t imask_trace_idx = 0;
uint32_t imask_trace_count = 0;
uint32_t imask_bit7_set_count = 0;
uint32_t imask_bit7_clear_count = 0;

inline bool in(uint32_t p, uint32_t lo, uint32_t hi) { return p >= lo && p <= hi; }

// The lane shift of a narrow access: bytes by the low two address bits, halves by bit 1.
template <int W>
inline uint32_t lane_shift(uint32_t address)
{
    return W == 1 ? 8 * (address & 3) : W == 2 ? 8 * (address & 2) : 0;
}

template <int W>
inline uint32_t lane(uint32_t word, uint32_t address)
{
    return (word >> lane_shift<W>(address)) & kWidthMask<W>;
}

// Replaces the lane of a register word by a narrow value.
template <int W>
inline uint32_t merge(uint32_t word, uint32_t address, uint32_t value)
{
    if (W == 4)
        return value;
    const uint32_t s = lane_shift<W>(address);
    return (word & ~(kWidthMask<W> << s)) | ((value & kWidthMask<W>) << s);
}

inline uint32_t open_bus_read()
{
    ++g_io_openbus_reads;
    return 0;
}

inline void open_bus_write() { ++g_io_openbus_writes; }

uint32_t& mem_ctrl_word(uint32_t p) { return mem_ctrl[(p - kMemCtrlBase) / 4]; }

// I_STAT acknowledge: a bit inside the lane mask and the interrupt bits is cleared where the
// written value has 0.
void istat_acknowledge(uint32_t value, uint32_t lane_mask)
{
    const uint32_t before = i_stat;
    i_stat ^= i_stat & ~value & lane_mask & kPsxIrqBits;
    if ((before & kIrqVblank) != 0 && (i_stat & kIrqVblank) == 0)
        diag_word_store(g_vblank_ack_count, g_vblank_ack_count + 1);  // the freeze watch reads it
    psx_irq_refresh_cause_ip2();
}

void gp0_write(uint32_t p, uint32_t value)
{
    uint32_t source = p;
    if (g_debug_last_store_pc == kGp0BufferCopyPc && debug_cpu_ptr != nullptr)
        source = (debug_cpu_ptr->gpr[kPsxRegA0] - 4) & kPsxRamWordOffsetMask;
    g_bus_devices.gpu.set_gp0_source(source);
    g_bus_devices.gpu.write_gp0(value);
}

template <int W>
uint32_t io_read(uint32_t address, uint32_t p)
{
    if (in(p, kMemCtrlBase, kMemCtrlEnd))
        return lane<W>(mem_ctrl_word(p), address);
    if (in(p, kRamSizeAddr, kRamSizeEnd)) {
        if (W == 4 && p != kRamSizeAddr)
            return open_bus_read();
        return lane<W>(ram_size_reg, address);
    }
    if (in(p, kIStatAddr, kIStatEnd)) {
        if ((W == 4 && p != kIStatAddr) || (W == 2 && p == kIStatEnd))
            return open_bus_read();
        g_bus_devices.sio.tick(0);
        return lane<W>(i_stat, address);
    }
    if (in(p, kIMaskAddr, kIMaskEnd)) {
        if ((W == 4 && p != kIMaskAddr) || (W == 2 && p == kIMaskEnd))
            return open_bus_read();
        return lane<W>(i_mask, address);
    }
    if (in(p, kDmaBase, kDmaEnd))
        return W == 4 ? g_bus_devices.dma.regs.read(p) : lane<W>(g_bus_devices.dma.regs.read(p & ~3u), address);
    if (in(p, kTimersBase, kTimersEnd))
        return W == 1 ? open_bus_read() : g_bus_devices.timers.read(p) & kWidthMask<W>;
    // The drive's ports are bytes: an access of any width reaches the port it names, once.
    if (in(p, kCdromBase, kCdromEnd))
        return g_bus_devices.cdrom.read(p) & kWidthMask<1>;
    if (p == kGp0Addr)
        return W == 4 ? g_bus_devices.gpu.read_gpuread() : open_bus_read();
    if (p == kGp1Addr)
        return W == 4 ? g_bus_devices.gpu.read_gpustat() : open_bus_read();
    if (in(p, kMdecBase, kMdecEnd)) {
        if (W == 4)
            return p == kMdecCommandAddr || p == kMdecStatusAddr ? g_bus_devices.mdec.read(p) : open_bus_read();
        return lane<W>(g_bus_devices.mdec.read(p & ~3u), address);
    }
    if (in(p, kSpuBase, kSpuEnd)) {
        // The SPU's bus is 16 bits wide: a byte is the addressed half of its halfword, a word is its
        // two halfwords, the low one at the address.
        const uint32_t half = p & ~1u;
        const uint32_t low = g_bus_devices.spu.read(half) & kWidthMask<2>;
        if (W == 1)
            return (low >> ((p & 1u) * 8)) & kWidthMask<1>;
        return W == 2 ? low : low | (g_bus_devices.spu.read(half + 2) & kWidthMask<2>) << 16;
    }
    if (in(p, kExpansion2Base, kExpansion2End))
        return W == 2 ? open_bus_read() : 0;
    return open_bus_read();
}

template <int W>
void io_write(uint32_t address, uint32_t p, uint32_t data)
{
    const uint32_t value = data & kWidthMask<W>;
    const uint32_t s = lane_shift<W>(address);
    if (in(p, kMemCtrlBase, kMemCtrlEnd)) {
        uint32_t& word = mem_ctrl_word(p);
        word = merge<W>(word, address, value);
    } else if (in(p, kPsxSioBase, kPsxSioEnd)) {
        g_bus_devices.sio.regs.write(W == 1 ? p & ~3u : p, value);
    } else if (in(p, kRamSizeAddr, kRamSizeEnd)) {
        if (W == 4 && p != kRamSizeAddr)
            open_bus_write();
        else
            ram_size_reg = merge<W>(ram_size_reg, address, value);
    } else if (in(p, kIStatAddr, kIStatEnd)) {
        if ((W == 4 && p != kIStatAddr) || (W == 2 && p == kIStatEnd))
            open_bus_write();
        else
            istat_acknowledge(value << s, kWidthMask<W> << s);
    } else if (in(p, kIMaskAddr, kIMaskEnd)) {
        if ((W == 4 && p != kIMaskAddr) || (W == 2 && p == kIMaskEnd))
            open_bus_write();
        else
            interrupt_write_mask_masked(value << s, kWidthMask<W> << s, 8 * W);
    } else if (in(p, kDmaBase, kDmaEnd)) {
        if (W == 4)
            g_bus_devices.dma.regs.write(p, value);
        else
            g_bus_devices.dma.write_masked(p & ~3u, value << s, kWidthMask<W> << s);
    } else if (in(p, kTimersBase, kTimersEnd)) {
        if (W == 1)
            g_bus_devices.timers.write(p & ~3u, merge<W>(g_bus_devices.timers.read(p & ~3u), address, value));
        else
            g_bus_devices.timers.write(p, value);
    } else if (in(p, kCdromBase, kCdromEnd)) {
        g_bus_devices.cdrom.write(p, value);
    } else if (p == kGp0Addr) {
        if (W == 4)
            gp0_write(p, value);
        else
            open_bus_write();
    } else if (p == kGp1Addr) {
        if (W == 4)
            g_bus_devices.gpu.write_gp1(value);
        else
            open_bus_write();
    } else if (in(p, kMdecBase, kMdecEnd)) {
        if (W == 4) {
            if (p == kMdecCommandAddr || p == kMdecStatusAddr)
                g_bus_devices.mdec.write(p, value);
            else
                open_bus_write();
        } else {
            g_bus_devices.mdec.write(p & ~3u, merge<W>(g_bus_devices.mdec.read(p & ~3u), address, value));
        }
    } else if (in(p, kSpuBase, kSpuEnd)) {
        // A byte store drives the register's whole halfword with the CPU register's low 16 bits; a
        // word store is two halfword stores.
        const uint32_t half = p & ~1u;
        g_bus_devices.spu.write(half, data & kWidthMask<2>);
        if (W == 4)
            g_bus_devices.spu.write(half + 2, (data >> 16) & kWidthMask<2>);
    } else if (in(p, kExpansion2Base, kExpansion2End)) {
        if (W == 2)
            open_bus_write();
    } else {
        open_bus_write();
    }
}

// The counts and the trace hook around the read of a register.
template <int W, typename Read>
inline uint32_t counted_read(uint32_t p, Read read)
{
    ++g_mmio_access_count;
    g_shadow_mmio_hits += uint64_t(g_shadow_mmio_watch);
    const uint32_t value = read();
    debug_server_trace_mmio_read(p, value, W);
    return value;
}

}  // namespace

// Drivers poll the serial port's registers and the drive's status and interrupt flags: such a read
// may need only its own device current.
template <int W>
uint32_t memory_io_read_serial_port(uint32_t p)
{
    psx_devices_lone_access_sync(PsxLoneAccess::kSerialPortRead);
    return counted_read<W>(p, [p] {
        if (W == 1)
            return p <= kSioByteEnd ? g_bus_devices.sio.regs.read(p & ~3u) & kWidthMask<W> : open_bus_read();
        return g_bus_devices.sio.regs.read(p) & kWidthMask<W>;
    });
}

template <int W>
uint32_t memory_io_read(uint32_t address, uint32_t p)
{
    if (in(p, kPsxSioBase, kPsxSioEnd))
        return memory_io_read_serial_port<W>(p);
    if (p == kCdromStatusAddr || p == kCdromFlagsAddr)
        psx_devices_lone_access_sync(PsxLoneAccess::kCdromStatusRead);
    else
        psx_devices_mmio_sync();
    return counted_read<W>(p, [address, p] { return io_read<W>(address, p); });
}

template <int W>
void memory_io_write(uint32_t address, uint32_t p, uint32_t value)
{
    // A command word for the GPU moves none of the scheduled devices.
    if (W == 4 && p == kGp0Addr)
        psx_devices_lone_access_sync(PsxLoneAccess::kGpuCommandWrite);
    else
        psx_devices_mmio_sync();
    ++g_mmio_access_count;
    g_shadow_mmio_hits += uint64_t(g_shadow_mmio_watch);
    debug_server_trace_mmio_write(p, value, W);
    io_write<W>(address, p, value);
}

template uint32_t memory_io_read<1>(uint32_t, uint32_t);
template uint32_t memory_io_read<2>(uint32_t, uint32_t);
template uint32_t memory_io_read<4>(uint32_t, uint32_t);
template uint32_t memory_io_read_serial_port<1>(uint32_t);
template uint32_t memory_io_read_serial_port<2>(uint32_t);
template uint32_t memory_io_read_serial_port<4>(uint32_t);
template void memory_io_write<1>(uint32_t, uint32_t, uint32_t);
template void memory_io_write<2>(uint32_t, uint32_t, uint32_t);
template void memory_io_write<4>(uint32_t, uint32_t, uint32_t);

void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width_bits)
{
    const uint32_t old_mask = i_mask;
    uint32_t new_mask = ((value & mask) | (old_mask & ~mask)) & kPsxIrqBits;
    bool set_bit7 = false;
    bool cleared_bit7 = false;
    if ((old_mask & kImaskSio) != 0 && (new_mask & kImaskSio) == 0) {
        if (g_bus_devices.sio.card_should_hold_imask_bit7()) {
            new_mask |= kImaskSio;
            i_stat |= kImaskSio;
        } else {
            cleared_bit7 = true;
        }
    } else if ((old_mask & kImaskSio) == 0 && (new_mask & kImaskSio) != 0) {
        set_bit7 = true;
    }
    i_mask = new_mask;

    ImaskTraceRecord& r = imask_trace[imask_trace_idx];
    r.old_mask = old_mask;
    r.new_mask = new_mask;
    r.func_addr = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.width_bits = uint8_t(width_bits);
    r.set_bit7 = set_bit7;
    r.cleared_bit7 = cleared_bit7;
    r.in_exception = psx_get_in_exception() != 0;
    if (set_bit7)
        ++imask_bit7_set_count;
    if (cleared_bit7)
        ++imask_bit7_clear_count;
    ++imask_trace_count;
    imask_trace_idx = (imask_trace_idx + 1) % kImaskTraceSize;

    g_bus_devices.sio.card_handoff_on_imask(old_mask, new_mask);
    psx_irq_refresh_cause_ip2();
}

const ImaskTraceRecord* memory_get_imask_trace(int32_t* index, uint32_t* count)
{
    if (index)
        *index = imask_trace_idx;
    if (count)
        *count = imask_trace_count;
    return imask_trace;
}

uint32_t memory_get_imask_bit7_set_count() { return imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count() { return imask_bit7_clear_count; }
