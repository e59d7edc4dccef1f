/*
 * Stamps the stages of each host frame into a fixed ring and turns them into JSON on request.
 * latency_ring_frame_begin opens an entry, and the restamp and mark calls write to whichever entry
 * is newest, so a frame's marks must come before the next frame begins. Both JSON functions start
 * a window's length behind s_count, walk forward, skip entries the ring has lost and convert ticks
 * to microseconds. The ring, the counter and the array the statistics are sorted in are shared
 * without a lock, so calls must not overlap.
 */
#include "runtime/diag/latency_ring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/host_clock.h"

namespace {

inline constexpr int kDefaultWindow = 240;
inline constexpr int kDefaultDumpCount = 120;
inline constexpr size_t kBackendChars = 16;
inline constexpr int kEntryReserve = 128;
inline constexpr double kMicrosPerSecond = 1000000.0;
inline constexpr double kP50 = 0.5, kP95 = 0.95;

// A stamp of 0 means the stage has not been reached; seq is the number of the frame that owns the
// slot.
struct LatencyEntry {
    uint64_t input, paced, swap_begin, swap_end, seq;
};

LatencyEntry s_ring[kLatencyRingSize];
// Frames opened since the last reset. It keeps growing past the ring's size, and the newest entry
// is number s_count - 1.
uint64_t s_count = 0;
char s_backend[kBackendChars] = "?";
int s_present_mode = 1;
// Scratch space: filled anew before each append_stat, which sorts it in place.
double s_values[kLatencyRingSize];

uint64_t now_ticks()
{
    uint64_t t = 0;
    platform::host_clock_linux().counter(&t);
    return t;
}

double us_per_tick()
{
    const uint64_t f = platform::host_clock_linux().counter_frequency();
    // A frequency of 0 counts as a million ticks a second, which avoids the division by zero.
    return kMicrosPerSecond / double(f != 0 ? f : uint64_t(kMicrosPerSecond));
}

// Frame n loses its slot to frame n + 4096: after 5000 frames, slot 100 holds frame 4196, so frame
// 100 is no longer valid. The first test keeps a zeroed slot 0 from passing for frame 0 after a
// reset.
bool valid(uint64_t n) { return n < s_count && s_ring[n % kLatencyRingSize].seq == n; }

// Appends one statistic of s_values[0..n) to the text.
int append_stat(char* buf, int size, int len, const char* name, int n)
{
    // Once sorted, the extremes are at the ends and a percentile is an index cut to a whole
    // number: of 10 values, p50 is number 5 and p95 number 9, counted from 0.
    std::sort(s_values, s_values + n);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += s_values[i];
    const double mean = n > 0 ? sum / n : 0.0;
    const double lo = n > 0 ? s_values[0] : 0.0, hi = n > 0 ? s_values[n - 1] : 0.0;
    const double p50 = n > 0 ? s_values[int(kP50 * n)] : 0.0, p95 = n > 0 ? s_values[int(kP95 * n)] : 0.0;
    const int w = std::snprintf(buf + len, size_t(size - len),
                                "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,"
                                "\"n\":%d}",
                                name, mean, lo, hi, p50, p95, n);
    // snprintf returns the length it needed, so a statistic that did not fit leaves len unchanged
    // and the next write goes over its partial text.
    return w > 0 && w < size - len ? len + w : len;
}

}  // namespace

uint64_t latency_ring_frame_begin()
{
    const uint64_t n = s_count;
    const uint64_t stamp = now_ticks();
    // Zeroing the later stamps clears those of the frame that used this slot 4096 frames earlier.
    s_ring[n % kLatencyRingSize] = {stamp, 0, 0, 0, n};
    s_count = n + 1;
    return stamp;
}

void latency_ring_restamp_input()
{
    if (s_count > 0)
        s_ring[(s_count - 1) % kLatencyRingSize].input = now_ticks();
}

void latency_ring_mark(int k)
{
    // With no frame open, s_count - 1 would wrap.
    if (s_count == 0 || k < 1 || k > 3)
        return;
    LatencyEntry& e = s_ring[(s_count - 1) % kLatencyRingSize];
    (k == 1 ? e.paced : k == 2 ? e.swap_begin : e.swap_end) = now_ticks();
}

