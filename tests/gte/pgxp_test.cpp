// PGXP: projected vertices keep their precise position through SWC2 and memory into the GPU's
// vertex query; stale or changed words are refused; the interpreter hooks carry shadows along.
#include <gtest/gtest.h>

#include "runtime/gte/gte_geometry.h"
#include "runtime/gte/gte_timeline.h"
#include "runtime/gte/gte_widescreen.h"
#include "runtime/gte/pgxp.h"
#include "runtime/gte/pgxp_internal.h"
#include "tests/gte/gte_test_util.h"

using namespace gte_test;

namespace {

// The tests project a vertex, which leaves a precise 16.16 shadow beside SXY2, then carry that
// shadow through stores, loads and moves and query it at the end. A shadow counts only while its
// raw word matches the word presented and its generation is the current one. The vertex query
// returns 2 for a memory shadow, 1 for the geometry table and 0 when it refuses. Shadows, settings
// and counters are global rather than part of Gte, so the fixture sets them before each test and
// switches tracking off afterwards.
constexpr uint32_t kVertexAddr = 0x80001000;
constexpr uint32_t kRTPS = 0x01 | kSf;

// The mask keeps a negative immediate from spilling into the register fields.
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t funct) { return (rs << 21) | (rt << 16) | (rd << 11) | funct; }
// kind sits in the rs field: 0 moves a GTE register to a CPU register, 4 moves the other way. rd
// names the GTE register.
uint32_t cop2_move(uint32_t kind, uint32_t rt, uint32_t rd) { return (0x12u << 26) | (kind << 21) | (rt << 16) | (rd << 11); }

constexpr uint32_t kOpAddiu = 0x09, kOpLw = 0x23, kOpSh = 0x29, kOpSw = 0x2B, kOpSwc2 = 0x3A;
constexpr int32_t kHalf = 0x8000;  // 0.5 in 16.16

class Pgxp : public ::testing::Test {
protected:
    void SetUp() override
    {
        gte_set_display_aspect(4, 3);
        // With the table off, a refused shadow gives 0 instead of falling back to a table result
        // of 1.
        gte_geometry_correction_set(0);
        pgxp_set_cpu_mode(0);
        pgxp_set_tolerance(0.5f);
        // Enabling starts a new generation, so shadows left by an earlier test are already stale.
        pgxp_set_enabled(1);
        ASSERT_TRUE(pgxp_enabled());
        g.identity_rotation();
        g.ctrl(kH, 0x100);
    }

    void TearDown() override
    {
        pgxp_set_enabled(0);
        pgxp_set_cpu_mode(0);
        pgxp_set_tolerance(0.5f);
        gte_geometry_correction_set(0);
    }

    // Projects (x, y) at depth 0x400, where n = 1/4: the screen position is x/4, y/4 in 16.16.
    uint32_t project(int x, int y, int z = 0x400)
    {
        g.vector(0, x, y, z);
        g.run(kRTPS);
        return g.data(kSXY2);
    }

    // Tests compare a counter before and after a call, so they do not depend on it starting at 0.
    uint64_t stat(int i)
    {
        uint64_t s[kPgxpStatCount];
        pgxp_get_stats(s);
        return s[i];
    }

    Gte g;
};

TEST_F(Pgxp, StoredProjectionGivesThePreciseVertex)
{
    const uint32_t word = project(0x101, 0x100);  // x = 64.25, y = 64.0
    ASSERT_EQ(word, xy(64, 64));
    // Only the shadow is attached to the address here; the queries pass the word itself as an
    // argument.
    gte_precision_store_word(kVertexAddr, kSXY2);

    int32_t x, y;
    uint16_t z;
    const uint64_t hits = stat(kPgxpStatMemoryHits);
    EXPECT_EQ(pgxp_get_precise_vertex(kVertexAddr, word, 64, 64, &x, &y, &z), 2);
    EXPECT_EQ(x, 0x404000);
    EXPECT_EQ(y, 0x400000);
    EXPECT_EQ(z, 0x400);
    EXPECT_EQ(stat(kPgxpStatMemoryHits), hits + 1);
    // The KSEG1 and KUSEG views of the word share its shadow.
    EXPECT_EQ(pgxp_get_precise_vertex(0xA0001000, word, 64, 64, &x, &y, &z), 2);
    EXPECT_EQ(pgxp_get_precise_vertex(0x00001000, word, 64, 64, &x, &y, &z), 2);
}

