/*
 * Answers a guest call to the configured vsync routine in place of its generated function. A call
 * must match the routine's address and pass the guards; then the guest clock may jump ahead, and
 * only after that is the routine's own path run, so its loads and interrupt checks happen at the
 * advanced time. Configuring installs or removes the hook that leads here, while the switches,
 * site lists and counters are file-wide state shared by every call.
 */
#include "runtime/hle/load_accel.h"

#include <cinttypes>
#include <cstdio>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/guest_run_mode.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/hle/load_accel_internal.h"

namespace {

inline constexpr uint32_t kMaxSites = 48;
inline constexpr uint32_t kQueryArgument = 0xFFFFFFFF;  // VSync(-1): return the counter only
// The I/O registers the routine's two pointer variables must hold.
// A skip is worth taking only past a few dozen cycles, and never longer than about two frames.
inline constexpr uint32_t kSkipMin = 65;
inline constexpr uint32_t kSkipMax = 1200000;
inline constexpr uint32_t kCdromAnySource = 0xFFFFFFFF;

VsyncQueryConfig s_cfg{};

int32_t s_enabled = 1;
int32_t s_horizon_enabled = 1;
int32_t s_extra_horizon_enabled = 1;
int32_t s_horizon_any = 0;

// The first count entries are distinct, nonzero return addresses in the order they were added;
// hits and cycles total the skips charged to this list.
struct SiteList {
    uint32_t sites[kMaxSites];
    uint32_t count;
    uint64_t hits;
    uint64_t cycles;
};
SiteList s_horizon_sites{};
SiteList s_extra_horizon_sites{};

uint64_t s_calls = 0;
uint64_t s_handled = 0;
uint64_t s_fallback_mode = 0;
uint64_t s_fallback_diagnostic = 0;
uint64_t s_fallback_layout = 0;

bool contains(const SiteList& list, uint32_t addr)
{
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.sites[i] == addr)
            return true;
    return false;
}

void add_site(SiteList& list, uint32_t addr)
{
    if (addr == 0 || list.count >= kMaxSites || contains(list, addr))
        return;
    list.sites[list.count++] = addr;
}

inline int32_t as_flag(int32_t flag) { return flag != 0 ? 1 : 0; }

// The guards of the shortcut; false (counted by cause) when the generated function must run.
bool guards_pass(CPUState* cpu)
{
    // Only an argument of exactly -1 qualifies; other negative values run the generated function
    // and are counted together with calls made while the shortcut is off.
    if (s_enabled == 0 || cpu->gpr[kPsxRegA0] != kQueryArgument) {
        ++s_fallback_mode;
        return false;
    }
    if (g_precise_mode != 0) {
        ++s_fallback_diagnostic;
        return false;
    }
    // The routine's replay times its two I/O loads at these fixed addresses without reading
    // through the pointers, so it matches the generated code only while both variables hold them.
    if (cpu->read_word(s_cfg.gpustat_ptr) != kGpustatAddress || cpu->read_word(s_cfg.timer1_ptr) != kTimer1CountAddress) {
        ++s_fallback_layout;
        return false;
    }
    return true;
}

// During a disc read, at a configured call site, the clock jumps to the next device event.
void horizon_skip(uint32_t call_site)
{
    const bool horizon = contains(s_horizon_sites, call_site);
    // A site in both lists counts as a plain horizon site, so the extra switch does not affect it.
    const bool extra = !horizon && contains(s_extra_horizon_sites, call_site);
    if (s_horizon_enabled == 0 || !cdrom_load_in_progress())
        return;
    if (s_horizon_any == 0 && !horizon && !(extra && s_extra_horizon_enabled != 0))
        return;
    uint32_t gap = cycles_to_next_event();
    // A gap of 40 is below 65, so the wait for the CD-ROM interrupt replaces it: 5000 is then
    // skipped, while 30 or 1300000 skips nothing. A first gap above the maximum is rejected
    // without asking the CD-ROM.
    if (gap < kSkipMin)
        gap = cdrom_cycles_to_irq(kCdromAnySource);
    if (gap < kSkipMin || gap > kSkipMax)
        return;
    psx_advance_cycles(gap);
    // An unlisted site admitted by the any-site switch is charged to the plain list.
    SiteList& list = extra ? s_extra_horizon_sites : s_horizon_sites;
    ++list.hits;
    list.cycles += gap;
}

}  // namespace

