// The resampling ring: carries signed 16-bit interleaved frames from the emulation thread (the
// producer) to the audio device thread (the consumer), converting the rate with a polyphase
// windowed-sinc filter and nudging the ratio so the buffered audio stays near a target.
//
// One producer and one consumer may run at the same time without a lock: the producer alone
// writes write_pos and the ring slots, the consumer moves read_pos by what it consumed, and a
// producer that finds the ring full moves read_pos on by the frames it drops; both change it by
// compare-exchange, so neither step is lost. The positions and the counters are atomics, so fill
// and statistics can be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

struct RabConfig {
    int32_t channels;     // interleaved channels, 1 or 2
    double in_rate;       // producer rate, Hz
    double out_rate;      // consumer (device) rate, Hz
    int32_t taps;         // filter length in input frames; even, at least 4
    int32_t phases;       // fractional positions of the filter table; at least 16
    double target_ms;     // buffered audio the control loop aims at
    double max_ms;        // ring size
    double kp;            // proportional gain
    double ki;            // integral gain per second
    double max_adjust;    // largest relative ratio adjustment, both signs
    double smooth_ms;     // time constant of the error filter
    double slew_pct;      // largest change of the adjustment per second, in percent
    double deadband_ms;   // half-width of the band around the target where the error is zero
};

struct RabState {
    RabConfig cfg;
    int32_t half;
    float* table;                 // phases x taps coefficients, row p for phase p
    float* ring;                  // capacity x channels samples in [-1, 1)
    int64_t capacity;             // frames
    std::atomic<uint64_t> write_pos;   // frames ever written (producer)
    std::atomic<double> read_pos;      // next output frame on the input time line
    // Consumer-only control state.
    double step;
    double err_filtered;
    double adjustment;
    double integral;
    double gain;
    int32_t primed;
    float last_l, last_r;
    std::atomic<uint64_t> frames_pushed, frames_pulled, underruns, overruns;
    std::atomic<double> last_fill_ms;
    std::atomic<double> last_adjust;
};

struct RabStats {
    uint64_t frames_pushed, frames_pulled, underruns, overruns;
    double fill_ms;
    double adjust;
};

// rab_init results.
inline constexpr int kRabOk = 0;
inline constexpr int kRabNullArgument = 1;
inline constexpr int kRabBadChannels = 2;
inline constexpr int kRabBadTaps = 3;
inline constexpr int kRabBadPhases = 4;
inline constexpr int kRabBadRate = 5;
inline constexpr int kRabNoTable = 6;
inline constexpr int kRabNoRing = 7;

void rab_config_defaults(RabConfig* cfg);
int rab_init(RabState* s, const RabConfig* cfg);
void rab_free(RabState* s);
double rab_fill_ms(const RabState* s);
// Producer side: appends count interleaved frames. Each frame that finds the ring full (capacity
// - 1 frames beyond the read position) drops the oldest one and counts an overrun, so the newest
// sound is kept.
void rab_push(RabState* s, const int16_t* frames, int count);
// Consumer side: produces count interleaved output frames.
void rab_pull(RabState* s, int16_t* out, int count);
void rab_get_stats(const RabState* s, RabStats* out);
