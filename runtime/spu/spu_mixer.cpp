// The mixer: spu_render advances the whole SPU one sample per output frame.
#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>

#include "platform/byte_io.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu_envelope.h"
#include "runtime/spu/spu_internal.h"
#include "runtime/spu/spu_shadow.h"
#include "runtime/spu/spu_voice.h"
#include "runtime/spu/spu_voice_lanes.h"

namespace {

// Capture buffers in SPU RAM, 1 KiB each.
inline constexpr uint32_t kCaptureCdLeft = 0x000, kCaptureCdRight = 0x400;
inline constexpr uint32_t kCaptureVoice1 = 0x800, kCaptureVoice3 = 0xC00;
inline constexpr int kCaptureVoiceA = 1, kCaptureVoiceB = 3;
inline constexpr int32_t kProductMax = 0x3FFFFFFF;
inline constexpr int32_t kNoiseTimerStep = 0x20000;

// The dry voice sums of the current call (tap 3) and zeros for frames past them.
int16_t s_voice_sums[kShadowTapFrames * 2];
int16_t s_zero_frames[kShadowTapFrames * 2];

struct FrameSums {
    int32_t dry_l, dry_r;
    int32_t rev_l, rev_r;
    int32_t capture_a, capture_b;
};

// The capture buffers' samples of one frame (CD left, CD right, voice 1, voice 3) at the capture
// position, which then moves on. `irq_armed`: the IRQ check was armed when the call began (nothing
// in a call can arm it).
inline constexpr int kCaptureBuffers = 4;
inline constexpr uint32_t kCaptureBuffer[kCaptureBuffers] = {kCaptureCdLeft, kCaptureCdRight, kCaptureVoice1,
                                                            kCaptureVoice3};

void capture_frame(const int32_t (&samples)[kCaptureBuffers], bool irq_armed)
{
    const uint32_t position = g_spu.capture_pos;
    // The buffers lie in different IRQ units, so at most one access can hit: the checks may go
    // before the writes.
    if (irq_armed)
        for (uint32_t buffer : kCaptureBuffer)
            spu_irq_check(buffer + position, kSpuSampleBytes);
    uint8_t* at = g_spu_ram + position;
    platform::le_put_u16(at + kCaptureCdLeft, uint16_t(samples[0]));
    platform::le_put_u16(at + kCaptureCdRight, uint16_t(samples[1]));
    platform::le_put_u16(at + kCaptureVoice1, uint16_t(samples[2]));
    platform::le_put_u16(at + kCaptureVoice3, uint16_t(samples[3]));
    g_spu.capture_pos = (position + kSpuSampleBytes) & kSpuCapturePosMask;
}

void shadow_record(ShadowVoiceRecord* r, const SpuVoice& v, int32_t vol_l, int32_t vol_r)
{
    const int i = int(v.sample_index);
    const int last = kSpuBlockSamples - 1;
    r->s[0] = int16_t(spu_block_sample(v, std::max(i - 1, 0)));
    r->s[1] = int16_t(spu_block_sample(v, i));
    r->s[2] = int16_t(spu_block_sample(v, std::min(i + 1, last)));
    r->s[3] = int16_t(spu_block_sample(v, std::min(i + 2, last)));
    r->t = float(v.phase) / float(kSpuPhaseOne);
    r->env = v.env_level;
    r->vol_l = int16_t(vol_l / 2);
    r->vol_r = int16_t(vol_r / 2);
    r->valid = 1;
}

// What the registers fix for a call: the masks, every voice's envelope and sweep descriptions,
// the main volumes' sweeps and the reverb unit. It is kept from call to call with the register
// words it was made from, and made again only when one of them changed.
struct RegisterSetup {
    uint16_t cnt;
    uint32_t noise_mask, reverb_mask;
    uint32_t sweep_mask;  // voices with a volume sweep on either side
    SpuReverbLanes reverb_lanes;
    SpuAdsr adsr[kSpuVoices];
    SpuSweepStep sweep[kSpuVoices][2];
    SpuSweepStep main_sweep[2];
    SpuReverbUnit reverb;
};

void describe_registers(RegisterSetup* c)
{
    c->cnt = g_spu.regs[kRegCnt];
    c->noise_mask = spu_voice_mask(g_spu.regs[kRegNonLo], g_spu.regs[kRegNonHi]);
    c->reverb_mask = spu_voice_mask(g_spu.regs[kRegEonLo], g_spu.regs[kRegEonHi]);
    c->sweep_mask = 0;
    for (int n = 0; n < kSpuVoices; ++n) {
        const uint16_t* r = g_spu.regs + n * kVoiceRegs;
        c->adsr[n] = spu_adsr_describe(r[kVoiceRegAdsrLo], r[kVoiceRegAdsrHi]);
        c->sweep[n][0] = spu_sweep_describe(r[kVoiceRegVolL]);
        c->sweep[n][1] = spu_sweep_describe(r[kVoiceRegVolR]);
        if (c->sweep[n][0].on || c->sweep[n][1].on)
            c->sweep_mask |= 1u << n;
        c->reverb_lanes.mask[n] = ((c->reverb_mask >> n) & 1u) != 0 ? -1 : 0;
    }
    c->main_sweep[0] = spu_sweep_describe(g_spu.regs[kRegMainVolL]);
    c->main_sweep[1] = spu_sweep_describe(g_spu.regs[kRegMainVolR]);
    c->reverb = reverb_unit((c->cnt & kCntReverbMaster) != 0);
}

RegisterSetup s_register_setup;
alignas(16) uint16_t s_setup_regs[kSpuRegCount];
bool s_setup_made = false;

// Whether the registers differ from the ones the kept setup was made from. A voice's repeat
// address is left out: the voice itself rewrites it at loop starts, and no description uses it.
bool setup_registers_changed()
{
    constexpr int kWordsPerVector = 8;
    constexpr int kRepeatBytes = 0xC000;  // the byte mask of a voice's last word
    constexpr int kAllBytes = 0xFFFF;
    static_assert(kVoiceRegs == kWordsPerVector && kVoiceRegRepeat == kVoiceRegs - 1, "a voice fills one vector");
    int differ = 0;
    for (int i = 0; i < kSpuRegCount; i += kWordsPerVector) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g_spu.regs + i));
        const __m128i kept = _mm_load_si128(reinterpret_cast<const __m128i*>(s_setup_regs + i));
        int same = _mm_movemask_epi8(_mm_cmpeq_epi16(now, kept));
        if (i < kVoiceAreaRegs)
            same |= kRepeatBytes;
        differ |= same ^ kAllBytes;
    }
    return differ != 0;
}

