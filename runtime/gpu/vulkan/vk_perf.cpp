// The per-frame counters of the Vulkan renderer: the record of the frame being built, a ring of
// the 256 newest committed records, and their JSON form for the debug server.
#include <SDL.h>

#include <cinttypes>
#include <cstdio>

#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_renderer.h"

// Counters of the frame being built; vk_perf_commit stores them in the ring and starts again from
// zero.
VkPerfRecord s_perf_cur{};

namespace {

constexpr int kRingSize = 256;
constexpr size_t kRecordReserve = 256;
constexpr uint64_t kMicrosPerSecond = 1000000;

VkPerfRecord s_perf_ring[kRingSize];
// Counts commits since the last reset and is not wrapped to the ring; the slot is this value
// modulo kRingSize.
uint32_t s_perf_head = 0;
uint32_t s_present_idx = 0;

}  // namespace

uint32_t vk_elapsed_us(uint64_t since)
{
    // Multiplying before dividing keeps the fraction of a second: 25000 ticks at 10 MHz give 2500.
    const uint64_t ticks = SDL_GetPerformanceCounter() - since;
    return uint32_t(ticks * kMicrosPerSecond / SDL_GetPerformanceFrequency());
}

void vk_perf_commit()
{
    s_perf_cur.f = s_present_idx++;
    s_perf_cur.qpc = SDL_GetPerformanceCounter();
    s_perf_ring[s_perf_head % kRingSize] = s_perf_cur;
    ++s_perf_head;
    s_perf_cur = VkPerfRecord{};
}

void vk_perf_reset()
{
    s_perf_cur = VkPerfRecord{};
    s_perf_head = 0;
    s_present_idx = 0;
}

int vk_perf_json(char* buffer, size_t size, int max_frames)
{
    // The smallest result, an empty array with its terminator, takes three bytes.
    if (buffer == nullptr || size < 3)
        return 0;
    // A negative max_frames means no limit beyond what the ring holds.
    uint32_t n = s_perf_head < uint32_t(kRingSize) ? s_perf_head : uint32_t(kRingSize);
    if (max_frames >= 0 && uint32_t(max_frames) < n)
        n = uint32_t(max_frames);
    size_t len = 0;
    buffer[len++] = '[';
    for (uint32_t k = 0; k < n; ++k) {
        // The first test keeps the unsigned subtraction from wrapping when the buffer is under 256
        // bytes.
        if (size < kRecordReserve || len >= size - kRecordReserve)
            break;
        // Oldest first: with head 300 and n 10, the slots run from 34 to 43.
        const VkPerfRecord& r = s_perf_ring[(s_perf_head - n + k) % kRingSize];
        const int w = std::snprintf(
            buffer + len, size - len,
            "%s{\"f\":%u,\"qpc\":%" PRIu64 ",\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,\"alloc\":%u,"
            "\"alloc_kb\":%u,\"oneshot\":%u,\"submit\":%u,\"sync\":%u,\"pack\":%u,\"blit\":%u,\"upload\":%u,"
            "\"copy\":%u,\"geo\":%u,\"tex\":%u,\"wide\":%u,\"wclr\":%u}",
            k > 0 ? "," : "", r.f, r.qpc, r.wait_us, r.acquire_us, r.present_us, r.alloc, r.alloc_kb, r.oneshot,
            r.submit, r.sync, r.pack, r.blit, r.upload, r.copy, r.geo, r.tex, r.wide, r.wclr);
        // A cut record is dropped by leaving len alone; its leading comma goes with it.
        if (w < 0 || size_t(w) >= size - len)
            break;
        len += size_t(w);
    }
    if (len < size - 1)
        buffer[len++] = ']';
    buffer[len] = '\0';
    return int(len);
}
