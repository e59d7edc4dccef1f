// The SPU's registers: start-up, register writes and reads, the transfer FIFO, and the sound RAM as
// snapshots and the rollback ring reach it.
#include "runtime/spu/spu.h"

#include <cstring>

#include "runtime/core/bus_devices.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu_cd_audio.h"
#include "runtime/spu/spu_events.h"
#include "runtime/spu/spu_shadow.h"
#include "runtime/spu/spu_state.h"
#include "runtime/spu/spu_voice.h"

namespace {

// Holds the register side of the SPU: 16-bit bus writes and reads, and the FIFO path into sound
// RAM. A write is first stored in the register array and then acted on, moving voice, sweep,
// transfer, reverb or interrupt state in g_spu. A read returns the stored value except where the
// hardware shows live state, such as envelope levels, sweeping volumes, end flags and status.
// spu_init must run first, since it attaches these handlers to the bus and clears the shared
// state. RAM writes made here are also noted by page for the rollback snapshots.
inline constexpr uint32_t kFifoBytes = 2;

bool in_voice_area(int index) { return index < kVoiceAreaRegs; }

// Key on/off and the masks: the low register holds voices 0-15, the high one 16-23.
inline constexpr uint32_t kLowMask = 0xFFFF;
inline constexpr uint32_t kHighVoicesMask = 0xFF;

// Replaces one half of a 24-bit voice latch and keeps the other: a high write of 0x00AB over
// 0x001234 gives 0xAB1234. Bits 8-15 of a high write name no voice and are dropped.
uint32_t merge_half(uint32_t latch, bool high, uint16_t value)
{
    return high ? (latch & kLowMask) | ((value & kHighVoicesMask) << kSpuVoicesLow) : (latch & ~kLowMask) | value;
}

void for_each_voice_bit(bool high, uint16_t value, void (*action)(int))
{
    const int first = high ? kSpuVoicesLow : 0;
    const int last = high ? kSpuVoices : kSpuVoicesLow;
    for (int v = first; v < last; ++v)
        if ((value >> (v - first)) & 1u)
            action(v);
}

void write_voice_reg(int index, uint16_t value)
{
    const int voice = index / kVoiceRegs;
    const int reg = index % kVoiceRegs;
    if (reg == kVoiceRegRepeat) {
        g_spu.voices[voice].repeat_addr = (uint32_t(value) * 8) & kSpuBlockAddrMask;
    } else if (reg == kVoiceRegVolL || reg == kVoiceRegVolR) {
        // The volume register number doubles as the side index of the sweep.
        SpuSweep& sweep = g_spu.voice_sweep[voice][reg];
        // A fixed volume takes effect at once, doubled to full 16-bit scale: 0x3FFF becomes
        // 0x7FFE, and 0x4000 becomes -32768. In sweep mode the level is left alone, so the sweep
        // carries on from the current volume.
        if ((value & kVolSweepMode) == 0)
            sweep.level = int16_t(uint16_t(value << 1));
        sweep.counter = 0;
    }
}

void write_main_volume(int side, uint16_t value)
{
    SpuSweep& sweep = g_spu.main_sweep[side];
    if ((value & kVolSweepMode) == 0)
        sweep.level = int16_t(uint16_t(value << 1));
    sweep.counter = 0;
}

void fifo_write(uint16_t value)
{
    // The check uses the address about to be written, so it has to come before the advance below.
    spu_irq_check(g_spu.transfer_addr, kFifoBytes);
    if (g_spu.transfer_addr + 1 < kSpuRamBytes) {
        g_spu_ram[g_spu.transfer_addr] = uint8_t(value);
        g_spu_ram[g_spu.transfer_addr + 1] = uint8_t(value >> 8);
        g_spu_ram_written.note_range(g_spu.transfer_addr, 2);
    }
    // The address wraps at the end of sound RAM: after a write at 0x7FFFE the next one lands at 0.
    g_spu.transfer_addr = (g_spu.transfer_addr + kFifoBytes) & kSpuRamMask;
}

uint16_t read_volume_mirror(uint32_t addr)
{
    const uint32_t offset = addr - kSpuVolumeMirrorBase;
    // Each voice has two 16-bit entries, left then right: 0x1F801E06 is offset 6, which is voice
    // 1, right.
    const int voice = int(offset / 4);
    const int side = int((offset >> 1) & 1);
    return uint16_t(spu_volume_current(g_spu.regs[voice * kVoiceRegs + side], g_spu.voice_sweep[voice][side]));
}

// Status: SPUCNT bits 0-5, bit 6 the interrupt flag, bit 7 SPUCNT bit 5, bit 11 the capture half.
inline constexpr uint16_t kStatusCntBits = 0x3F;
inline constexpr uint16_t kCntBit5 = 1u << 5;
inline constexpr uint16_t kStatusCntBit5 = 1u << 7;
inline constexpr uint32_t kCaptureHalfBit = 1u << 9;
inline constexpr uint16_t kStatusCaptureHalf = 1u << 11;

uint16_t read_status()
{
    const uint16_t cnt = g_spu.regs[kRegCnt];
    uint16_t s = cnt & kStatusCntBits;
    if (g_spu.irq_flag != 0)
        s |= kSpuCntIrqEnable;
    if ((cnt & kCntBit5) != 0)
        s |= kStatusCntBit5;
    if ((g_spu.capture_pos & kCaptureHalfBit) != 0)
        s |= kStatusCaptureHalf;
    return s;
}

}  // namespace