const RegisterSetup& register_setup()
{
    if (!s_setup_made || setup_registers_changed()) {
        describe_registers(&s_register_setup);
        std::copy(g_spu.regs, g_spu.regs + kSpuRegCount, s_setup_regs);
        s_setup_made = true;
    }
    return s_register_setup;
}

// One call's setup: what the registers fix, and whether the IRQ check and the voice tap are armed
// (nothing in a call can arm either).
struct CallSetup {
    const RegisterSetup* r;
    bool irq_armed;
    bool voice_tap;
};

CallSetup describe_call() { return {&register_setup(), spu_irq_armed(), audio_trace_taps_armed()}; }

// The voices through one call: the lanes keep what stays fixed (the fixed volumes, and zeros for
// the voices that are off), and `live` the voices still playing (`playing` of them); a voice that
// stops is taken out of it before the next sample.
struct VoiceMix {
    SpuVoiceLanes lanes;
    uint32_t live;
    int playing;
};

void begin_voice_mix(VoiceMix* m, const CallSetup& c)
{
    m->live = 0;
    m->playing = 0;
    for (int n = 0; n < kSpuVoices; ++n) {
        m->lanes.sample[n] = m->lanes.env[n] = m->lanes.out[n] = 0;
        m->lanes.vol_l[n] = int16_t(spu_sweep_volume(c.r->sweep[n][0], g_spu.voice_sweep[n][0]));
        m->lanes.vol_r[n] = int16_t(spu_sweep_volume(c.r->sweep[n][1], g_spu.voice_sweep[n][1]));
        if (g_spu.voices[n].on != 0) {
            m->live |= 1u << n;
            ++m->playing;
        }
    }
}

