/*
 * Moves audio frames from a pushing thread to a pulling one through a float ring and resamples
 * them on the way out. rab_init builds the filter table and the ring and must succeed before any
 * push or pull. rab_push converts samples and advances write_pos; rab_pull measures the fill, lets
 * control_update trim the step, and then filters one output frame at a time at a fractional read
 * position. Pulling stays silent until the ring has once filled to the target, and every stop or
 * start goes through a short gain ramp.
 */
#include "host/rab.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

// Blackman window terms.
inline constexpr double kBlackmanA0 = 0.42;
inline constexpr double kBlackmanA1 = 0.5;
inline constexpr double kBlackmanA2 = 0.08;
// Cut-off relative to the input Nyquist band.
inline constexpr double kCutoff = 0.92;
inline constexpr double kSincZero = 1e-9;
inline constexpr double kRowSumMin = 1e-12;
// The ring keeps at least this much beyond the target, in milliseconds.
inline constexpr double kRingTargetHeadroomMs = 40.0;
// Spare frames beyond the filter window.
inline constexpr int64_t kRingSpareFrames = 2;
// Control loop step limits per pull, in milliseconds.
inline constexpr double kMinDtMs = 0.1;
inline constexpr double kMaxDtMs = 100.0;
// The start/stop ramp lasts 3 ms of output.
inline constexpr double kRampSeconds = 0.003;
inline constexpr double kSampleScaleIn = 1.0 / 32768.0;
inline constexpr double kSampleScaleOut = 32768.0;
inline constexpr double kSampleMax = 32767.0;
inline constexpr double kSampleMin = -32768.0;

// Window weight at offset x from the centre, 0 at and beyond the edges. At x = 0 the angle is pi
// and the three terms give 0.42 + 0.5 + 0.08 = 1.
double window_at(double x, int half)
{
    const double t = x / half;
    if (!(t > -1.0 && t < 1.0))
        return 0.0;
    const double a = std::numbers::pi * (t + 1.0);
    return kBlackmanA0 - kBlackmanA1 * std::cos(a) + kBlackmanA2 * std::cos(2.0 * a);
}

double sinc_at(double x, double cutoff)
{
    const double y = x * cutoff;
    // At the centre the quotient would be 0 / 0; its limit is 1, so the scaled result is the
    // cutoff itself.
    if (std::fabs(y) < kSincZero)
        return cutoff;
    return std::sin(std::numbers::pi * y) / (std::numbers::pi * y) * cutoff;
}

// Row p holds the weights for a read position p / phases past an input frame. Tap k sits at offset
// k + 1 - half from that frame: with 32 taps, half is 16, k = 15 is the frame itself, and the row
// reaches from 15 frames before it to 16 after.
void build_table(float* table, int taps, int phases, int half, double cutoff)
{
    for (int p = 0; p < phases; ++p) {
        float* row = table + size_t(p) * size_t(taps);
        const double frac = double(p) / phases;
        double sum = 0.0;
        for (int k = 0; k < taps; ++k) {
            const double x = double(k + 1 - half) - frac;
            const double c = window_at(x, half) * sinc_at(x, cutoff);
            row[k] = float(c);
            sum += c;
        }
        // Scaling each row to a sum of 1 gives all phases the same gain for a constant signal;
        // otherwise the level would ripple as the phase moves.
        if (sum > kRowSumMin) {
            const float norm = float(1.0 / sum);
            for (int k = 0; k < taps; ++k)
                row[k] *= norm;
        }
    }
}

int16_t to_s16(float sample, double gain)
{
    double v = double(sample) * gain * kSampleScaleOut;
    // The filter can overshoot full scale, and converting an out-of-range double to int16_t is
    // undefined, so the clamp has to come before the cast.
    v = std::clamp(v, kSampleMin, kSampleMax);
    return int16_t(std::nearbyint(v));
}