TEST_F(Pgxp, FractionsBeyondTheToleranceAreRefused)
{
    const uint32_t word = project(0x103, 0x100);  // x = 64.75
    gte_precision_store_word(kVertexAddr, kSXY2);
    int32_t x, y;
    uint16_t z;
    const uint64_t refused = stat(kPgxpStatToleranceRefused);
    // The fraction 0.75 exceeds the tolerance of 0.5. A refusal still fills x and y, with the
    // integer position in 16.16.
    EXPECT_EQ(pgxp_get_precise_vertex(kVertexAddr, word, 64, 64, &x, &y, &z), 0);
    EXPECT_EQ(x, 64 << 16);
    EXPECT_EQ(y, 64 << 16);
    EXPECT_EQ(stat(kPgxpStatToleranceRefused), refused + 1);
    // The refusal did not discard the shadow, so a wider tolerance accepts it without another
    // store: 64.75 is 0x40C000.
    pgxp_set_tolerance(1.0f);
    EXPECT_EQ(pgxp_get_precise_vertex(kVertexAddr, word, 64, 64, &x, &y, &z), 2);
    EXPECT_EQ(x, 0x40C000);
}

TEST_F(Pgxp, ChangedWordsAndWrongIntegersAreRefused)
{
    const uint32_t word = project(0x101, 0x100);
    gte_precision_store_word(kVertexAddr, kSXY2);
    int32_t x, y;
    uint16_t z;
    const uint64_t refused = stat(kPgxpStatShadowRefused);
    // The integers agree with the word passed, but that word is not the one the shadow was stored
    // with.
    EXPECT_EQ(pgxp_get_precise_vertex(kVertexAddr, xy(65, 64), 65, 64, &x, &y, &z), 0);
    EXPECT_EQ(stat(kPgxpStatShadowRefused), refused + 1);
    const uint64_t mismatch = stat(kPgxpStatIntegerMismatch);
    // Here the word matches and only the caller's x is wrong, which has a counter of its own.
    EXPECT_EQ(pgxp_get_precise_vertex(kVertexAddr, word, 63, 64, &x, &y, &z), 0);
    EXPECT_EQ(stat(kPgxpStatIntegerMismatch), mismatch + 1);
    // A new generation makes every shadow stale.
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_get_precise_vertex(kVertexAddr, word, 64, 64, &x, &y, &z), 0);
}

TEST_F(Pgxp, QueryWithoutAddressGoesToTheGeometryTable)
{
    // The table must be on before the projection, because the projection records the entry.
    gte_geometry_correction_set(1);
    const uint32_t word = project(0x101, 0x100);
    int32_t x, y;
    uint16_t z;
    const uint64_t refused = stat(kPgxpStatShadowRefused);
    // 0xFFFFFFFF stands for no address. The table supplies x and y but no depth, and no shadow
    // counts as refused.
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFF, word, 64, 64, &x, &y, &z), 1);
    EXPECT_EQ(x, 0x404000);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(stat(kPgxpStatShadowRefused), refused);
    gte_geometry_correction_set(0);
}

TEST_F(Pgxp, DepthOnlyWhenTheProjectionHadOne)
{
    int32_t x, y;
    uint16_t z;
    uint32_t word = project(0x100, 0x100);
    gte_precision_store_word(kVertexAddr, kSXY2);
    EXPECT_EQ(gte_precision_load_word(kVertexAddr, word, &x, &y, &z), 1);
    EXPECT_EQ(z, 0x400);

    word = project(0x100, 0x100, 0);  // depth 0: the shadow has x and y but no z
    gte_precision_store_word(kVertexAddr, kSXY2);
    // The result is 0 because z is missing, although x and y are valid; the vertex query below
    // accepts such a shadow.
    EXPECT_EQ(gte_precision_load_word(kVertexAddr, word, &x, &y, &z), 0);
    EXPECT_EQ(z, 0);
    pgxp_set_tolerance(-1.0f);  // n = 0x1FFFF leaves a fraction near 1; a negative tolerance accepts it
    EXPECT_EQ(pgxp_get_precise_vertex(kVertexAddr, word, int16_t(word), int16_t(word >> 16), &x, &y, &z), 2);
}

