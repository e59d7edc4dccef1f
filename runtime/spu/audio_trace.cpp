// The audio taps and the audio event ring. All storage is static: the system maps its pages only
// when first written, and recording never allocates. Only the debug server reads them, so taps and
// ring record nothing until it arms them (the taps also once the performance lines are on); the
// event counters count always. Each tap has one producer (the main thread,
// or the host's audio thread for tap 2); frames are stored as packed words through atomic
// references and the total is published last, so readers on another thread see no data race.
#include "runtime/spu/audio_trace.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "runtime/core/debug_rings.h"

namespace {

// Stereo frames go into one ring per tap with running statistics, and typed events go into a
// separate ring with counters beside it. Frame and event numbers grow without wrapping, and only
// the slot index is taken modulo the ring size. A tap reader loads the total first and then copies
// frames by absolute number. Events, counters and the host frame number are plain variables, so
// unlike the taps they must stay on one thread.
struct Tap {
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> nonzero{0};
    std::atomic<uint64_t> audible{0};
    std::atomic<uint32_t> peak{0};
    std::atomic<uint32_t> rate{kAudioDefaultRate};
};

inline constexpr int32_t kAudibleLevel = 256;

// One 32-bit word holds a stereo frame, so the four rings span 4 * 4,194,304 * 4 bytes = 64 MiB.
uint32_t s_tap_frames[kAudioTapCount][kAudioTapFrames];
// Set on the main thread; the host's audio thread feeds tap 2.
std::atomic<bool> s_taps_armed{false};
Tap s_taps[kAudioTapCount];

AudioTraceEvent s_events[kAudioEventCapacity];
// Both the number of events recorded and the sequence number of the next one.
uint64_t s_event_seq = 0;
uint32_t s_host_frame = 0;

struct Counters {
    uint64_t pump_calls, pump_skips, underruns, mutes, unmutes;
    uint32_t queue_high;
    int64_t queue_low;  // -1 until a render was seen
};
Counters s_counters{0, 0, 0, 0, 0, 0, -1};

bool valid_tap(int tap) { return tap >= 0 && tap < kAudioTapCount; }

// Left goes into the low half, right into the high half. The casts to uint16_t stop sign
// extension: l = -1, r = 1 gives 0x0001FFFF, while a sign-extended left sample would overwrite the
// right one.
uint32_t pack(int16_t l, int16_t r) { return uint16_t(l) | (uint32_t(uint16_t(r)) << 16); }

void count_event(uint16_t type, uint32_t argument)
{
    switch (type) {
    case kAudioEventRender:
        ++s_counters.pump_calls;
        s_counters.queue_high = std::max(s_counters.queue_high, argument);
        // The first render sets the low mark whatever its size, because -1 stands for no value
        // yet; later ones can only lower it.
        if (s_counters.queue_low < 0 || int64_t(argument) < s_counters.queue_low)
            s_counters.queue_low = argument;
        break;
    case kAudioEventSkip: ++s_counters.pump_skips; break;
    case kAudioEventUnderrun: ++s_counters.underruns; break;
    case kAudioEventMute: ++s_counters.mutes; break;
    case kAudioEventUnmute: ++s_counters.unmutes; break;
    default: break;
    }
}

}  // namespace

// Tap rates, the armed flag, the host frame number and the stored frames are kept. No producer may
// be inside audio_trace_pcm meanwhile, since it would write its earlier total back over the zero.
void audio_trace_init()
{
    for (Tap& t : s_taps) {
        t.total.store(0, std::memory_order_relaxed);
        t.nonzero.store(0, std::memory_order_relaxed);
        t.audible.store(0, std::memory_order_relaxed);
        t.peak.store(0, std::memory_order_relaxed);
    }
    s_event_seq = 0;
    s_counters = Counters{0, 0, 0, 0, 0, 0, -1};
}

bool audio_trace_taps_armed() { return debug_rings_armed() || s_taps_armed.load(std::memory_order_relaxed); }

void audio_trace_pcm(int tap, const int16_t* frames, int count)
{
    if (!valid_tap(tap) || frames == nullptr || count <= 0 || !audio_trace_taps_armed())
        return;
    Tap& t = s_taps[tap];
    uint32_t* ring = s_tap_frames[tap];
    // Relaxed is enough here, because only this tap's producer advances the total.
    const uint64_t total = t.total.load(std::memory_order_relaxed);
    uint64_t nonzero = 0, audible = 0;
    int32_t peak = int32_t(t.peak.load(std::memory_order_relaxed));
    for (int f = 0; f < count; ++f) {
        const int16_t l = frames[2 * f], r = frames[2 * f + 1];
        // The slot wraps at the ring's end: with total 4,194,303 and count 2, the frames land in
        // slots 4,194,303 and 0.
        std::atomic_ref<uint32_t>(ring[(total + uint64_t(f)) % kAudioTapFrames]).store(pack(l, r), std::memory_order_relaxed);
        // The level is the louder channel's magnitude, held in 32 bits because -32768 gives 32768,
        // which int16_t cannot hold.
        const int32_t m = std::max(std::abs(int32_t(l)), std::abs(int32_t(r)));
        nonzero += m != 0;
        audible += m > kAudibleLevel;
        peak = std::max(peak, m);
    }
    // A separate load and store loses no update only because each tap has a single producer; a
    // second one would need fetch_add.
    t.nonzero.store(t.nonzero.load(std::memory_order_relaxed) + nonzero, std::memory_order_relaxed);
    t.audible.store(t.audible.load(std::memory_order_relaxed) + audible, std::memory_order_relaxed);
    t.peak.store(uint32_t(peak), std::memory_order_relaxed);
    // The release store pairs with the acquire load in the readers: whoever sees the new total
    // also sees the frames and statistics stored before it.
    t.total.store(total + uint64_t(count), std::memory_order_release);
}