// One control-loop update per pull: the smoothed fill error drives the ratio adjustment.
void control_update(RabState* s, double fill_ms, int count)
{
    const RabConfig& c = s->cfg;
    // The elapsed time is taken from the number of frames asked for, not from a clock: 480 frames
    // at 48000 Hz count as 10 ms.
    const double dt_ms = std::clamp(count * 1000.0 / c.out_rate, kMinDtMs, kMaxDtMs);
    const double dt_s = dt_ms / 1000.0;
    const bool in_band = fill_ms > c.target_ms - c.deadband_ms && fill_ms < c.target_ms + c.deadband_ms;
    const double error = in_band ? 0.0 : (fill_ms - c.target_ms) / c.target_ms;
    // First-order smoothing. With dt_ms 10 and smooth_ms 75 the filtered error closes 10 / 85,
    // about 12 %, of its gap per pull.
    s->err_filtered += dt_ms / (c.smooth_ms + dt_ms) * (error - s->err_filtered);
    double u = c.kp * s->err_filtered + s->integral;
    // The integral moves only while the output is within its limits or the error pulls it back
    // towards them. Without this it would wind up during a long saturation and then hold the ratio
    // off target.
    const bool integrate = (u >= -c.max_adjust && u <= c.max_adjust) || (u > c.max_adjust && s->err_filtered < 0.0) ||
                           (u < -c.max_adjust && s->err_filtered > 0.0);
    if (integrate)
        s->integral = std::clamp(s->integral + c.ki * dt_s * s->err_filtered, -c.max_adjust, c.max_adjust);
    u = std::clamp(u, -c.max_adjust, c.max_adjust);
    // Limits how fast the pitch may drift: at slew_pct 0.75 a 10 ms pull changes the adjustment by
    // at most 0.000075.
    const double max_step = c.slew_pct / 100.0 * dt_s;
    s->adjustment += std::clamp(u - s->adjustment, -max_step, max_step);
    s->last_adjust.store(s->adjustment, std::memory_order_relaxed);
    // A ring that is too full gives a positive adjustment, hence a longer step that consumes input
    // faster; one that is too empty gives a shorter step.
    s->step = c.in_rate / c.out_rate * (1.0 + s->adjustment);
}

// The filter's dot product for one output frame: frames first .. first + taps - 1.
void interpolate(const RabState* s, int64_t first, const float* row, float* l, float* r)
{
    const int taps = s->cfg.taps;
    const int ch = s->cfg.channels;
    // first must not be negative, or the remainder would index before the ring; rab_pull holds its
    // output until the window starts at frame 0 or later.
    int64_t slot = first % s->capacity;
    float acc_l = 0.0f, acc_r = 0.0f;
    for (int k = 0; k < taps; ++k) {
        const float* frame = s->ring + size_t(slot) * size_t(ch);
        acc_l += frame[0] * row[k];
        if (ch == 2)
            acc_r += frame[1] * row[k];
        if (++slot == s->capacity)
            slot = 0;
    }
    *l = acc_l;
    *r = acc_r;
}

}  // namespace

void rab_config_defaults(RabConfig* cfg)
{
    *cfg = RabConfig{2, 48000.0, 48000.0, 32, 512, 180.0, 280.0, 0.02, 0.0, 0.005, 75.0, 0.75, 1.0};
}

