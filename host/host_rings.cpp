// The always-recorded rings (present decisions, loading transitions, stack usage) and the audio and
// FMV read-outs.
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "host/audio_out_stats.h"
#include "host/audio_pump.h"
#include "host/host_diag.h"
#include "host/host_settings.h"
#include "runtime/core/host_time.h"
#include "runtime/diag/debug_server.h"
#include "runtime/widescreen/ws_debug.h"

namespace {

const char* s_active_config_path_text = nullptr;

// At one call per frame, 512 samples taken every 128 frames span 65536 frames before the oldest is
// overwritten.
inline constexpr int kStackSamples = 512;
inline constexpr uint32_t kStackStride = 128;
// Room for one more sample and the end of the text: the longest sample is 33 characters, the
// closing brackets 2 and the terminator 1, together 36.
inline constexpr int kStackJsonReserve = 48;
inline constexpr uint32_t kBytesPerKib = 1024;
inline constexpr uint32_t kU16Max = 0xFFFF;

struct StackSample {
    uint32_t frame;
    uint32_t kb;
};

uint32_t g_stack_frame_now = 0;
uint32_t g_stack_used_now_kb = 0;
uint32_t g_stack_used_max_kb = 0;
StackSample g_stack_prof[kStackSamples];
uint32_t g_stack_prof_seq = 0;
uintptr_t s_stack_base = 0;
bool s_stack_base_known = false;

LoadTransitionEntry s_load_transitions[kLoadTransitionEntries];
uint64_t s_load_transition_total = 0;
// The read flag is normalised to 0 or 1 and so never equals -1, which makes the first call to
// load_transition_note record an entry.
int prev_read = -1, prev_load = -1, prev_turbo = -1;

PresentRingEntry s_pres_ring[kPresentRingEntries];
uint64_t s_pres_ring_total = 0;

// Adds the size to the lowest address that pthread_attr_getstack reports, giving the end the stack
// grows down from. The result is kept from the first call, so samples must come from the thread
// that made it.
uintptr_t stack_base()
{
    if (!s_stack_base_known) {
        // Set before the query so that a failure is not retried; the base then stays 0 and samples
        // read 0 KiB.
        s_stack_base_known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0)
                s_stack_base = reinterpret_cast<uintptr_t>(addr) + size;
            pthread_attr_destroy(&attr);
        }
    }
    return s_stack_base;
}

// Saturates instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464.
uint16_t cap16(uint64_t v) { return uint16_t(std::min<uint64_t>(v, kU16Max)); }

}  // namespace

// Keeps the pointer itself, so the text must stay alive while debug_get_fmv_config can hand it
// out.
void set_active_config_path_text(const char* text) { s_active_config_path_text = text; }

// Measures how deep the stack is at the moment of the call; deeper calls made between two samples
// are not seen.
void stack_profile_sample()
{
    const uintptr_t base = stack_base();
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uint32_t used = base != 0 && here < base ? uint32_t((base - here) / kBytesPerKib) : 0;
    g_stack_frame_now = uint32_t(debug_frame_count());
    g_stack_used_now_kb = used;
    // Updated on each call, so the maximum may be larger than any sample in the ring, which takes
    // only frames divisible by kStackStride.
    g_stack_used_max_kb = std::max(g_stack_used_max_kb, used);
    if (g_stack_frame_now % kStackStride == 0) {
        g_stack_prof[g_stack_prof_seq % kStackSamples] = StackSample{g_stack_frame_now, used};
        ++g_stack_prof_seq;
    }
}

// Builds the whole text first and returns its length without the terminator, also when buf is
// null. Samples stop early when size runs short, so "count" tells how many the ring holds, not how
// many are listed.
int stack_profile_json(char* buf, int size)
{
    std::string out;
    char piece[128];
    const uint32_t count = std::min<uint32_t>(g_stack_prof_seq, kStackSamples);
    std::snprintf(piece, sizeof piece, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                  g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, kStackStride, count);
    out += piece;
    // Oldest first: after 600 samples count is 512, so the listing starts at sample 88.
    const uint32_t first = g_stack_prof_seq - count;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - int(out.size()) < kStackJsonReserve)
            break;
        const StackSample& s = g_stack_prof[(first + i) % kStackSamples];
        std::snprintf(piece, sizeof piece, "%s{\"f\":%u,\"kb\":%u}", i == 0 ? "" : ",", s.frame, s.kb);
        out += piece;
    }
    out += "]}";
    if (buf != nullptr && size > 0)
        std::snprintf(buf, size_t(size), "%s", out.c_str());
    return int(out.size());
}

// Records only changes of the three flags; load_run is stored with the entry but a change in it
// alone adds none.
void load_transition_note(int data_read, int loading, int turbo, int load_run)
{
    const int read = data_read != 0 ? 1 : 0;
    if (read == prev_read && loading == prev_load && turbo == prev_turbo)
        return;
    s_load_transitions[s_load_transition_total % kLoadTransitionEntries] =
        LoadTransitionEntry{uint32_t(debug_frame_count()), uint32_t(psx_host_mono_ms()),
                            cap16(uint64_t(std::max(load_run, 0))), uint8_t(read), uint8_t(loading != 0),
                            uint8_t(turbo != 0)};
    ++s_load_transition_total;
    prev_read = read;
    prev_load = loading;
    prev_turbo = turbo;
}