void audio_trace_arm_taps() { s_taps_armed.store(true, std::memory_order_relaxed); }

void audio_trace_copy_frames(int tap, uint64_t first, uint32_t count, int16_t* out)
{
    if (!valid_tap(tap) || out == nullptr)
        return;
    const uint32_t* ring = s_tap_frames[tap];
    // The range is not checked against the total. Frames that were overwritten come back as newer
    // ones and frames not yet written as whatever the slot holds, so the caller must stay within
    // the last kAudioTapFrames. `out` needs room for 2 * count samples.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w = std::atomic_ref<const uint32_t>(ring[(first + i) % kAudioTapFrames]).load(std::memory_order_relaxed);
        out[2 * i] = int16_t(uint16_t(w));
        out[2 * i + 1] = int16_t(uint16_t(w >> 16));
    }
}

void audio_trace_event(uint16_t type, int32_t value, uint32_t argument)
{
    // Counting comes before the armed test, so the counters advance even when the event itself is
    // not stored.
    count_event(type, argument);
    if (!debug_rings_armed())
        return;
    // Once full, the ring overwrites its oldest entry: event 524,288 takes slot 0 from event 0.
    AudioTraceEvent& e = s_events[s_event_seq % kAudioEventCapacity];
    e.seq = s_event_seq;
    e.tap0_total = s_taps[kAudioTapSpuOut].total.load(std::memory_order_relaxed);
    e.frame = s_host_frame;
    e.type = type;
    e.zero = 0;
    e.value = value;
    e.argument = argument;
    ++s_event_seq;
}

void audio_trace_note_frame(uint32_t frame) { s_host_frame = frame; }

void audio_trace_set_tap_rate(int tap, uint32_t rate)
{
    // A rate of 0 is ignored and the previous one stays.
    if (valid_tap(tap) && rate != 0)
        s_taps[tap].rate.store(rate, std::memory_order_relaxed);
}

uint32_t audio_trace_tap_rate(int tap)
{
    return valid_tap(tap) ? s_taps[tap].rate.load(std::memory_order_relaxed) : kAudioDefaultRate;
}

uint64_t audio_trace_tap_total(int tap)
{
    return valid_tap(tap) ? s_taps[tap].total.load(std::memory_order_acquire) : 0;
}

void audio_trace_get_stats(AudioTraceStats* out)
{
    if (out == nullptr)
        return;
    *out = AudioTraceStats{};
    for (int i = 0; i < kAudioTapCount; ++i) {
        const Tap& t = s_taps[i];
        // The four values are not one consistent set: while the host's thread feeds tap 2, the
        // statistics may already include a block that the frame total read before them does not.
        out->taps[i] = {t.total.load(std::memory_order_acquire), t.nonzero.load(std::memory_order_relaxed),
                        t.audible.load(std::memory_order_relaxed), t.peak.load(std::memory_order_relaxed)};
    }
    out->pump_calls = s_counters.pump_calls;
    out->pump_skips = s_counters.pump_skips;
    out->underruns = s_counters.underruns;
    out->queue_high = s_counters.queue_high;
    out->queue_low = s_counters.queue_low < 0 ? 0 : uint32_t(s_counters.queue_low);
    out->mutes = s_counters.mutes;
    out->unmutes = s_counters.unmutes;
    out->events_total = s_event_seq;
}

uint64_t audio_trace_events_total() { return s_event_seq; }

int audio_trace_events_get(AudioTraceEvent* out, int count)
{
    if (out == nullptr || count <= 0)
        return 0;
    const uint64_t kept = std::min<uint64_t>(s_event_seq, kAudioEventCapacity);
    const uint64_t n = std::min<uint64_t>(uint64_t(count), kept);
    // With 524,290 events recorded and 3 asked for, this copies events 524,287 to 524,289 from
    // slots 524,287, 0 and 1.
    for (uint64_t i = 0; i < n; ++i)
        out[i] = s_events[(s_event_seq - n + i) % kAudioEventCapacity];
    return int(n);
}

const char* audio_trace_event_name(uint16_t type)
{
    switch (type) {
    case kAudioEventReg: return "REG";
    case kAudioEventRender: return "RENDER";
    case kAudioEventSkip: return "SKIP";
    case kAudioEventUnderrun: return "UNDERRUN";
    case kAudioEventMute: return "MUTE";
    case kAudioEventUnmute: return "UNMUTE";
    case kAudioEventCdPush: return "CD_PUSH";
    case kAudioEventDmaFromRam: return "DMA";
    case kAudioEventXaZero: return "XA_ZERO";
    case kAudioEventSinkDrop: return "SINK_DROP";
    // Both DMA directions read out as the same name, so only the numeric type tells them apart.
    case kAudioEventDmaToRam: return "DMA";
    default: return "?";
    }
}