TEST_F(Pgxp, RegisterWritesResetTheScreenShadowsExceptInReplay)
{
    project(0x100, 0x100);
    int32_t x, y;
    ASSERT_EQ(pgxp_get_gte_sxy(2, &x, &y), 1);
    g.data(kSXY2, xy(1, 1));
    EXPECT_EQ(pgxp_get_gte_sxy(2, &x, &y), 0);
    EXPECT_EQ(pgxp_get_gte_sxy(3, &x, &y), 0);

    project(0x100, 0x100);
    // Inside a replay section a register write leaves the shadows alone, so the projected position
    // survives the write of (1, 1).
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    g.data(kSXY2, xy(1, 1));
    gte_replay_side_effects_end();
    EXPECT_EQ(pgxp_get_gte_sxy(2, &x, &y), 1);

    // SWC2 of a stale GTE shadow leaves the memory shadow alone.
    const uint32_t word = project(0x101, 0x100);
    gte_precision_store_word(kVertexAddr, kSXY2);
    g.data(kSXY2, word);
    // Generation 0 is never current, so this makes the GTE shadow stale whatever the write above
    // left in it.
    Corvane::GTE::s_gte[kSXY2].gen = 0;
    gte_precision_store_word(kVertexAddr, kSXY2);
    uint16_t z;
    EXPECT_EQ(pgxp_get_precise_vertex(kVertexAddr, word, 64, 64, &x, &y, &z), 2);
}

TEST_F(Pgxp, HalfStoreClearsTheOverwrittenHalf)
{
    using Corvane::GTE::s_gpr;
    const uint32_t word = project(0x100, 0x102);  // y = 64.5
    gte_precision_store_word(kVertexAddr, kSXY2);
    CPUState* cpu = &g.cpu;
    pgxp_reset(s_gpr[5], 0x1234);
    s_gpr[5].gen = 0;  // no usable shadow in the stored register
    psx_pgxp_store(cpu, i_type(kOpSh, 0, 5, 0), kVertexAddr, 0x1234);
    // A halfword store at offset 0 replaces the low half, which is x; y stays in the upper half
    // with its fraction.
    const uint32_t now = (word & 0xFFFF0000u) | 0x1234;
    // The load copies the word's shadow to r6, where the test can inspect the flags of each half.
    psx_pgxp_load(cpu, i_type(kOpLw, 0, 6, 0), kVertexAddr, now);
    EXPECT_EQ(s_gpr[6].flags, kPgxpValidY);
    EXPECT_EQ(s_gpr[6].y, 0x408000);
    EXPECT_EQ(s_gpr[6].raw, now);

    // SW of that register copies the shadow to another word; a full query there needs both halves.
    psx_pgxp_store(cpu, i_type(kOpSw, 0, 6, 0), kVertexAddr + 4, now);
    int32_t x, y;
    uint16_t z;
    EXPECT_EQ(pgxp_get_precise_vertex(kVertexAddr + 4, now, 0x1234, 64, &x, &y, &z), 0);
}