// A sample with at most this many voices playing sums them one by one; more fill the vector groups.
inline constexpr int kSparseVoices = 4;
inline constexpr int kVoiceMaskBits = 32;  // the width of a voice mask

// The sample after the envelope of a voice, or 0 when it is not playing (its lanes are silent).
int32_t voice_out(const SpuVoiceLanes& lanes, uint32_t live, int n)
{
    return ((live >> n) & 1u) != 0 ? lanes.out[n] : 0;
}

// Steps every voice one sample and gathers its sample, envelope level and volumes; the products
// and sums follow. Shadow is null when the shadow mixer is off. The sweeps of all voices step,
// playing or not; a voice's sweep and its own steps touch nothing of another voice, so the sweeps
// go first.
template <bool kShadow>
void mix_voices(FrameSums* sums, const CallSetup& c, VoiceMix* m, ShadowFrame* shadow)
{
    SpuVoiceLanes& lanes = m->lanes;
    for (uint32_t rest = c.r->sweep_mask; rest != 0; rest &= rest - 1) {
        const int n = __builtin_ctz(rest);
        const SpuSweepStep* d = c.r->sweep[n];
        spu_sweep_step(d[0], &g_spu.voice_sweep[n][0]);
        spu_sweep_step(d[1], &g_spu.voice_sweep[n][1]);
        lanes.vol_l[n] = int16_t(spu_sweep_volume(d[0], g_spu.voice_sweep[n][0]));
        lanes.vol_r[n] = int16_t(spu_sweep_volume(d[1], g_spu.voice_sweep[n][1]));
    }
    if (kShadow)
        for (int n = 0; n < kSpuVoices; ++n)
            if (((m->live >> n) & 1u) == 0)
                shadow->voices[n].valid = 0;
    uint32_t live = m->live;
    // From the lowest playing voice to the highest: the loop visits none of the silent voices
    // around them.
    const int first = live != 0 ? __builtin_ctz(live) : 0;
    const int end = live != 0 ? kVoiceMaskBits - __builtin_clz(live) : 0;
    for (int n = first; n < end; ++n) {
        if (((live >> n) & 1u) == 0)
            continue;
        SpuVoice& v = g_spu.voices[n];
        if (v.on == 0) {
            lanes.sample[n] = lanes.env[n] = 0;
            live &= ~(1u << n);
            --m->playing;
            if (kShadow)
                shadow->voices[n].valid = 0;
            continue;
        }
        spu_voice_decode_if_due(n);
        lanes.sample[n] = spu_voice_sample(v, ((c.r->noise_mask >> n) & 1u) != 0, g_spu.noise_lfsr);
        lanes.env[n] = int16_t(v.env_level);
        if (kShadow)
            shadow_record(&shadow->voices[n], v, lanes.vol_l[n], lanes.vol_r[n]);
        spu_adsr_step(&v, c.r->adsr[n]);
        spu_voice_advance(&v, g_spu.regs[n * kVoiceRegs + kVoiceRegPitch]);
    }
    m->live = live;
    SpuLaneSums s{};
    if (m->playing <= kSparseVoices) {
        for (uint32_t rest = live; rest != 0; rest &= rest - 1) {
            const int n = __builtin_ctz(rest);
            spu_mix_voice(&lanes, n, ((c.r->reverb_mask >> n) & 1u) != 0, &s);
        }
    } else {
        s = spu_mix_lanes(&lanes, c.r->reverb_lanes, spu_lane_groups(live));
    }
    sums->dry_l += s.dry_l;
    sums->dry_r += s.dry_r;
    sums->rev_l += s.rev_l;
    sums->rev_r += s.rev_r;
    sums->capture_a = voice_out(lanes, live, kCaptureVoiceA);
    sums->capture_b = voice_out(lanes, live, kCaptureVoiceB);
}

