#include "runtime/overlay/overlay_loader_diag.h"

#include <algorithm>
#include <cstdio>

#include "platform/atomic_file.h"
#include "runtime/core/cpu_state.h"

namespace {

// The probe's values before any placement was tried.
inline constexpr int32_t kProbeNoCandidate = -2;
inline constexpr int32_t kProbeUnknown = -1;

struct LoaderSwitches {
    int native_exec = 1;
    int diff_mode = 0;
    int irq_suppress = 0;
    int irq_ratelimit = 0;
    uint64_t irq_suppressed = 0;
    uint32_t blocked[kOverlayNativeBlockMax] = {};
    int blocked_count = 0;
    uint64_t blocked_hits = 0;
};
LoaderSwitches s_sw;

struct CpsProbe {
    uint32_t pc = 0;
    uint64_t count = 0;
    uint32_t chosen_addr = 0;
    int32_t ci = kProbeNoCandidate, nranges = kProbeUnknown, in_range = kProbeUnknown, crc = kProbeUnknown;
    int32_t outcome = 0;
};
CpsProbe s_probe;

int finish(int n, size_t size) { return n < 0 ? 0 : int(std::min<size_t>(size_t(n), size ? size - 1 : 0)); }

}  // namespace

int overlay_loader_set_native_exec(int on) { return s_sw.native_exec = on != 0 ? 1 : 0; }
int overlay_loader_native_exec() { return s_sw.native_exec; }
int overlay_loader_set_diff_mode(int on) { return s_sw.diff_mode = on != 0 ? 1 : 0; }
int overlay_loader_diff_mode() { return s_sw.diff_mode; }

int overlay_loader_set_irq_suppress(int on, int ratelimit)
{
    s_sw.irq_suppressed = 0;
    s_sw.irq_ratelimit = ratelimit;
    return s_sw.irq_suppress = on != 0 ? 1 : 0;
}

void overlay_loader_get_irq_suppress(int* on, int* ratelimit, uint64_t* suppressed)
{
    if (on != nullptr)
        *on = s_sw.irq_suppress;
    if (ratelimit != nullptr)
        *ratelimit = s_sw.irq_ratelimit;
    if (suppressed != nullptr)
        *suppressed = s_sw.irq_suppressed;
}

int overlay_loader_native_block_add(uint32_t addr)
{
    addr &= kPsxPhysMask;
    for (int i = 0; i < s_sw.blocked_count; ++i)
        if (s_sw.blocked[i] == addr)
            return s_sw.blocked_count;
    if (s_sw.blocked_count >= kOverlayNativeBlockMax)
        return -1;
    s_sw.blocked[s_sw.blocked_count++] = addr;
    return s_sw.blocked_count;
}

void overlay_loader_native_block_clear()
{
    s_sw.blocked_count = 0;
    s_sw.blocked_hits = 0;
}

uint64_t overlay_loader_native_block_hits() { return s_sw.blocked_hits; }

int overlay_loader_native_block_list(uint32_t* out, int cap)
{
    for (int i = 0; i < s_sw.blocked_count && i < cap; ++i)
        out[i] = s_sw.blocked[i];
    return s_sw.blocked_count;
}

void overlay_loader_cps_probe_set(uint32_t addr)
{
    s_probe = CpsProbe{};
    s_probe.pc = addr & kPsxPhysMask;
}

void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* chosen_addr, int32_t* ci,
                                  int32_t* chosen_nranges, int32_t* cands_in_range, int32_t* crc_matched,
                                  int32_t* outcome)
{
    if (pc != nullptr)
        *pc = s_probe.pc;
    if (count != nullptr)
        *count = s_probe.count;
    if (chosen_addr != nullptr)
        *chosen_addr = s_probe.chosen_addr;
    if (ci != nullptr)
        *ci = s_probe.ci;
    if (chosen_nranges != nullptr)
        *chosen_nranges = s_probe.nranges;
    if (cands_in_range != nullptr)
        *cands_in_range = s_probe.in_range;
    if (crc_matched != nullptr)
        *crc_matched = s_probe.crc;
    if (outcome != nullptr)
        *outcome = s_probe.outcome;
}

void overlay_loader_get_status(OverlayLoaderStatus* out) { *out = OverlayLoaderStatus{0, 0, 0, 0, "", "", 0, 0, nullptr}; }

const char* overlay_loader_last_msg() { return ""; }

// The loader is never initialised in this program, so there is nothing to rescan.
void overlay_loader_rescan() {}

int overlay_loader_dump_native_ring(char* buf, size_t size)
{
    return finish(std::snprintf(buf, size,
                                "{\"native_exec\":%d,\"calls_total\":0,\"would_run\":0,\"in_progress\":0,\"recent\":[]}",
                                s_sw.native_exec),
                  size);
}

int overlay_loader_dump_shadow(char* buf, size_t size)
{
    return finish(std::snprintf(buf, size, "{\"diff_mode\":%d,\"shadow_calls\":0,\"divergences\":0,\"records\":[]}",
                                s_sw.diff_mode),
                  size);
}

int overlay_loader_dump_shadow_detail(char* buf, size_t size)
{
    return finish(std::snprintf(buf, size, "{\"captured\":0,\"addr\":\"0x00000000\",\"regs\":[],\"hi\":\"0x00000000\","
                                           "\"lo\":\"0x00000000\"}"),
                  size);
}

int overlay_loader_dump_candidates(char* buf, size_t size) { return finish(std::snprintf(buf, size, "[]"), size); }

int overlay_loader_dump_candidates_at(uint32_t, char* buf, size_t size)
{
    return finish(std::snprintf(buf, size, "[]"), size);
}

int overlay_loader_dump_lazy_at(uint32_t pc, char* buf, size_t size)
{
    return finish(std::snprintf(buf, size, "{\"pc\":\"0x%08X\",\"lazy\":[]}", pc & kPsxPhysMask), size);
}

int overlay_loader_write_fp_file(const char* path)
{
    std::string error;
    return platform::write_file_atomic(path, std::string_view("[]\n"), &error) ? 0 : -1;
}

uint32_t g_overlay_image_warm_loaded = 0;
uint32_t g_overlay_image_warm_pending = 0;

void overlay_autocapture_get_all(OverlayAutocaptureStatus* out)
{
    *out = OverlayAutocaptureStatus{};
    out->backoff_mult = 1;
    out->gate = "interval";
}

int autocompile_status_json(char* buf, size_t size)
{
    return finish(std::snprintf(buf, size, "{\"degraded\":0,\"degraded_reason\":null,\"configured\":0,\"state\":\"idle\","
                                           "\"runs\":0,\"fails\":0}"),
                  size);
}