TEST_F(Pgxp, AddImmediateCarriesThePreciseFraction)
{
    using Corvane::GTE::s_gpr;
    CPUState* cpu = &g.cpu;
    const uint32_t addiu = i_type(kOpAddiu, 4, 5, 5);
    auto seed = [](uint32_t raw) {
        // x is the signed low half plus 0.5, y is the upper half without a fraction, and the stamp
        // is the current generation.
        s_gpr[4] = PGXPValue{int32_t(int16_t(raw)) * 0x10000 + kHalf, int32_t(raw & 0xFFFF0000u), 0, kPgxpValidX | kPgxpValidY,
                             raw, pgxp_test_generation()};
    };
    seed(0x0002000A);  // x = 10.5
    psx_pgxp_alu(cpu, addiu, 0x0002000F, 0x0002000A, 0);
    EXPECT_EQ(s_gpr[5].flags, 0);  // arithmetic is tracked only in CPU mode

    pgxp_set_cpu_mode(1);
    psx_pgxp_alu(cpu, addiu, 0x0002000F, 0x0002000A, 0);
    // 10.5 + 5 = 15.5: the immediate is added to the precise x and the half survives, while y
    // stays 2.0.
    EXPECT_EQ(s_gpr[5].x, 15 * 0x10000 + kHalf);
    EXPECT_EQ(s_gpr[5].y, 0x20000);
    EXPECT_EQ(s_gpr[5].flags, kPgxpValidX | kPgxpValidY);

    seed(0x0002FFFE);  // the low half carries: the destination is reset
    // 0xFFFE + 5 = 0x10003 carries into the upper half, so x and y can no longer be treated apart.
    // The reset keeps the result as raw but marks neither half valid.
    psx_pgxp_alu(cpu, addiu, 0x00030003, 0x0002FFFE, 0);
    EXPECT_EQ(s_gpr[5].flags, 0);
    EXPECT_EQ(s_gpr[5].raw, 0x00030003u);

    // A move (ADDU with r0) is tracked without CPU mode too.
    pgxp_set_cpu_mode(0);
    seed(0x0002000A);
    psx_pgxp_alu(cpu, r_type(4, 0, 7, 0x21), 0x0002000A, 0x0002000A, 0);
    EXPECT_EQ(s_gpr[7].x, 10 * 0x10000 + kHalf);
}

TEST_F(Pgxp, Cop2MovesCarryShadowsBetweenRegistersAndMemory)
{
    using Corvane::GTE::s_gpr;
    CPUState* cpu = &g.cpu;
    const uint32_t word = project(0x101, 0x100);
    psx_pgxp_cop2(cpu, cop2_move(0, 8, kSXY2), word, 0);  // MFC2 r8, SXY2
    EXPECT_EQ(s_gpr[8].x, 0x404000);
    // For SWC2 the rt field names the GTE register, and the hook takes the effective address as
    // its last argument.
    psx_pgxp_cop2(cpu, i_type(kOpSwc2, 0, kSXY2, 0), word, kVertexAddr);
    int32_t x, y;
    uint16_t z;
    EXPECT_EQ(pgxp_get_precise_vertex(kVertexAddr, word, 64, 64, &x, &y, &z), 2);
    psx_pgxp_cop2(cpu, cop2_move(4, 8, kSXY0), word, 0);  // MTC2 r8, SXY0
    EXPECT_EQ(pgxp_get_gte_sxy(0, &x, &y), 1);
    EXPECT_EQ(x, 0x404000);
}

TEST_F(Pgxp, EnableSuppressAndGenerations)
{
    const PGXPValue* bank = Corvane::GTE::s_ram;
    const uint32_t gen = pgxp_test_generation();
    pgxp_set_enabled(1);
    pgxp_set_enabled(1);
    // Each enable call advances the generation even when tracking is already on, but the memory
    // bank stays at the same address.
    EXPECT_EQ(pgxp_test_generation(), gen + 2);
    EXPECT_EQ(Corvane::GTE::s_ram, bank);

    pgxp_suppress_begin();
    EXPECT_EQ(pgxp_test_active(), 0);
    EXPECT_EQ(pgxp_test_suppress_depth(), 1u);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), gen + 2);  // deferred
    pgxp_suppress_end();
    // The invalidation requested under suppression takes effect once, when the outermost section
    // ends.
    EXPECT_EQ(pgxp_test_generation(), gen + 3);
    EXPECT_EQ(pgxp_test_active(), 1);
    pgxp_suppress_end();  // nothing at depth 0
    EXPECT_EQ(pgxp_test_suppress_depth(), 0u);

    // The wrap to 0 clears the banks and restarts at 1: generation 0 is never current.
    pgxp_test_seed_gte_sxy(0, 1, 2, 3, 0, 1);
    pgxp_test_set_generation(0xFFFFFFFF);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    uint32_t raw;
    int valid;
    pgxp_test_get_gte_sxy(0, &raw, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(raw, 0u);
    EXPECT_EQ(valid, 0);

    pgxp_set_enabled(0);
    EXPECT_EQ(pgxp_test_active(), 0);
    const uint32_t word = project(0x101, 0x100);
    int32_t x, y;
    EXPECT_EQ(pgxp_get_gte_sxy(2, &x, &y), 0);  // no push while tracking is off
    (void)word;
}

}  // namespace
