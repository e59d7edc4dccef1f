// The SPU's read-outs for the debug server and freeze reports.
#include "runtime/spu/spu_cd_audio_internal.h"
#include "runtime/spu/spu_diag.h"

#include <algorithm>
#include <cstring>

#include "runtime/spu/spu_state.h"

namespace {

// Gathers SPU state into plain records for inspection, without changing the SPU. The bit-mask
// helpers fold per-voice state into one word with bit v for voice v, and the public functions
// combine those masks with stored registers, live state and the CD ring's counters. Output records
// are zeroed before they are filled, and a null output pointer is ignored. Registers show what was
// last written, while fields such as the envelope level, end flags and current volumes come from
// the running state, so the two can differ.
uint32_t playing_mask()
{
    uint32_t mask = 0;
    for (int v = 0; v < kSpuVoices; ++v)
        if (g_spu.voices[v].on != 0)
            mask |= 1u << v;
    return mask;
}

// Takes the index of the low register and relies on the high one following it directly.
uint32_t reg_mask(int lo) { return spu_voice_mask(g_spu.regs[lo], g_spu.regs[lo + 1]); }

// The side is added to the voice's register base, so 0 selects left and 1 right; voices 0 and 5 in
// sweep mode give 0x21.
uint32_t sweep_mask(int side)
{
    uint32_t mask = 0;
    for (int v = 0; v < kSpuVoices; ++v)
        if ((g_spu.regs[v * kVoiceRegs + side] & kVolSweepMode) != 0)
            mask |= 1u << v;
    return mask;
}

}  // namespace

void spu_debug_info(SpuDebugInfo* out)
{
    if (out == nullptr)
        return;
    *out = SpuDebugInfo{};
    out->ctrl = g_spu.regs[kRegCnt];
    out->active_mask = playing_mask();
    out->main_l = spu_volume_current(g_spu.regs[kRegMainVolL], g_spu.main_sweep[0]);
    out->main_r = spu_volume_current(g_spu.regs[kRegMainVolR], g_spu.main_sweep[1]);
    // The CD volumes are signed, so a register value of 0x8000 reads as -32768.
    out->cd_l = int16_t(g_spu.regs[kRegCdVolL]);
    out->cd_r = int16_t(g_spu.regs[kRegCdVolR]);
    out->key_on_count = g_spu.key_on_count;
    out->render_frames = g_spu.render_frames;
    out->nonzero_frames = g_spu.nonzero_frames;
    out->last_peak = g_spu.last_peak;
    out->peak = g_spu.peak;
    out->cd_frames = g_spu_cd.frame_count;
    out->cd_push_frames = g_spu_cd.push_frames;
    out->cd_overflow_frames = g_spu_cd.overflow_frames;
    out->cd_underflow_frames = g_spu_cd.underflow_frames;
    out->pmon = reg_mask(kRegPmonLo);
    out->non = reg_mask(kRegNonLo);
    out->eon = reg_mask(kRegEonLo);
    out->endx = g_spu.endx;
    out->irq_flag = g_spu.irq_flag;
    // Address registers count in units of 8 bytes: 0x1000 stands for byte address 0x8000.
    out->irq_addr = uint32_t(g_spu.regs[kRegIrqAddr]) * 8;
    out->reverb_on = (g_spu.regs[kRegCnt] & kCntReverbMaster) != 0;
    out->reverb_base = uint32_t(g_spu.regs[kRegWorkStart]) * 8;
    out->reverb_cur = g_spu.rev_cur;
}

void spu_get_global_state(SpuGlobalState* state)
{
    if (state == nullptr)
        return;
    *state = SpuGlobalState{};
    state->ctrl = g_spu.regs[kRegCnt];
    state->main_vol_l = g_spu.regs[kRegMainVolL];
    state->main_vol_r = g_spu.regs[kRegMainVolR];
    // These are the values last written to the key registers; active_mask below tells which voices
    // are playing now.
    state->kon = g_spu.kon_latch;
    state->koff = g_spu.koff_latch;
    state->pmon = reg_mask(kRegPmonLo);
    state->non = reg_mask(kRegNonLo);
    state->eon = reg_mask(kRegEonLo);
    state->endx = g_spu.endx;
    state->active_mask = playing_mask();
    state->irq_flag = g_spu.irq_flag;
    state->irq_addr = uint32_t(g_spu.regs[kRegIrqAddr]) * 8;
    state->reverb_on = (g_spu.regs[kRegCnt] & kCntReverbMaster) != 0;
    state->reverb_base = uint32_t(g_spu.regs[kRegWorkStart]) * 8;
    state->reverb_cur = g_spu.rev_cur;
    state->capture_pos = g_spu.capture_pos;
    state->noise_lfsr = g_spu.noise_lfsr;
    state->sweep_l_mask = sweep_mask(kVoiceRegVolL);
    state->sweep_r_mask = sweep_mask(kVoiceRegVolR);
    state->sweep_main = uint8_t(((g_spu.regs[kRegMainVolL] & kVolSweepMode) != 0 ? 1 : 0) |
                                ((g_spu.regs[kRegMainVolR] & kVolSweepMode) != 0 ? 2 : 0));
}

void spu_get_voice_state(int voice, SpuVoiceState* out)
{
    if (out == nullptr)
        return;
    *out = SpuVoiceState{};
    // Tested after the record is zeroed, so an invalid voice number still leaves the caller with
    // defined contents.
    if (voice < 0 || voice >= kSpuVoices)
        return;
    const SpuVoice& v = g_spu.voices[voice];
    out->on = v.on;
    for (int r = 0; r < kVoiceRegs; ++r)
        out->regs[r] = g_spu.regs[voice * kVoiceRegs + r];
    // The copied register holds whatever was last written there, so it is replaced with the live
    // envelope level, matching what spu_read returns for it.
    out->regs[kVoiceRegEnv] = v.env_level;
    out->cur_addr = v.cur_addr;
    out->repeat_addr = v.repeat_addr;
    out->block_flags = v.block_flags;
    out->sample_index = v.sample_index;
    out->phase = v.phase;
    out->env_level = v.env_level;
    out->env_phase = v.env_phase;
    out->vol_cur_l = spu_volume_current(g_spu.regs[voice * kVoiceRegs + kVoiceRegVolL], g_spu.voice_sweep[voice][0]);
    out->vol_cur_r = spu_volume_current(g_spu.regs[voice * kVoiceRegs + kVoiceRegVolR], g_spu.voice_sweep[voice][1]);
}

uint32_t spu_ram_peek(uint32_t offset, uint8_t* out, uint32_t length)
{
    if (out == nullptr || offset >= kSpuRamBytes)
        return 0;
    // The offset is already known to be below the RAM size, so the subtraction cannot wrap, and no
    // sum of offset and length is formed that could overflow. At offset 0x7FFF0 a request for 64
    // bytes copies 16.
    const uint32_t n = std::min(length, kSpuRamBytes - offset);
    std::memcpy(out, g_spu_ram + offset, n);
    return n;
}
