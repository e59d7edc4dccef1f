// The mixer: spu_render advances the whole SPU one sample per output frame.
#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>

#include "platform/byte_io.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_cd_audio_internal.h"
#include "runtime/spu/spu_envelope.h"
#include "runtime/spu/spu_mixer_setup.h"
#include "runtime/spu/spu_reverb.h"
#include "runtime/spu/spu_shadow.h"
#include "runtime/spu/spu_state.h"
#include "runtime/spu/spu_voice.h"
#include "runtime/spu/spu_voice_lanes.h"

namespace {

// Capture buffers in SPU RAM, 1 KiB each.
inline constexpr uint32_t kCaptureCdLeft = 0x000, kCaptureCdRight = 0x400;
inline constexpr uint32_t kCaptureVoice1 = 0x800, kCaptureVoice3 = 0xC00;
inline constexpr int32_t kProductMax = 0x3FFFFFFF;
inline constexpr int32_t kNoiseTimerStep = 0x20000;

// The dry voice sums of the current call (tap 3) and zeros for frames past them.
int16_t s_voice_sums[kShadowTapFrames * 2];
int16_t s_zero_frames[kShadowTapFrames * 2];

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
    for (uint32_t buffer : kCaptureBuffer)
        g_spu_ram_written.note(buffer + position);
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

// One call's setup: what the registers fix, and whether the IRQ check, the voice tap and the
// event ring are armed (nothing in a call can arm them).
struct CallSetup {
    const SpuRegisterSetup* r;
    bool irq_armed;
    bool voice_tap;
    bool events;
};

CallSetup describe_call() { return {&spu_register_setup(), spu_irq_armed(), audio_trace_taps_armed(), spu_events_armed()}; }

// A call renders in spans of frames: every voice runs through a span on its own, one voice after
// the other, and the frames are finished after that one by one (CD audio, capture, reverb and
// output). Voices touch nothing of each other, so only what a voice and the frames share sets the
// span: the order of IRQ checks and events, which single frames keep, and SPU RAM the frames
// write and a voice could decode.
struct SpanScratch {
    SpuVoiceSpan voice;
    SpuSpanSums sums;
    alignas(16) int16_t capture[2][kSpuSpanFrames];  // the capture voices after the envelope
    uint16_t noise[kSpuSpanFrames];                  // the noise generator at each frame
    alignas(16) int32_t mixed[2][kSpuSpanFrames];    // left and right before the main volumes
    alignas(16) int16_t main[2][kSpuSpanFrames];     // the main volumes
};

SpanScratch s_span;

// The span's frames in the taps: its first frame there (null without the tap) and how many of its
// frames they take.
struct SpanTaps {
    ShadowFrame* shadow;
    int16_t* voice_sum;
    int tapped;
};

// SPU RAM a frame writes: the capture buffers, and the reverb work area while the reverb writes.
inline constexpr uint32_t kCaptureEnd = kCaptureVoice3 + 0x400;
// A voice decodes a block when it has played the 28 samples of the one before; through a span it
// plays at most (its phase + frames × its pitch) / 4096 samples, and may decode once more at the
// start. A voice that could decode more than this many blocks (only a damaged snapshot's phase gives
// that) renders frame by frame.
inline constexpr uint64_t kMaxSpanBlocks = 64;

// Whether no playing voice can decode a block a frame of the span writes before the voice
// has run through the span.
bool voices_read_unwritten(const CallSetup& c, int frames)
{
    const uint32_t high_start = c.r->reverb.enabled ? c.r->reverb.base : kSpuRamBytes;
    for (int n = 0; n < kSpuVoices; ++n) {
        const SpuVoice& v = g_spu.voices[n];
        if (v.on == 0)
            continue;
        const uint64_t samples = (uint64_t(v.phase) + uint64_t(frames) * (c.r->play[n].pitch & kSpuPitchMask)) / kSpuPhaseOne;
        const uint64_t blocks = 2 + samples / kSpuBlockSamples;
        if (blocks > kMaxSpanBlocks || !spu_voice_blocks_avoid(v, int(blocks), kCaptureEnd, high_start))
            return false;
    }
    return true;
}

// The frames of the next span, at most `left`: one while the order of IRQ checks or events counts,
// or while a voice could read what the span writes.
int span_frames(const CallSetup& c, int left)
{
    const int frames = std::min(left, kSpuSpanFrames);
    if (frames == 1 || c.irq_armed || c.events || !voices_read_unwritten(c, frames))
        return 1;
    return frames;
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

// Steps the noise generator through the span, keeping its value at each frame: nothing else in a
// frame changes it, and noise voices play it before it steps.
void noise_through_span(uint16_t cnt, int frames)
{
    for (int f = 0; f < frames; ++f) {
        s_span.noise[f] = g_spu.noise_lfsr;
        step_noise(cnt);
    }
}

// The envelope steps left that only count (see spu_env_quiet_steps), each adding `increment`.
struct EnvCountdown {
    int32_t quiet;
    int32_t increment;
};

// A sweep through the span, its volume at each frame in `volume`. Between the steps that change
// its level a step only counts.
void sweep_through_span(const SpuSweepStep& d, SpuSweep* sweep, int16_t* volume, int frames)
{
    EnvCountdown countdown{0, 0};
    for (int f = 0; f < frames; ++f) {
        if (countdown.quiet > 0) {
            sweep->counter += countdown.increment;
            --countdown.quiet;
        } else {
            spu_sweep_step(d, sweep);
            countdown.quiet = spu_sweep_quiet_steps(d, *sweep, &countdown.increment);
        }
        volume[f] = sweep->level;
    }
}

// A voice's volumes at each frame of the span: its sweeps step every frame, whether it plays or not.
void voice_volumes(const CallSetup& c, int n, int frames)
{
    const SpuSweepStep* d = c.r->sweep[n];
    SpuSweep* sweep = g_spu.voice_sweep[n];
    if (((c.r->sweep_mask >> n) & 1u) == 0) {
        spu_fill_frames(s_span.voice.vol_l, frames, _mm_set1_epi16(d[0].fixed));
        spu_fill_frames(s_span.voice.vol_r, frames, _mm_set1_epi16(d[1].fixed));
        return;
    }
    int16_t* volumes[2] = {s_span.voice.vol_l, s_span.voice.vol_r};
    for (int side = 0; side < 2; ++side)
        sweep_through_span(d[side], &sweep[side], volumes[side], frames);
}

// Voice n's sample at a frame before the envelope, its block decoded first when it is due.
inline int16_t voice_sample_at(SpuVoice& v, int n, const SpuVoicePlay& p, uint16_t noise)
{
    spu_voice_decode_if_due(n, &v);
    return spu_voice_sample(v, p.noise, noise);
}

// Plays voice n through the span, gathering its sample and envelope level at each frame, and gives
// the frames it played: a voice that has stopped plays no further frame. Its position stays in
// locals meanwhile; decoding resets only the sample index, and a shadow record reads the voice's own.
template <bool kShadow>
int play_voice(SpuVoice& v, int n, const SpuVoicePlay& p, int frames, const SpanTaps& taps)
{
    SpuVoiceSpan& span = s_span.voice;
    uint32_t sample_index = v.sample_index, phase = v.phase;
    EnvCountdown countdown{0, 0};
    int f = 0;
    while (f < frames) {
        if (sample_index >= kSpuBlockSamples) {
            spu_voice_decode(n, &v);
            sample_index = 0;
        }
        span.sample[f] = p.noise ? int16_t(s_span.noise[f]) : spu_voice_interpolate(v, sample_index, phase);
        span.env[f] = int16_t(v.env_level);
        if (kShadow && f < taps.tapped) {
            v.sample_index = sample_index;
            v.phase = phase;
            shadow_record(&taps.shadow[f].voices[n], v, span.vol_l[f], span.vol_r[f]);
        }
        ++f;
        spu_voice_advance_position(&sample_index, &phase, p.pitch);
        if (countdown.quiet > 0) {
            v.env_counter += countdown.increment;
            --countdown.quiet;
            continue;
        }
        spu_adsr_step(&v, *p.adsr);
        if (v.on == 0)
            break;
        countdown.quiet = spu_adsr_quiet_steps(v, *p.adsr, &countdown.increment);
    }
    v.sample_index = sample_index;
    v.phase = phase;
    return f;
}

// Every voice through the span, its products added to the span's sums. Only a key on starts a
// voice, and none comes within a call, so a voice plays at the span's start or not at all in it.
void mix_voices(const CallSetup& c, int frames, const SpanTaps& taps)
{
    for (int n = 0; n < kSpuVoices; ++n) {
        SpuVoice& v = g_spu.voices[n];
        const bool playing = v.on != 0;
        if (!playing && ((c.r->sweep_mask >> n) & 1u) == 0)
            continue;
        voice_volumes(c, n, frames);
        if (!playing)
            continue;
        const SpuVoicePlay& p = c.r->play[n];
        const int played = taps.shadow != nullptr && taps.tapped > 0 ? play_voice<true>(v, n, p, frames, taps)
                                                                      : play_voice<false>(v, n, p, frames, taps);
        spu_mix_span(&s_span.voice, played, p.reverb, &s_span.sums);
        if (p.capture >= 0)
            std::copy_n(s_span.voice.out, played, s_span.capture[p.capture]);
    }
}

// A span of one frame: the same steps voice by voice, its sums kept at hand rather than in the
// span's arrays.
void mix_one_frame(const CallSetup& c, const SpanTaps& taps)
{
    for (uint32_t rest = c.r->sweep_mask; rest != 0; rest &= rest - 1) {
        const int n = __builtin_ctz(rest);
        spu_sweep_step(c.r->sweep[n][0], &g_spu.voice_sweep[n][0]);
        spu_sweep_step(c.r->sweep[n][1], &g_spu.voice_sweep[n][1]);
    }
    ShadowFrame* const shadow = taps.tapped > 0 ? taps.shadow : nullptr;
    SpuFrameSums sums{0, 0, 0, 0};
    for (int n = 0; n < kSpuVoices; ++n) {
        SpuVoice& v = g_spu.voices[n];
        if (v.on == 0)
            continue;
        const SpuVoicePlay& p = c.r->play[n];
        const int16_t vol_l = *p.volume[0], vol_r = *p.volume[1];
        const int16_t sample = voice_sample_at(v, n, p, s_span.noise[0]);
        const int16_t env = int16_t(v.env_level);
        if (shadow != nullptr)
            shadow_record(&shadow->voices[n], v, vol_l, vol_r);
        spu_adsr_step(&v, *p.adsr);
        spu_voice_advance(&v, p.pitch);
        const int16_t out = spu_mix_products(sample, env, vol_l, vol_r, p.reverb, &sums);
        if (p.capture >= 0)
            s_span.capture[p.capture][0] = out;
    }
    s_span.sums.dry_l[0] = sums.dry_l;
    s_span.sums.dry_r[0] = sums.dry_r;
    s_span.sums.rev_l[0] = sums.rev_l;
    s_span.sums.rev_r[0] = sums.rev_r;
}

void mix_cd(SpuFrameSums* sums, uint16_t cnt, int16_t* cd_l, int16_t* cd_r)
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

// Runs the reverb every second frame and gives the reverb output this frame uses.
void step_reverb(const SpuFrameSums& sums, const SpuReverbUnit& unit, bool irq_armed, int32_t* out_l, int32_t* out_r)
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

// Frame f of the span after its voices: the main volumes, CD audio, capture, reverb and output.
void finish_frame(const CallSetup& c, int f, const SpanTaps& taps)
{
    const uint16_t cnt = c.r->cnt;
    const int32_t main_l = spu_sweep_volume(c.r->main_sweep[0], g_spu.main_sweep[0]);
    const int32_t main_r = spu_sweep_volume(c.r->main_sweep[1], g_spu.main_sweep[1]);
    spu_sweep_step(c.r->main_sweep[0], &g_spu.main_sweep[0]);
    spu_sweep_step(c.r->main_sweep[1], &g_spu.main_sweep[1]);
    const bool tapped = f < taps.tapped;
    if (tapped && taps.shadow != nullptr) {
        taps.shadow[f].main_l = int16_t(main_l / 2);
        taps.shadow[f].main_r = int16_t(main_r / 2);
        taps.shadow[f].enabled = 1;
    }

    const SpuSpanSums& voices = s_span.sums;
    SpuFrameSums sums{voices.dry_l[f], voices.dry_r[f], voices.rev_l[f], voices.rev_r[f]};
    if (tapped && taps.voice_sum != nullptr) {
        taps.voice_sum[2 * f] = int16_t(clamp16(sums.dry_l));
        taps.voice_sum[2 * f + 1] = int16_t(clamp16(sums.dry_r));
    }

    int16_t cd_l = 0, cd_r = 0;
    mix_cd(&sums, cnt, &cd_l, &cd_r);

    capture_frame({cd_l, cd_r, s_span.capture[0][f], s_span.capture[1][f]}, c.irq_armed);

    int32_t rev_l, rev_r;
    step_reverb(sums, c.r->reverb, c.irq_armed, &rev_l, &rev_r);

    s_span.mixed[0][f] = sums.dry_l + rev_l;
    s_span.mixed[1][f] = sums.dry_r + rev_r;
    s_span.main[0][f] = int16_t(main_l);
    s_span.main[1][f] = int16_t(main_r);
}

// The span's output frames: each side clamped to 16 bits and scaled by its main volume, eight
// frames to a vector (a product of two -0x8000s saturates to 0x7FFF, as main_output gives).
void output_span(int16_t* frames, int count)
{
    using namespace spu_lanes;
    const int32_t* mixed_l = s_span.mixed[0];
    const int32_t* mixed_r = s_span.mixed[1];
    int f = 0;
    for (; f + kSpuLaneWidth <= count; f += kSpuLaneWidth) {
        const __m128i* l32 = reinterpret_cast<const __m128i*>(mixed_l + f);
        const __m128i* r32 = reinterpret_cast<const __m128i*>(mixed_r + f);
        __m128i lo, hi;
        product_shift(_mm_packs_epi32(_mm_load_si128(l32), _mm_load_si128(l32 + 1)), load(s_span.main[0] + f), &lo, &hi);
        const __m128i out_l = _mm_packs_epi32(lo, hi);
        product_shift(_mm_packs_epi32(_mm_load_si128(r32), _mm_load_si128(r32 + 1)), load(s_span.main[1] + f), &lo, &hi);
        const __m128i out_r = _mm_packs_epi32(lo, hi);
        __m128i* at = reinterpret_cast<__m128i*>(frames + 2 * f);
        _mm_storeu_si128(at, _mm_unpacklo_epi16(out_l, out_r));
        _mm_storeu_si128(at + 1, _mm_unpackhi_epi16(out_l, out_r));
    }
    for (; f < count; ++f) {
        frames[2 * f] = main_output(mixed_l[f], s_span.main[0][f]);
        frames[2 * f + 1] = main_output(mixed_r[f], s_span.main[1][f]);
    }
}

// One span with the SPU enabled; `voices`: a voice played at the call's start (else no voice sweep
// steps either).
void render_span(int16_t* frames, int count, const CallSetup& c, bool voices, const SpanTaps& taps)
{
    SpuSpanSums& sums = s_span.sums;
    for (int32_t* sum : {sums.dry_l, sums.dry_r, sums.rev_l, sums.rev_r})
        spu_fill_frames(sum, count, _mm_setzero_si128());
    for (int16_t* capture : s_span.capture)
        spu_fill_frames(capture, count, _mm_setzero_si128());
    noise_through_span(c.r->cnt, count);
    if (taps.shadow != nullptr)
        for (int f = 0; f < taps.tapped; ++f)
            for (ShadowVoiceRecord& r : taps.shadow[f].voices)
                r.valid = 0;
    if (voices && count == 1)
        mix_one_frame(c, taps);
    else if (voices)
        mix_voices(c, count, taps);
    for (int f = 0; f < count; ++f)
        finish_frame(c, f, taps);
    output_span(frames, count);
}

// The call's statistics: frames with a sample other than 0, and the largest magnitude (the largest
// sample, or the smallest one negated), four frames to a vector.
void note_statistics(const int16_t* frames, int count)
{
    constexpr int kFramesPerVector = 4;
    __m128i most = _mm_setzero_si128(), least = most;
    int silent = 0;
    int f = 0;
    for (; f + kFramesPerVector <= count; f += kFramesPerVector) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * f));
        most = _mm_max_epi16(most, x);
        least = _mm_min_epi16(least, x);
        silent += __builtin_popcount(uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, _mm_setzero_si128())))));
    }
    int32_t call_peak = 0;
    if (f > 0) {
        alignas(16) int16_t lanes_most[kSpuLaneWidth], lanes_least[kSpuLaneWidth];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes_most), most);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes_least), least);
        for (int i = 0; i < kSpuLaneWidth; ++i)
            call_peak = std::max({call_peak, int32_t(lanes_most[i]), -int32_t(lanes_least[i])});
    }
    uint64_t nonzero = uint64_t(f - silent);
    for (; f < count; ++f) {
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
    ShadowFrame* shadow = spu_shadow_enabled() ? spu_shadow_tap_buffer() : nullptr;
    const int tapped = std::min(count, kShadowTapFrames);

    if (!enabled) {
        std::fill_n(frames, size_t(count) * 2, int16_t(0));
        if (shadow != nullptr)
            for (int f = 0; f < tapped; ++f)
                shadow[f].enabled = 0;
    }
    for (int done = 0; enabled && done < count;) {
        const int span = span_frames(setup, count - done);
        const bool in_taps = done < tapped;
        const SpanTaps taps{in_taps && shadow != nullptr ? shadow + done : nullptr,
                            in_taps && setup.voice_tap ? s_voice_sums + 2 * done : nullptr, std::clamp(tapped - done, 0, span)};
        render_span(frames + 2 * done, span, setup, voices, taps);
        done += span;
    }
    spu_shadow_tap_set_count(shadow != nullptr ? tapped : 0);

    note_statistics(frames, count);
    spu_shadow_process(frames, count);
    audio_trace_pcm(kAudioTapSpuOut, frames, count);
    if (enabled && setup.voice_tap)
        feed_voice_tap(count, voices);
}