// Returns kRabOk or the code of the first check that failed. Argument errors return before s is
// touched; an allocation failure leaves both pointers null. It resets positions and control state
// with plain writes, so neither thread may be using s meanwhile.
int rab_init(RabState* s, const RabConfig* cfg)
{
    if (s == nullptr || cfg == nullptr)
        return kRabNullArgument;
    if (cfg->channels != 1 && cfg->channels != 2)
        return kRabBadChannels;
    if (cfg->taps < 4 || cfg->taps % 2 != 0)
        return kRabBadTaps;
    if (cfg->phases < 16)
        return kRabBadPhases;
    // Written as a negated comparison so that a NaN rate is refused too.
    if (!(cfg->in_rate > 0.0) || !(cfg->out_rate > 0.0))
        return kRabBadRate;

    s->cfg = *cfg;
    s->half = cfg->taps / 2;
    s->table = nullptr;
    s->ring = nullptr;
    s->capacity = 0;
    s->write_pos.store(0, std::memory_order_relaxed);
    s->err_filtered = s->adjustment = s->integral = s->gain = 0.0;
    s->primed = 0;
    s->last_l = s->last_r = 0.0f;
    s->frames_pushed.store(0, std::memory_order_relaxed);
    s->frames_pulled.store(0, std::memory_order_relaxed);
    s->underruns.store(0, std::memory_order_relaxed);
    s->overruns.store(0, std::memory_order_relaxed);
    s->last_fill_ms.store(0.0, std::memory_order_relaxed);
    s->last_adjust.store(0.0, std::memory_order_relaxed);

    // When the output rate is lower, the cutoff falls with it so that content above the output's
    // Nyquist limit is filtered out: 48000 to 24000 Hz gives 0.46.
    const double cutoff = cfg->in_rate > cfg->out_rate ? kCutoff * cfg->out_rate / cfg->in_rate : kCutoff;
    s->table = static_cast<float*>(std::malloc(sizeof(float) * size_t(cfg->phases) * size_t(cfg->taps)));
    if (s->table == nullptr)
        return kRabNoTable;
    build_table(s->table, cfg->taps, cfg->phases, s->half, cutoff);

    const double ring_ms = std::max(cfg->target_ms + kRingTargetHeadroomMs, cfg->max_ms);
    // With the defaults the ring covers max(180 + 40, 280) = 280 ms, so 13440 + 32 + 2 = 13474
    // frames.
    s->capacity = int64_t(ring_ms * cfg->in_rate / 1000.0) + cfg->taps + kRingSpareFrames;
    s->ring = static_cast<float*>(std::calloc(size_t(s->capacity) * size_t(cfg->channels), sizeof(float)));
    if (s->ring == nullptr) {
        std::free(s->table);
        s->table = nullptr;
        return kRabNoRing;
    }
    // Starting at half - 1 puts the first tap of the first window exactly on frame 0.
    s->read_pos.store(double(s->half - 1), std::memory_order_release);
    s->step = cfg->in_rate / cfg->out_rate;
    return kRabOk;
}

// Both threads must have stopped using s. Clearing the pointers makes a second call harmless.
void rab_free(RabState* s)
{
    if (s == nullptr)
        return;
    std::free(s->table);
    std::free(s->ring);
    s->table = nullptr;
    s->ring = nullptr;
}

double rab_fill_ms(const RabState* s)
{
    const double w = double(s->write_pos.load(std::memory_order_acquire));
    const double r = s->read_pos.load(std::memory_order_acquire);
    return std::max(0.0, w - r) * 1000.0 / s->cfg.in_rate;
}

void rab_push(RabState* s, const int16_t* frames, int count)
{
    if (count <= 0)
        return;
    const int ch = s->cfg.channels;
    const uint64_t w = s->write_pos.load(std::memory_order_relaxed);
    // A frame that finds the ring full makes room by dropping the oldest one: the read position
    // moves on by one per dropped frame. The consumer may publish its own position meanwhile, so
    // the drops go in by compare-exchange and are counted again against the position it left.
    const double full = double(s->capacity - 1);
    // Acquire pairs with the consumer's exchange in rab_pull; a failed exchange below reloads r,
    // and the count starts over.
    double r = s->read_pos.load(std::memory_order_acquire);
    uint64_t dropped = 0;
    do {
        double occupancy = double(w) - r;
        dropped = 0;
        // With full at 100, an occupancy of 98 and 5 new frames, the first two fit and the other
        // three each push one out, so dropped is 3.
        for (int n = 0; n < count; ++n) {
            if (occupancy >= full) {
                ++dropped;
                occupancy -= 1.0;
            }
            occupancy += 1.0;
        }
    } while (dropped != 0 && !s->read_pos.compare_exchange_weak(r, r + double(dropped), std::memory_order_acq_rel,
                                                                 std::memory_order_acquire));
    int64_t slot = int64_t(w % uint64_t(s->capacity));
    for (int n = 0; n < count; ++n) {
        float* dst = s->ring + size_t(slot) * size_t(ch);
        for (int c = 0; c < ch; ++c)
            dst[c] = float(frames[size_t(n) * size_t(ch) + size_t(c)] * kSampleScaleIn);
        if (++slot == s->capacity)
            slot = 0;
    }
    // Published after the samples are written; the release pairs with the acquire load in
    // rab_pull, so a consumer that sees the new count also sees the frames.
    s->write_pos.store(w + uint64_t(count), std::memory_order_release);
    if (dropped != 0)
        s->overruns.fetch_add(dropped, std::memory_order_relaxed);
    s->frames_pushed.fetch_add(uint64_t(count), std::memory_order_relaxed);
}

