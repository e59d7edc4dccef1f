#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/stream_copy.h"

namespace {

// Every placement of the destination within a store's alignment, against sizes around the 64-byte
// step: the copied bytes are the source's, and not one byte beside them changes.
TEST(StreamCopy, CopiesExactlyTheBytesAtAnyPlacement)
{
    constexpr size_t kGuard = 80;
    constexpr size_t kPlacements = 16;
    constexpr uint8_t kUntouched = 0xEE;
    const size_t sizes[] = {0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 1000, 4099};
    std::vector<uint8_t> source(4099 + kPlacements);
    for (size_t i = 0; i < source.size(); i++)
        source[i] = uint8_t(i * 7 + 3);
    for (size_t size : sizes)
        for (size_t dst_at = 0; dst_at < kPlacements; dst_at++)
            for (size_t src_at : {size_t(0), size_t(5)}) {
                std::vector<uint8_t> out(kGuard + kPlacements + size + kGuard, kUntouched);
                const size_t at = kGuard + dst_at;
                platform::copy_streaming(out.data() + at, source.data() + src_at, size);
                for (size_t i = 0; i < out.size(); i++) {
                    const uint8_t want = i >= at && i < at + size ? source[src_at + i - at] : kUntouched;
                    ASSERT_EQ(out[i], want) << "size " << size << " at " << dst_at << " from " << src_at << ": byte " << i;
                }
            }
}

}  // namespace
