// The plain rows' operations without hooks, which the steady steps call while none of a row's
// widescreen site kinds is configured and PGXP is off, against the rows' own operations: every
// plain row, over words with varied fields and registers at the sign and width edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "runtime/gte/pgxp.h"
#include "runtime/interp/interp_ops.h"
#include "runtime/widescreen/ws_config.h"
#include "tests/interp/interp_fixture.h"

namespace interp_test {
namespace {

inline constexpr uint32_t kEdgeValues[] = {0, 1, 2, 31, 32, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000,
                                           0xFFFFFFFF, 0xFFFF8000, 0x12345678};
inline constexpr int kWordsPerRow = 64;
inline constexpr uint32_t kPrimaryShift = 26;
inline constexpr uint32_t kFieldBits = (1u << kPrimaryShift) - 1;  // everything below the primary opcode
inline constexpr uint32_t kFunctBits = 63;

// An instruction word of row index: a primary opcode, or SPECIAL with the row's function, the
// other fields drawn.
uint32_t word_of_row(uint32_t index, uint32_t drawn)
{
    if (index < kInterpRowSpecial)
        return (index << kPrimaryShift) | (drawn & kFieldBits);
    return (drawn & kFieldBits & ~kFunctBits) | (index - kInterpRowSpecial);
}

using PlainOpsTest = InterpTest;

TEST_F(PlainOpsTest, UnhookedOperationsWriteWhatTheRowsWrite)
{
    ASSERT_EQ(ws_configured_sites, 0u);
    ASSERT_EQ(g_pgxp_active, 0);
    std::mt19937 draw(1);
    int plain_rows = 0;
    for (uint32_t index = 0; index < kInterpRowRegimm; ++index) {
        const InterpRow& row = g_interp_rows[index];
        if (row.kind != kInterpRowPlain)
            continue;
        ++plain_rows;
        SCOPED_TRACE(index);
        for (int n = 0; n < kWordsPerRow; ++n) {
            const uint32_t w = word_of_row(index, draw());
            ASSERT_EQ(&interp_row(w), &row);
            CPUState a = cpu_;
            for (uint32_t r = 1; r < kPsxGprCount; ++r)
                a.gpr[r] = (draw() & 1) != 0 ? kEdgeValues[draw() % std::size(kEdgeValues)] : uint32_t(draw());
            a.hi = draw();
            a.lo = draw();
            CPUState b = a;
            uint32_t next_a = 0, next_b = 0;
            EXPECT_EQ(row.exec(&a, kCode, w, &next_a), row.plain(&b, kCode, w, &next_b));
            EXPECT_EQ(std::memcmp(a.gpr, b.gpr, sizeof a.gpr), 0) << std::hex << "word " << w;
            EXPECT_EQ(a.hi, b.hi);
            EXPECT_EQ(a.lo, b.lo);
        }
    }
    EXPECT_GT(plain_rows, 0);
}

}  // namespace
}  // namespace interp_test
