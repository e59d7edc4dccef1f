// The warm loader: a background thread maps the images of a few small shards of the game's boot
// text, so that their later load on the main thread is cheap. It shares only the warm slots, each
// changed by compare-and-swap, and two counters.
#include <pthread.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/env_switch.h"
#include "runtime/overlay/overlay_loader_state.h"
#include "runtime/overlay/overlay_warm.h"

int s_image_warm_enabled = 1;
int s_capacity_warm_dropped = 0;
// Counts queued jobs the worker has not finished with, cancelled ones included; warm_wait_idle
// polls it.
std::atomic<int32_t> g_overlay_image_warm_pending{0};
std::atomic<int32_t> g_overlay_image_warm_loaded{0};

namespace {

uint64_t s_image_warm_not_before_ms = 0;

inline constexpr uint32_t kWarmRegion = 0x10000;
inline constexpr int kWarmMaxFunctions = 8;
inline constexpr uint64_t kMsPerSecond = 1000;
inline constexpr uint64_t kNsPerMs = 1000000;

struct WarmJob {
    int32_t row;
    char path[kOvlPathMax];
};

// Allocated by the seeding call and owned by the worker once it starts. Paths are copied in, so
// the worker does not read the cache table.
struct WarmJobs {
    int count;
    WarmJob job[kOvlCacheIdxCap];
};

uint64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * kMsPerSecond + uint64_t(ts.tv_nsec) / kNsPerMs;
}

void warm_sleep_until(uint64_t not_before)
{
    const uint64_t now = now_ms();
    if (not_before > now) {
        const uint64_t wait = not_before - now;
        // Splits the wait so that the nanosecond part stays below one second: 5250 ms becomes 5 s
        // and 250,000,000 ns.
        timespec ts{time_t(wait / kMsPerSecond), long((wait % kMsPerSecond) * kNsPerMs)};
        nanosleep(&ts, nullptr);
    }
}

// A queued slot is just marked cancelled, and a worker already opening it closes its own handle. A
// loaded slot is emptied here, with the exchange taking the handle out before it is closed.
void drop_slot(OverlayWarmSlot& slot)
{
    int32_t queued = kWarmQueued;
    if (slot.state.compare_exchange_strong(queued, kWarmCancelled))
        return;
    if (slot.state.load() == kWarmLoaded) {
        OverlayLibrary* lib = slot.module.exchange(nullptr);
        slot.state.exchange(kWarmIdle);
        psx_overlay_posix_library_close(lib);
    }
}

}  // namespace

void overlay_image_warm_main(WarmJobs* jobs, OverlayWarmSlot* slots, uint64_t not_before)
{
    warm_sleep_until(not_before);
    for (int i = 0; i < jobs->count; ++i) {
        OverlayWarmSlot& slot = slots[jobs->job[i].row];
        int32_t seen = kWarmIdle;
        // Swapping idle for idle changes nothing; it serves as an atomic read that leaves the
        // current state in seen. A slot cancelled by now is passed over unopened.
        slot.state.compare_exchange_strong(seen, kWarmIdle);
        if (seen == kWarmQueued) {
            OverlayLibrary* lib = psx_overlay_posix_library_open(jobs->job[i].path, -1, nullptr);
            // The handle must be stored before the state becomes loaded, because a thread that
            // sees loaded takes the handle at once.
            slot.module.store(lib);
            int32_t expected = kWarmQueued;
            if (lib != nullptr) {
                if (slot.state.compare_exchange_strong(expected, kWarmLoaded)) {
                    g_overlay_image_warm_loaded.fetch_add(1);
                } else {
                    // The slot was cancelled during the open, so the worker still owns the handle
                    // and closes it before freeing the slot for reuse.
                    slot.module.store(nullptr);
                    psx_overlay_posix_library_close(lib);
                    slot.state.store(kWarmIdle);
                }
            } else if (!slot.state.compare_exchange_strong(expected, kWarmFailed)) {
                slot.module.store(nullptr);
                slot.state.store(kWarmIdle);
            }
        }
        // Lowered after the slot work, so a count of zero means the worker has finished with the
        // slots, though the thread may still be ending.
        g_overlay_image_warm_pending.fetch_sub(1);
    }
    std::free(jobs);
}

