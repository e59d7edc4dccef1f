// Debug commands that read what the phase sampler has counted: the share of each execution phase
// over a window of recent seconds, and the guest addresses sampled most often while native overlay
// code or translated code ran.
#include <algorithm>

#include "runtime/diag/debug_phase.h"
#include "runtime/diag/debug_server_internal.h"

namespace {

inline constexpr int kWindowDefault = 10;
inline constexpr int kWindowMax = 62;
inline constexpr int kTopDefault = 20;
inline constexpr int kTopMax = 64;
inline constexpr size_t kSetText = 16;
inline constexpr size_t kHotReplyLimit = 3999;
inline constexpr uint64_t kMsPerSecond = 1000;

double share(uint64_t count, uint64_t total) { return total == 0 ? 0.0 : double(count) / double(total); }

void handle_phase_profile(int id, const char* request)
{
    const int w = std::clamp(json_get_int(request, "window", kWindowDefault), 1, kWindowMax);
    // The newest complete second, and the w seconds back from it; a slot counts only while it
    // still holds the second looked for.
    const int64_t newest = int64_t(dbg_phase_now_ms() / kMsPerSecond) - 1;
    uint64_t samples = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
    for (int64_t t = newest; t > newest - w && t >= 0; --t) {
        const PhaseSlot& s = g_phase.slots[uint64_t(t) % kPhaseSlots];
        if (s.sec != uint64_t(t))
            continue;
        samples += s.total;
        interp += s.interp;
        native += s.native;
        stat += s.stat;
        gpu += s.gpu;
        exc += s.exc;
    }
    const uint64_t named = interp + native + stat + gpu;
    const uint64_t other = samples > named ? samples - named : 0;
    DbgReply(id)
        .num("window_s", w)
        .unum("samples", samples)
        .unum("interp_samples", interp)
        .fmt_bare("interp_share", "%.4f", share(interp, samples))
        .unum("native_samples", native)
        .fmt_bare("native_share", "%.4f", share(native, samples))
        .unum("static_samples", stat)
        .fmt_bare("static_share", "%.4f", share(stat, samples))
        .unum("gpu_samples", gpu)
        .fmt_bare("gpu_share", "%.4f", share(gpu, samples))
        .unum("other_samples", other)
        .fmt_bare("other_share", "%.4f", share(other, samples))
        .unum("exc_samples", exc)
        .fmt_bare("exc_share", "%.4f", share(exc, samples))
        .unum("samples_total", g_phase.samples_all)
        .unum("interp_total", g_phase.interp_all);
}

void handle_phase_hot(int id, const char* request)
{
    const int top = std::clamp(json_get_int(request, "top", kTopDefault), 1, kTopMax);
    char set[kSetText] = "native";
    json_get_str(request, "set", set, sizeof set);
    const bool is_static = set[0] == 's';
    const uint32_t* addr = is_static ? g_phase.static_addr : g_phase.native_addr;
    const uint64_t* cnt = is_static ? g_phase.static_cnt : g_phase.native_cnt;
    const uint64_t total = is_static ? g_phase.static_total : g_phase.native_total;
    const uint64_t drops = is_static ? g_phase.static_drops : g_phase.native_drops;

    // The largest counts in descending order; among equal counts the lower slot comes first.
    uint32_t list[kTopMax];
    int n = 0;
    for (uint32_t slot = 0; slot < kPhaseHotSlots; ++slot) {
        if (addr[slot] == 0)
            continue;
        int at;
        if (n < top) {
            at = n++;
        } else if (cnt[slot] > cnt[list[n - 1]]) {
            at = n - 1;
        } else {
            continue;
        }
        while (at > 0 && cnt[list[at - 1]] < cnt[slot]) {
            list[at] = list[at - 1];
            --at;
        }
        list[at] = slot;
    }
    DbgReply r(id);
    r.str("set", is_static ? "static" : "native").unum("phase_samples_total", total).unum("hash_drops", drops);
    r.begin_list("top");
    for (int i = 0; i < n && r.size() <= kHotReplyLimit; ++i)
        r.begin_object()
            .hex("addr", addr[list[i]])
            .unum("samples", cnt[list[i]])
            .fmt_bare("share", "%.4f", share(cnt[list[i]], total))
            .end();
}

}  // namespace

const DbgCommand kDbgPhaseCommands[] = {
    {"phase_profile", handle_phase_profile},
    {"phase_hot", handle_phase_hot},
    {nullptr, nullptr},
};