void latency_ring_set_backend(const char* name)
{
    if (name == nullptr)
        return;
    // strncpy writes no terminator when the name fills the space, hence the explicit one; names
    // are cut to 15 characters.
    std::strncpy(s_backend, name, kBackendChars - 1);
    s_backend[kBackendChars - 1] = '\0';
}

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

void latency_ring_reset()
{
    std::memset(s_ring, 0, sizeof s_ring);
    s_count = 0;
}

int latency_ring_summary_json(char* buf, int size, int window)
{
    if (buf == nullptr || size <= 0)
        return 0;
    if (window <= 0)
        window = kDefaultWindow;
    const uint64_t first = s_count > uint64_t(window) ? s_count - uint64_t(window) : 0;
    const double scale = us_per_tick();
    int len = std::snprintf(buf, size_t(size), "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend,
                            s_present_mode, static_cast<unsigned long long>(s_count));
    if (len < 0 || len >= size)
        return 0;
    // Each statistic: the span from one stamp of an entry to another, where both are set and in order.
    using Span = uint64_t LatencyEntry::*;
    struct Stat {
        const char* name;
        Span from, to;
    };
    static constexpr Stat kStats[] = {{"input_to_swap", &LatencyEntry::input, &LatencyEntry::swap_begin},
                                      {"swap_block", &LatencyEntry::swap_begin, &LatencyEntry::swap_end},
                                      {"input_to_paced", &LatencyEntry::input, &LatencyEntry::paced}};
    int n = 0;
    for (uint64_t i = first; i < s_count && n < kLatencyRingSize; ++i) {
        // A period needs the frame before it, and for frame 0 the index i - 1 would wrap.
        if (i == 0 || !valid(i) || !valid(i - 1))
            continue;
        const uint64_t a = s_ring[(i - 1) % kLatencyRingSize].input, b = s_ring[i % kLatencyRingSize].input;
        if (b > a)
            s_values[n++] = double(b - a) * scale;
    }
    len = append_stat(buf, size, len, "frame_period", n);
    for (const Stat& st : kStats) {
        n = 0;
        for (uint64_t i = first; i < s_count && n < kLatencyRingSize; ++i) {
            const LatencyEntry& e = s_ring[i % kLatencyRingSize];
            // A frame still under way lacks its later stamps and is left out of those spans alone,
            // so n can differ between statistics.
            if (!valid(i) || e.*st.from == 0 || e.*st.to == 0 || e.*st.to < e.*st.from)
                continue;
            s_values[n++] = double(e.*st.to - e.*st.from) * scale;
        }
        if (len < size - 1)
            buf[len++] = ',';
        len = append_stat(buf, size, len, st.name, n);
    }
    if (len < size - 1)
        buf[len++] = '}';
    buf[len] = '\0';
    return len;
}

int latency_ring_dump_json(char* buf, int size, int count)
{
    if (buf == nullptr || size < 2)
        return 0;
    if (count <= 0)
        count = kDefaultDumpCount;
    const uint64_t first = s_count > uint64_t(count) ? s_count - uint64_t(count) : 0;
    const double scale = us_per_tick();
    int len = 0;
    buf[len++] = '[';
    bool have_base = false;
    uint64_t base = 0;
    // The list runs oldest first, so when the buffer runs short the newest frames are the ones
    // left out.
    for (uint64_t i = first; i < s_count && size - len >= kEntryReserve; ++i) {
        if (!valid(i))
            continue;
        const LatencyEntry& e = s_ring[i % kLatencyRingSize];
        if (!have_base) {
            base = e.input;
            have_base = true;
        }
        // Times count from the first listed frame's input, and -1 marks an unset stamp. At 10 MHz,
        // a stamp 80,000 ticks after the base prints as 8000.0.
        auto rel = [&](uint64_t v) { return v == 0 ? -1.0 : (double(v) - double(base)) * scale; };
        const int w = std::snprintf(buf + len, size_t(size - len),
                                    "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                                    len > 1 ? "," : "", static_cast<unsigned long long>(e.seq), rel(e.input),
                                    rel(e.paced), rel(e.swap_begin), rel(e.swap_end));
        if (w > 0 && w < size - len)
            len += w;
    }
    if (len < size - 1)
        buf[len++] = ']';
    buf[len] = '\0';
    return len;
}