void overlay_image_warm_seed_boot_text()
{
    if (!s_image_warm_enabled || s_capacity_warm_dropped || g_ovs.cand_n >= g_ovs.cand_cap)
        return;
    auto* jobs = static_cast<WarmJobs*>(std::calloc(1, sizeof(WarmJobs)));
    if (jobs == nullptr)
        return;
    for (int row = 0; row < g_ovs.cache_n; ++row) {
        const OverlayCacheEntry& e = g_ovl->cache[row];
        if (e.region != kWarmRegion || e.suppressed || e.manifest_count < 1 || e.manifest_count > kWarmMaxFunctions)
            continue;
        int32_t idle = kWarmIdle;
        // Claims idle slots alone, so a repeated call does not queue a row twice.
        if (!g_ovl->warm[row].state.compare_exchange_strong(idle, kWarmQueued))
            continue;
        WarmJob& job = jobs->job[jobs->count++];
        job.row = row;
        std::snprintf(job.path, sizeof job.path, "%s", e.path);
        // Raised before the thread exists, so the worker's decrement cannot come first.
        g_overlay_image_warm_pending.fetch_add(1);
    }
    if (jobs->count == 0) {
        std::free(jobs);
        return;
    }
    try {
        std::thread worker(overlay_image_warm_main, jobs, g_ovl->warm, s_image_warm_not_before_ms);
        // Below-normal priority: the thread only maps images and must not compete with start-up.
        sched_param param{};
        pthread_setschedparam(worker.native_handle(), SCHED_IDLE, &param);
        // Destroying a std::thread that is still joinable would terminate the program.
        worker.detach();
    } catch (const std::system_error&) {
        // No worker was started, so the queued slots and the pending count are rolled back here.
        for (int i = 0; i < jobs->count; ++i) {
            g_overlay_image_warm_pending.fetch_sub(1);
            g_ovl->warm[jobs->job[i].row].state.exchange(kWarmIdle);
        }
        std::free(jobs);
    }
}

void warm_cancel_row(int row) { drop_slot(g_ovl->warm[row]); }

void warm_cancel_all()
{
    // Covers the whole slot table, not just the rows in use now.
    for (int row = 0; row < kOvlCacheIdxCap; ++row)
        drop_slot(g_ovl->warm[row]);
}

// Unlike warm_cancel_row, this leaves a queued slot alone.
void warm_release_loaded(int row)
{
    if (g_ovl == nullptr)
        return;
    OverlayWarmSlot& slot = g_ovl->warm[row];
    if (slot.state.load() == kWarmLoaded) {
        OverlayLibrary* lib = slot.module.exchange(nullptr);
        slot.state.store(kWarmIdle);
        psx_overlay_posix_library_close(lib);
    }
}

namespace {
inline constexpr uint64_t kWarmStartDelayMs = 5000;
uint64_t s_warm_delay_ms = kWarmStartDelayMs;
platform::EnvSwitch s_warm_switch{"PSX_OVERLAY_IMAGE_WARM"};
}  // namespace

// A value starting with 0, N or n turns warming off; "off" does not. The start time is fixed here,
// so this must run before seeding for the delay to apply.
void warm_configure()
{
    const std::string& v = s_warm_switch.text();
    if (s_warm_switch.is_set() && !v.empty() && (v[0] == '0' || v[0] == 'N' || v[0] == 'n'))
        s_image_warm_enabled = 0;
    s_image_warm_not_before_ms = now_ms() + s_warm_delay_ms;
}

// With the default delay the limit is 10 seconds, after which it returns even if jobs are pending.
void warm_wait_idle()
{
    // Bounded: a warm thread waits at most its start delay, then maps a handful of images.
    const uint64_t until = now_ms() + s_warm_delay_ms + kWarmStartDelayMs;
    while (g_overlay_image_warm_pending.load() > 0 && now_ms() < until)
        warm_sleep_until(now_ms() + 1);
}

// The worker's start time changes at the next warm_configure; warm_wait_idle uses the new value
// directly.
void overlay_loader_test_set_warm_delay_ms(uint64_t ms) { s_warm_delay_ms = ms; }