void mix_cd(FrameSums* sums, uint16_t cnt, int16_t* cd_l, int16_t* cd_r)
{
    const bool took = spu_cd_take(cd_l, cd_r);
    if ((cnt & kCntCdEnable) == 0)
        return;
    if (!took) {
        if (g_spu_cd.push_frames > 0)
            ++g_spu_cd.underflow_frames;
        return;
    }
    const int32_t l = apply_volume(*cd_l, int16_t(g_spu.regs[kRegCdVolL]));
    const int32_t r = apply_volume(*cd_r, int16_t(g_spu.regs[kRegCdVolR]));
    sums->dry_l += l;
    sums->dry_r += r;
    if ((cnt & kCntCdReverb) != 0) {
        sums->rev_l += l;
        sums->rev_r += r;
    }
}

// SPUCNT bits 8-9 give the noise step (+4), bits 10-13 the noise shift.
inline constexpr uint32_t kNoiseStepShift = 8, kNoiseStepMask = 3, kNoiseStepBase = 4;
inline constexpr uint32_t kNoiseShiftShift = 10, kNoiseShiftMask = 0xF;

void step_noise(uint16_t cnt)
{
    g_spu.noise_timer -= int32_t(((cnt >> kNoiseStepShift) & kNoiseStepMask) + kNoiseStepBase);
    if (g_spu.noise_timer >= 0)
        return;
    const uint16_t x = g_spu.noise_lfsr;
    // The LFSR takes in the complement of bits 15, 12, 11 and 10 XORed together.
    const uint16_t feedback = ((x >> 15) ^ (x >> 12) ^ (x >> 11) ^ (x >> 10) ^ 1) & 1;
    g_spu.noise_lfsr = uint16_t((x << 1) | feedback);
    const int32_t reload = kNoiseTimerStep >> ((cnt >> kNoiseShiftShift) & kNoiseShiftMask);
    g_spu.noise_timer += reload;
    if (g_spu.noise_timer < 0)
        g_spu.noise_timer += reload;
}

// Runs the reverb every second frame and gives the reverb output this frame uses.
void step_reverb(const FrameSums& sums, const SpuReverbUnit& unit, bool irq_armed, int32_t* out_l, int32_t* out_r)
{
    if (g_spu.rev_phase == 0) {
        g_spu.rev_in_hold_l = sums.rev_l;
        g_spu.rev_in_hold_r = sums.rev_r;
        g_spu.rev_phase = 1;
        *out_l = g_spu.rev_out_l;
        *out_r = g_spu.rev_out_r;
        return;
    }
    const int32_t prev_l = g_spu.rev_out_l, prev_r = g_spu.rev_out_r;
    reverb_step(unit, irq_armed, clamp16((g_spu.rev_in_hold_l + sums.rev_l) >> 1), clamp16((g_spu.rev_in_hold_r + sums.rev_r) >> 1));
    g_spu.rev_phase = 0;
    *out_l = (prev_l + g_spu.rev_out_l) >> 1;
    *out_r = (prev_r + g_spu.rev_out_r) >> 1;
}

int16_t main_output(int32_t mixed, int32_t main_volume)
{
    const int32_t product = clamp16(mixed) * main_volume;
    return int16_t(product > kProductMax ? 0x7FFF : product >> 15);
}

bool any_voice_playing()
{
    for (const SpuVoice& v : g_spu.voices)
        if (v.on != 0)
            return true;
    return false;
}