void spu_init()
{
    memory_attach_spu({.read = spu_read, .write = spu_write});
    g_spu = SpuState{};
    std::memset(g_spu_ram, 0, sizeof g_spu_ram);
    // The clear above bypasses the page notes, so all pages are marked; otherwise a rollback
    // snapshot could keep stale contents.
    g_spu_ram_written.note_all();
    spu_cd_audio_reset();
    spu_timing_reset();
    spu_event_reset();
    spu_shadow_reset();
}

void spu_write(uint32_t addr, uint32_t value)
{
    if (addr < kSpuRegBase || addr > kSpuRegEnd)
        return;
    const uint16_t v = uint16_t(value);
    const int index = spu_reg_index(addr);
    audio_trace_event(kAudioEventReg, int32_t(addr), v);
    // Stored before the dispatch, so that whatever the cases below call finds the new value in the
    // register array.
    g_spu.regs[index] = v;

    if (in_voice_area(index)) {
        write_voice_reg(index, v);
        return;
    }
    switch (index) {
    case kRegMainVolL:
    case kRegMainVolR:
        write_main_volume(index - kRegMainVolL, v);
        break;
    case kRegKonLo:
    case kRegKonHi:
        for_each_voice_bit(index == kRegKonHi, v, spu_voice_key_on);
        // The latch records the last value written to each half; it does not track which voices
        // are still playing.
        g_spu.kon_latch = merge_half(g_spu.kon_latch, index == kRegKonHi, v);
        break;
    case kRegKoffLo:
    case kRegKoffHi:
        for_each_voice_bit(index == kRegKoffHi, v, spu_voice_key_off);
        g_spu.koff_latch = merge_half(g_spu.koff_latch, index == kRegKoffHi, v);
        break;
    case kRegWorkStart:
        g_spu.rev_cur = uint32_t(v) * 8;
        break;
    case kRegIrqAddr:
        // The interrupt address may have moved onto the current transfer address, so the match is
        // tested now and not just at the next transfer.
        spu_irq_check(g_spu.transfer_addr, kFifoBytes);
        break;
    case kRegTransferAddr:
        g_spu.transfer_addr = uint32_t(v) * 8;
        spu_irq_check(g_spu.transfer_addr, kFifoBytes);
        break;
    case kRegFifo:
        fifo_write(v);
        break;
    case kRegCnt:
        // Clearing the enable bit also acknowledges a pending interrupt; writing it set leaves the
        // flag and tests the transfer address again.
        if ((v & kSpuCntIrqEnable) == 0)
            g_spu.irq_flag = 0;
        else
            spu_irq_check(g_spu.transfer_addr, kFifoBytes);
        break;
    default:
        break;
    }
}

uint32_t spu_read(uint32_t addr)
{
    // The mirror lies above the register range, so it must be tested before the range check that
    // returns 0.
    if (addr >= kSpuVolumeMirrorBase && addr <= kSpuVolumeMirrorEnd)
        return read_volume_mirror(addr);
    if (addr < kSpuRegBase || addr > kSpuRegEnd)
        return 0;
    const int index = spu_reg_index(addr);
    const uint16_t reg = g_spu.regs[index];
    if (in_voice_area(index)) {
        const int voice = index / kVoiceRegs;
        const int r = index % kVoiceRegs;
        if (r == kVoiceRegEnv)
            return g_spu.voices[voice].env_level;
        // In sweep mode the register holds sweep settings, so the running level is returned
        // instead; a fixed volume reads back as written.
        if ((r == kVoiceRegVolL || r == kVoiceRegVolR) && (reg & kVolSweepMode) != 0)
            return uint16_t(g_spu.voice_sweep[voice][r].level);
        return reg;
    }
    switch (index) {
    case kRegStatus:
        return read_status();
    case kRegCurMainL:
    case kRegCurMainR: {
        const int side = index - kRegCurMainL;
        return uint16_t(spu_volume_current(g_spu.regs[kRegMainVolL + side], g_spu.main_sweep[side]));
    }
    case kRegEndxLo:
        return g_spu.endx & kLowMask;
    case kRegEndxHi:
        return (g_spu.endx >> kSpuVoicesLow) & kHighVoicesMask;
    case kRegMainVolL:
    case kRegMainVolR:
        if ((reg & kVolSweepMode) != 0)
            return uint16_t(g_spu.main_sweep[index - kRegMainVolL].level);
        return reg;
    default:
        return reg;
    }
}

uint8_t* spu_get_ram_ptr() { return g_spu_ram; }
uint8_t* spu_get_ram() { return g_spu_ram; }
uint32_t spu_get_ram_bytes() { return kSpuRamBytes; }
void spu_ram_written_note(uint32_t offset, uint32_t len) { g_spu_ram_written.note_range(offset, len); }
void spu_ram_written_take(uint64_t pages[kSpuRamPageWords]) { g_spu_ram_written.take(0, pages); }