uint64_t load_transition_total() { return s_load_transition_total; }

int load_transition_get(uint64_t seq, LoadTransitionEntry* out)
{
    // Sequence numbers start at 0 and are never reused. With N slots and a total of N + 5, number
    // 5 is the oldest still readable; 4 has been overwritten.
    if (seq >= s_load_transition_total || s_load_transition_total - seq > kLoadTransitionEntries)
        return 0;
    *out = s_load_transitions[seq % kLoadTransitionEntries];
    return 1;
}

void present_ring_commit(int kind, int width, int height, int present_width)
{
    WsDebugInfo ws{};
    gpu_ws_get_debug(&ws);
    const uint64_t state = ws.mode > 0 ? uint64_t(ws.mode) : 0;
    PresentRingEntry e{};
    e.gpu_frame = uint32_t(ws.cur_frame);
    // Four 16-bit fields from the low end: width, height, present width, mode. 640, 480, 640 and
    // mode 1 pack to 0x0001028001E00280. Each is widened to 64 bits before its shift, and the
    // sizes saturate so that none spills into its neighbour.
    e.sizes = uint64_t(cap16(uint64_t(std::max(width, 0)))) | uint64_t(cap16(uint64_t(std::max(height, 0)))) << 16 |
              uint64_t(cap16(uint64_t(std::max(present_width, 0)))) << 32 | (state & kU16Max) << 48;
    e.kind = uint8_t(kind);
    e.ws_state[0] = uint8_t(ws.active);
    e.ws_state[1] = uint8_t(ws.present_native_43);
    // Widened before subtracting so that the difference may go negative, then clamped to fit the
    // 32-bit field.
    const int64_t age = int64_t(ws.cur_frame) - int64_t(ws.last_3d_frame);
    e.frame_age = int32_t(std::clamp<int64_t>(age, INT32_MIN, INT32_MAX));
    e.ws_counters[0] = cap16(ws.auto_ui_candidates);
    e.ws_counters[1] = cap16(ws.auto_ui_transforms);
    s_pres_ring[s_pres_ring_total % kPresentRingEntries] = e;
    ++s_pres_ring_total;
}

// Amends the newest entry instead of adding one, so it must follow the present_ring_commit of the
// same present.
void present_ring_mark_fallback()
{
    if (s_pres_ring_total == 0)
        return;
    PresentRingEntry& e = s_pres_ring[(s_pres_ring_total - 1) % kPresentRingEntries];
    e.kind = 3;
    e.fallback = 1;
}

uint64_t present_ring_total() { return s_pres_ring_total; }

int present_ring_get(uint64_t seq, PresentRingEntry* out)
{
    if (seq >= s_pres_ring_total || s_pres_ring_total - seq > kPresentRingEntries)
        return 0;
    *out = s_pres_ring[seq % kPresentRingEntries];
    return 1;
}

// Every pointer must be valid, since all are written on both paths. Returns 1 when the figures
// come from a ready ring or an open device.
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overruns, double* adjust,
                        int* legacy, int* host_rate)
{
    const AudioOutStats& a = g_audio_out_stats;
    const bool is_legacy = audio_legacy_mode();
    *legacy = is_legacy ? 1 : 0;
    *host_rate = a.host_rate.load(std::memory_order_relaxed);
    // The acquire load keeps the relaxed reads below from moving ahead of the flag check.
    if (!is_legacy && a.ring_ready.load(std::memory_order_acquire)) {
        *fill_ms = a.fill_ms.load(std::memory_order_relaxed);
        *target_ms = a.target_ms.load(std::memory_order_relaxed);
        *underruns = a.underruns.load(std::memory_order_relaxed);
        *overruns = a.overruns.load(std::memory_order_relaxed);
        *adjust = a.adjust.load(std::memory_order_relaxed);
        return 1;
    }
    // Reached in legacy mode and also while the ring is not ready yet; target, overruns and adjust
    // have no value here and read 0.
    const bool open = a.device_open.load(std::memory_order_acquire);
    *fill_ms = open ? a.fill_ms.load(std::memory_order_relaxed) : 0.0;
    *target_ms = 0;
    *underruns = a.legacy_underruns.load(std::memory_order_relaxed);
    *overruns = 0;
    *adjust = 0;
    return open ? 1 : 0;
}

// Null pointers are skipped, so a caller can ask for single values; config_path receives printable
// text even when no path was set.
void debug_get_fmv_config(int* auto_skip, uint32_t* total_table, uint32_t* movie_id, int* no_xa_hold,
                          const char** config_path)
{
    const HostSettings& hs = host_settings();
    if (auto_skip != nullptr)
        *auto_skip = hs.auto_skip_fmv;
    if (total_table != nullptr)
        *total_table = hs.fmv_skip_total_table;
    if (movie_id != nullptr)
        *movie_id = hs.fmv_skip_movie_id;
    if (no_xa_hold != nullptr)
        *no_xa_hold = hs.fmv_skip_no_xa_hold;
    if (config_path != nullptr)
        *config_path = s_active_config_path_text != nullptr ? s_active_config_path_text : "(null)";
}
