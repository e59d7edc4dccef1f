#include "platform/changed_copy.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// Small enough that a stretch which changed in a few words costs little to rewrite, large enough
// that the comparison runs at the speed of memory.
constexpr size_t kStretch = 512;

}  // namespace

void copy_changed(void* dst, const void* src, size_t n)
{
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    for (size_t at = 0; at < n; at += kStretch) {
        const size_t len = n - at < kStretch ? n - at : kStretch;
        if (std::memcmp(d + at, s + at, len) != 0)
            std::memcpy(d + at, s + at, len);
    }
}

}  // namespace platform
