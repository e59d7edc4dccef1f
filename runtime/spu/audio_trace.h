// The audio tap: the last 4,194,304 frames of four audio streams with their statistics, a ring of
// audio events, and WAV dumps of a stream into the diagnostics folder. Tap 2 is fed by the host's
// audio thread while the main thread reads it: each tap is a single-producer ring whose frames,
// total and statistics are atomics, so a reader never races the writer (a frame being overwritten
// may read as its newer value).
#pragma once

#include <cstdint>

inline constexpr uint32_t kAudioTapFrames = 4194304;
inline constexpr int kAudioTapCount = 4;
inline constexpr int kAudioTapSpuOut = 0;   // "spu_out": the SPU's final output
inline constexpr int kAudioTapCdIn = 1;     // "cd_in": CD audio pushed into the SPU
inline constexpr int kAudioTapHost = 2;     // "host": what the host sends to the audio device
inline constexpr int kAudioTapVoices = 3;   // the SPU's dry voice sum
inline constexpr uint32_t kAudioDefaultRate = 44100;
inline constexpr uint32_t kAudioEventCapacity = 524288;

// Audio event types.
inline constexpr uint16_t kAudioEventReg = 1, kAudioEventRender = 2, kAudioEventSkip = 3, kAudioEventUnderrun = 4;
inline constexpr uint16_t kAudioEventMute = 5, kAudioEventUnmute = 6, kAudioEventCdPush = 7, kAudioEventDmaFromRam = 8;
inline constexpr uint16_t kAudioEventXaZero = 9, kAudioEventSinkDrop = 10, kAudioEventDmaToRam = 11;

struct AudioTraceEvent {
    uint64_t seq;
    uint64_t tap0_total;   // spu_out frames at that moment
    uint32_t frame;        // host frame (audio_trace_note_frame)
    uint16_t type;
    uint16_t zero;
    int32_t value;
    uint32_t argument;
};

struct AudioTapStats {
    uint64_t frames;
    uint64_t nonzero;      // frames with any sound
    uint64_t audible;      // frames louder than 256
    uint32_t peak;
};

struct AudioTraceStats {
    AudioTapStats taps[kAudioTapCount];
    uint64_t pump_calls;
    uint64_t pump_skips;
    uint64_t underruns;
    uint32_t queue_high;
    uint32_t queue_low;    // 0 while no render was seen
    uint64_t mutes;
    uint64_t unmutes;
    uint64_t events_total;
};

// Clears all tap totals, statistics, the event ring position and the counters.
void audio_trace_init();
// Appends interleaved stereo frames to a tap; ignored for a tap above 3, no frames or count < 1.
void audio_trace_pcm(int tap, const int16_t* frames, int count);
void audio_trace_event(uint16_t type, int32_t value, uint32_t argument);
void audio_trace_note_frame(uint32_t frame);
void audio_trace_set_tap_rate(int tap, uint32_t rate);
uint32_t audio_trace_tap_rate(int tap);

// The taps record from now on even while the debug server's rings are not armed: the performance
// lines read their totals (the SPU's rate). They stay armed.
void audio_trace_arm_taps();
// Whether the taps record (the debug server's rings or audio_trace_arm_taps armed them).
bool audio_trace_taps_armed();

void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(int tap);
uint64_t audio_trace_events_total();
// The latest `count` events (at most those kept), oldest first; returns how many.
int audio_trace_events_get(AudioTraceEvent* out, int count);
// Name of an event type in read-outs ("?" for unknown ones).
const char* audio_trace_event_name(uint16_t type);

// Copies frames [first, first + count) of a tap (absolute frame numbers, all still kept) into
// `out` as interleaved stereo.
void audio_trace_copy_frames(int tap, uint64_t first, uint32_t count, int16_t* out);

// Writes frames of a tap as a WAV file named `name` in the diagnostics folder. `name` must be a
// plain file name. A negative start begins at the oldest kept frame; otherwise start is an absolute
// frame number raised to the oldest kept. Count 0 takes all. The frames written, or -1.
int64_t audio_trace_dump_wav(int tap, const char* name, int64_t start, int64_t count);