void rab_pull(RabState* s, int16_t* out, int count)
{
    if (count <= 0)
        return;
    const RabConfig& c = s->cfg;
    const int ch = c.channels;
    const int half = s->half;
    // One snapshot serves the whole pull: frames pushed meanwhile wait for the next one.
    const uint64_t w = s->write_pos.load(std::memory_order_acquire);
    const double start = s->read_pos.load(std::memory_order_acquire);
    double pos = start;
    const double fill_ms = std::max(0.0, double(w) - pos) * 1000.0 / c.in_rate;
    s->last_fill_ms.store(fill_ms, std::memory_order_relaxed);
    // A latch: a later underrun does not clear it, so playback resumes as soon as enough frames
    // exist, without refilling to the target.
    if (s->primed == 0 && fill_ms >= c.target_ms)
        s->primed = 1;
    control_update(s, fill_ms, count);

    // At 48000 Hz a full fade takes 144 output frames.
    const double ramp = 1.0 / (c.out_rate * kRampSeconds);
    uint64_t underruns = 0;
    for (int i = 0; i < count; ++i) {
        bool hold = s->primed == 0;
        int64_t base = 0;
        if (!hold) {
            base = int64_t(std::floor(pos));
            // The last tap reads frame base + half, which must already have been written.
            if (base + half >= int64_t(w)) {
                ++underruns;
                hold = true;
            } else if (base - half < -1) {
                hold = true;
            }
        }
        // A hold repeats the last filtered frame at a falling gain and leaves pos where it is, so
        // a gap fades out instead of clicking and no input is skipped.
        if (hold) {
            s->gain = std::max(0.0, s->gain - ramp);
        } else {
            // Position 10.25 with 512 phases gives base 10 and row 128; the min keeps a product
            // that rounds up inside the table.
            const int phase = std::min(int((pos - double(base)) * c.phases), c.phases - 1);
            interpolate(s, base - half + 1, s->table + size_t(phase) * size_t(c.taps), &s->last_l, &s->last_r);
            pos += s->step;
            s->gain = std::min(1.0, s->gain + ramp);
        }
        out[size_t(i) * size_t(ch)] = to_s16(s->last_l, s->gain);
        if (ch == 2)
            out[size_t(i) * 2 + 1] = to_s16(s->last_r, s->gain);
    }
    // Frames the producer dropped during this pull moved the published position on; they are
    // skipped on top of what this pull consumed.
    double seen = start;
    // If the pull went from 1000 to 1480 while the producer dropped 20 frames, the exchange fails
    // once, seen becomes 1020 and 1500 is published.
    while (!s->read_pos.compare_exchange_weak(seen, pos + (seen - start), std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
    }
    if (underruns != 0)
        s->underruns.fetch_add(underruns, std::memory_order_relaxed);
    s->frames_pulled.fetch_add(uint64_t(count), std::memory_order_relaxed);
}

// The values are loaded one by one, so they may stem from slightly different moments. Fill and
// adjustment are those of the latest pull.
void rab_get_stats(const RabState* s, RabStats* out)
{
    out->frames_pushed = s->frames_pushed.load(std::memory_order_relaxed);
    out->frames_pulled = s->frames_pulled.load(std::memory_order_relaxed);
    out->underruns = s->underruns.load(std::memory_order_relaxed);
    out->overruns = s->overruns.load(std::memory_order_relaxed);
    out->fill_ms = s->last_fill_ms.load(std::memory_order_relaxed);
    out->adjust = s->last_adjust.load(std::memory_order_relaxed);
}
