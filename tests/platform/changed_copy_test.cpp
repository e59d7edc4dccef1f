#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/changed_copy.h"

namespace {

// Blocks of sizes around the 64-byte line, with the difference in the first byte, the last byte,
// both, everywhere or nowhere, at aligned and unaligned places: the block ends up holding exactly the
// source's bytes, nothing beside it changes, and the result tells whether any byte differed.
TEST(ChangedCopy, LeavesExactlyTheSourcesBytesWhereverTheyDiffered)
{
    constexpr size_t kGuard = 64;
    constexpr uint8_t kUntouched = 0xEE;
    const size_t sizes[] = {0, 1, 63, 64, 65, 127, 128, 129, 1000, 4096};
    enum Diff { kNone, kFirst, kLast, kBoth, kAll };
    for (size_t size : sizes)
        for (size_t shift : {size_t(0), size_t(3)})
            for (Diff diff : {kNone, kFirst, kLast, kBoth, kAll}) {
                std::vector<uint8_t> source(size);
                for (size_t i = 0; i < size; i++)
                    source[i] = uint8_t(i * 13 + 1);
                const size_t at = kGuard + shift;
                std::vector<uint8_t> out(at + size + kGuard, kUntouched);
                std::copy(source.begin(), source.end(), out.begin() + long(at));
                if (size != 0 && (diff == kFirst || diff == kBoth))
                    out[at] ^= 0xFF;
                if (size != 0 && (diff == kLast || diff == kBoth))
                    out[at + size - 1] ^= 0xFF;
                for (size_t i = 0; diff == kAll && i < size; i++)
                    out[at + i] ^= 0x5A;
                const bool differs = !std::equal(source.begin(), source.end(), out.begin() + long(at));
                EXPECT_EQ(platform::copy_changed(out.data() + at, source.data(), size), differs)
                    << "size " << size << " shift " << shift << " difference " << diff;
                for (size_t i = 0; i < out.size(); i++) {
                    const uint8_t want = i >= at && i < at + size ? source[i - at] : kUntouched;
                    ASSERT_EQ(out[i], want) << "size " << size << " shift " << shift << " difference " << diff << ": byte " << i;
                }
            }
}

}  // namespace
