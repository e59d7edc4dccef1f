#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/changed_copy.h"

namespace {

// Blocks of sizes around the comparison's stretch, with the difference in the first byte, the last
// byte, both, or nowhere: the block ends up holding exactly the source's bytes, and nothing beside
// it changes.
TEST(ChangedCopy, LeavesExactlyTheSourcesBytesWhereverTheyDiffered)
{
    constexpr size_t kGuard = 64;
    constexpr uint8_t kUntouched = 0xEE;
    const size_t sizes[] = {0, 1, 511, 512, 513, 1024, 1500, 4096};
    enum Diff { kNone, kFirst, kLast, kBoth, kAll };
    for (size_t size : sizes)
        for (Diff diff : {kNone, kFirst, kLast, kBoth, kAll}) {
            std::vector<uint8_t> source(size);
            for (size_t i = 0; i < size; i++)
                source[i] = uint8_t(i * 13 + 1);
            std::vector<uint8_t> out(kGuard + size + kGuard, kUntouched);
            std::copy(source.begin(), source.end(), out.begin() + kGuard);
            if (size != 0) {
                if (diff == kFirst || diff == kBoth)
                    out[kGuard] ^= 0xFF;
                if (diff == kLast || diff == kBoth)
                    out[kGuard + size - 1] ^= 0xFF;
                if (diff == kAll)
                    for (size_t i = 0; i < size; i++)
                        out[kGuard + i] ^= 0x5A;
            }
            platform::copy_changed(out.data() + kGuard, source.data(), size);
            for (size_t i = 0; i < out.size(); i++) {
                const uint8_t want = i >= kGuard && i < kGuard + size ? source[i - kGuard] : kUntouched;
                ASSERT_EQ(out[i], want) << "size " << size << " difference " << diff << ": byte " << i;
            }
        }
}

}  // namespace