// One frame with the SPU enabled.
void render_frame(int16_t* frame, const CallSetup& c, VoiceMix* voices, ShadowFrame* shadow, int16_t* voice_sum)
{
    const uint16_t cnt = c.r->cnt;
    const int32_t main_l = spu_sweep_volume(c.r->main_sweep[0], g_spu.main_sweep[0]);
    const int32_t main_r = spu_sweep_volume(c.r->main_sweep[1], g_spu.main_sweep[1]);
    spu_sweep_step(c.r->main_sweep[0], &g_spu.main_sweep[0]);
    spu_sweep_step(c.r->main_sweep[1], &g_spu.main_sweep[1]);
    if (shadow != nullptr) {
        shadow->main_l = int16_t(main_l / 2);
        shadow->main_r = int16_t(main_r / 2);
        shadow->enabled = 1;
        if (voices == nullptr)
            for (ShadowVoiceRecord& r : shadow->voices)
                r.valid = 0;
    }

    FrameSums sums{};
    if (voices != nullptr && shadow != nullptr)
        mix_voices<true>(&sums, c, voices, shadow);
    else if (voices != nullptr)
        mix_voices<false>(&sums, c, voices, nullptr);
    if (voice_sum != nullptr) {
        voice_sum[0] = int16_t(clamp16(sums.dry_l));
        voice_sum[1] = int16_t(clamp16(sums.dry_r));
    }

    int16_t cd_l = 0, cd_r = 0;
    mix_cd(&sums, cnt, &cd_l, &cd_r);

    capture_frame({cd_l, cd_r, sums.capture_a, sums.capture_b}, c.irq_armed);

    step_noise(cnt);

    int32_t rev_l, rev_r;
    step_reverb(sums, c.r->reverb, c.irq_armed, &rev_l, &rev_r);

    frame[0] = main_output(sums.dry_l + rev_l, main_l);
    frame[1] = main_output(sums.dry_r + rev_r, main_r);
}

void note_statistics(const int16_t* frames, int count)
{
    int32_t call_peak = 0;
    uint64_t nonzero = 0;
    for (int f = 0; f < count; ++f) {
        const int32_t m = std::max(std::abs(int32_t(frames[2 * f])), std::abs(int32_t(frames[2 * f + 1])));
        nonzero += m != 0;
        call_peak = std::max(call_peak, m);
    }
    g_spu.nonzero_frames += nonzero;
    g_spu.last_peak = call_peak;
    g_spu.peak = std::max(g_spu.peak, call_peak);
    g_spu.render_frames += uint64_t(count);
}

void feed_voice_tap(int count, bool voices)
{
    const int summed = std::min(count, kShadowTapFrames);
    audio_trace_pcm(kAudioTapVoices, voices ? s_voice_sums : s_zero_frames, summed);
    for (int done = summed; done < count; done += kShadowTapFrames)
        audio_trace_pcm(kAudioTapVoices, s_zero_frames, std::min(count - done, kShadowTapFrames));
}

}  // namespace

void spu_render(int16_t* frames, int count)
{
    if (frames == nullptr || count <= 0)
        return;
    const CallSetup setup = describe_call();
    const bool enabled = (setup.r->cnt & kCntEnable) != 0;
    const bool voices = any_voice_playing();
    VoiceMix mix;
    if (enabled && voices)
        begin_voice_mix(&mix, setup);
    ShadowFrame* shadow = spu_shadow_enabled() ? spu_shadow_tap_buffer() : nullptr;
    const int tapped = std::min(count, kShadowTapFrames);

    for (int f = 0; f < count; ++f) {
        ShadowFrame* shadow_frame = shadow != nullptr && f < tapped ? shadow + f : nullptr;
        int16_t* voice_sum = setup.voice_tap && f < tapped ? s_voice_sums + 2 * f : nullptr;
        if (!enabled) {
            frames[2 * f] = frames[2 * f + 1] = 0;
            if (shadow_frame != nullptr)
                shadow_frame->enabled = 0;
            continue;
        }
        render_frame(frames + 2 * f, setup, voices ? &mix : nullptr, shadow_frame, voice_sum);
    }
    spu_shadow_tap_set_count(shadow != nullptr ? tapped : 0);

    note_statistics(frames, count);
    spu_shadow_process(frames, count);
    audio_trace_pcm(kAudioTapSpuOut, frames, count);
    if (enabled && setup.voice_tap)
        feed_voice_tap(count, voices);
}