void psx_vsync_query_hle_apply(const PsxVsyncQuerySettings& settings)
{
    psx_vsync_query_hle_configure(settings.func, settings.counter_addr, settings.gpustat_ptr_addr,
                                  settings.timer1_ptr_addr, settings.timer1_cache_addr);
    // Sites are appended to what the lists already hold, so applying settings again keeps the
    // earlier ones.
    for (uint32_t site : settings.horizon_sites)
        psx_vsync_query_hle_add_event_horizon_site(site);
    for (uint32_t site : settings.extra_horizon_sites)
        psx_vsync_query_hle_add_extra_event_horizon_site(site);
    psx_vsync_query_hle_set_horizon_any(settings.horizon_any ? 1 : 0);
}

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr)
{
    s_cfg = {func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, timer1_cache_addr};
    g_psx_vsync_query_hook = func != 0 ? psx_vsync_query_hle_try : nullptr;
}

void psx_vsync_query_hle_add_event_horizon_site(uint32_t addr) { add_site(s_horizon_sites, addr); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t addr) { add_site(s_extra_horizon_sites, addr); }

int32_t psx_vsync_query_hle_set_enabled(int32_t flag) { return s_enabled = as_flag(flag); }
int32_t psx_vsync_query_hle_set_horizon_enabled(int32_t flag) { return s_horizon_enabled = as_flag(flag); }
int32_t psx_vsync_query_hle_set_extra_horizon_enabled(int32_t flag) { return s_extra_horizon_enabled = as_flag(flag); }
int32_t psx_vsync_query_hle_set_horizon_any(int32_t flag) { return s_horizon_any = as_flag(flag); }

int32_t psx_vsync_query_hle_try(CPUState* cpu, uint32_t target)
{
    if (s_cfg.func == 0 || target != s_cfg.func)
        return 0;
    // From here each call ends in either s_handled or one of the three fallback counters, so those
    // four add up to s_calls.
    ++s_calls;
    if (!guards_pass(cpu))
        return 0;
    ++s_handled;
    horizon_skip(cpu->gpr[kPsxRegRa]);
    vsync_query_run_routine(cpu, s_cfg);
    return 1;
}

int psx_vsync_query_hle_stats_json(char* buf, size_t size)
{
    // A result of size or more means the text was cut to fit.
    return std::snprintf(buf, size,
                         "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                         "\"calls\":%" PRIu64 ",\"handled\":%" PRIu64 ",\"fallback_mode\":%" PRIu64
                         ",\"fallback_diagnostic\":%" PRIu64 ",\"fallback_layout\":%" PRIu64 ",\"horizon_sites\":%u,"
                         "\"horizon_hits\":%" PRIu64 ",\"horizon_cycles\":%" PRIu64 ",\"extra_horizon_sites\":%u,"
                         "\"extra_horizon_hits\":%" PRIu64 ",\"extra_horizon_cycles\":%" PRIu64,
                         s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, s_calls, s_handled,
                         s_fallback_mode, s_fallback_diagnostic, s_fallback_layout, s_horizon_sites.count,
                         s_horizon_sites.hits, s_horizon_sites.cycles, s_extra_horizon_sites.count,
                         s_extra_horizon_sites.hits, s_extra_horizon_sites.cycles);
}

void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles)
{
    *hits = s_horizon_sites.hits + s_extra_horizon_sites.hits;
    *cycles = s_horizon_sites.cycles + s_extra_horizon_sites.cycles;
}
