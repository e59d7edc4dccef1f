#include "runtime/overlay/overlay_capture.h"

#include <algorithm>
#include <new>
#include <vector>

#include "runtime/core/fntrace.h"

namespace {

inline constexpr size_t kMaxRegions = 4096;

struct CaptureRegion {
    uint32_t addr;
    std::vector<uint8_t> bytes;
};

bool s_enabled = false;
bool s_active = false;
std::vector<CaptureRegion> s_regions;

}  // namespace

void overlay_capture_set_enabled(int flag) { s_enabled = flag != 0; }

void overlay_capture_before_dma(uint32_t /*addr*/, uint32_t /*len*/) {}

void overlay_capture_on_dma(uint32_t addr, uint32_t len, const uint8_t* bytes)
{
    if (!s_enabled || len == 0 || bytes == nullptr)
        return;
    if (!s_active) {
        if (!fntrace_is_game_started())
            return;
        s_active = true;
    }
    const auto same = std::find_if(s_regions.begin(), s_regions.end(),
                                   [addr](const CaptureRegion& r) { return r.addr == addr; });
    if (same != s_regions.end() && same->bytes.size() == len && std::equal(bytes, bytes + len, same->bytes.begin()))
        return;
    if (same == s_regions.end() && s_regions.size() >= kMaxRegions)
        return;
    try {
        std::vector<uint8_t> copy(bytes, bytes + len);
        if (same != s_regions.end())
            same->bytes = std::move(copy);
        else
            s_regions.push_back({addr, std::move(copy)});
    } catch (const std::bad_alloc&) {
        // The old region (if any) stays as it was.
    }
}

int overlay_capture_count() { return int(s_regions.size()); }
