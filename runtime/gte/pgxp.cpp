// PGXP state, generations, the GTE's pushes and the GPU's queries.
#include "runtime/gte/pgxp.h"

#include <cstdlib>
#include <cstring>

#include "runtime/gte/gte_geometry.h"
#include "runtime/gte/gte_state.h"
#include "runtime/gte/gte_timeline_state.h"
#include "runtime/gte/pgxp_internal.h"

namespace Corvane::GTE {

PGXPValue* s_ram = nullptr;
PGXPValue s_scratch[kPgxpScratchWords];
PGXPValue s_gpr[kPgxpGprCount];
PGXPValue s_gte[kPgxpGteCount];
// Starts at 1 because 0 marks a shadow of no generation, which is what zeroed tables contain.
uint32_t s_gen = 1;
int s_cpu_mode = 0;
uint64_t s_stats[kPgxpStatCount];

namespace {

constexpr float kDefaultTolerance = 0.5f;
constexpr float kFractionUnit = 65536.0f;
constexpr int kSxyShadows = 4;  // SXY0, SXY1, SXY2, SXYP

int s_enabled = 0;
uint32_t s_suppress = 0;
int s_deferred_invalidate = 0;
float s_tolerance = kDefaultTolerance;

// Makes the existing shadows stale by moving the counter, without touching the tables. Only when
// the counter wraps to 0 are they cleared, since an old shadow with a small number could otherwise
// seem current again.
void new_generation()
{
    if (++s_gen != 0)
        return;
    if (s_ram)
        std::memset(s_ram, 0, sizeof(PGXPValue) * kPgxpRamWords);
    std::memset(s_scratch, 0, sizeof s_scratch);
    std::memset(s_gpr, 0, sizeof s_gpr);
    std::memset(s_gte, 0, sizeof s_gte);
    s_gen = 1;
}

// A depth of 0 counts as no depth, so its flag is left out.
uint16_t flags_for_depth(uint16_t z)
{
    return z ? uint16_t(kPgxpValidX | kPgxpValidY | kPgxpValidZ) : uint16_t(kPgxpValidX | kPgxpValidY);
}

// Reads the low 16 bits as a fraction: 0x00018000 gives 0.5, which the default tolerance admits,
// and 0x0001C000 gives 0.75, which it does not. For negative values the fraction counts up from
// the next lower integer, so -0.25 also gives 0.75.
bool beyond_tolerance(int32_t v) { return float(uint32_t(v) & 0xFFFFu) / kFractionUnit > s_tolerance; }

int miss(int sx, int sy, int32_t* x, int32_t* y, uint16_t* z)
{
    ++s_stats[kPgxpStatMisses];
    *x = int32_t(uint32_t(sx) << 16);
    *y = int32_t(uint32_t(sy) << 16);
    *z = 0;
    return 0;
}

}  // namespace

}  // namespace Corvane::GTE

using namespace Corvane::GTE;

int g_pgxp_active = 0;

void pgxp_invalidate_all()
{
    // Several requests under suppression merge into one new generation, started when the last
    // nested section ends.
    if (s_suppress) {
        s_deferred_invalidate = 1;
        return;
    }
    new_generation();
}

void pgxp_set_enabled(int on)
{
    // Allocated at the first enable and kept afterwards. If the allocation fails, tracking stays
    // disabled.
    if (on && !s_ram)
        s_ram = static_cast<PGXPValue*>(std::calloc(kPgxpRamWords, sizeof(PGXPValue)));
    s_enabled = on && s_ram;
    // g_pgxp_active must stay 0 while suppressed, so pgxp_suppress_end puts the new setting into
    // effect.
    if (s_suppress) {
        s_deferred_invalidate = 1;
        return;
    }
    new_generation();
    g_pgxp_active = s_enabled;
}

int pgxp_enabled() { return s_enabled; }

void gte_precision_tracking_set(int on) { pgxp_set_enabled(on); }

int pgxp_set_cpu_mode(int on)
{
    s_cpu_mode = on != 0;
    return s_cpu_mode;
}

int pgxp_cpu_mode() { return s_cpu_mode; }

void pgxp_set_tolerance(float tolerance) { s_tolerance = tolerance; }

float pgxp_tolerance() { return s_tolerance; }

void pgxp_suppress_begin()
{
    ++s_suppress;
    g_pgxp_active = 0;
}

void pgxp_suppress_end()
{
    // An end without a begin is ignored; decrementing would wrap the depth and leave tracking
    // suppressed.
    if (s_suppress == 0)
        return;
    if (--s_suppress != 0)
        return;
    if (s_deferred_invalidate) {
        s_deferred_invalidate = 0;
        new_generation();
    }
    // Takes the present setting, not the one from the section's begin, as tracking may have been
    // switched in between.
    g_pgxp_active = s_enabled;
}

void pgxp_get_stats(uint64_t* out)
{
    if (out)
        std::memcpy(out, s_stats, sizeof s_stats);
}

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t sz3, uint32_t sxy2)
{
    if (!g_pgxp_active)
        return;
    ++s_stats[kPgxpStatGtePushes];
    // Moves the oldest entry first, so that each shadow is copied before it is overwritten, as the
    // SXY FIFO itself moves. SXYP mirrors the newest entry.
    s_gte[kSXY0] = s_gte[kSXY1];
    s_gte[kSXY1] = s_gte[kSXY2];
    s_gte[kSXY2] = PGXPValue{x, y, sz3, flags_for_depth(sz3), sxy2, s_gen};
    s_gte[kSXYP] = s_gte[kSXY2];
}

void pgxp_gte_reg_written(int reg, uint32_t raw)
{
    // Tests suppression and not g_pgxp_active, so writes reset their shadow even while tracking is
    // disabled.
    if (s_suppress == 0 && reg >= 0 && reg < kPgxpGteCount)
        pgxp_reset(s_gte[reg], raw);
}

int pgxp_get_gte_sxy(int index, int32_t* x, int32_t* y)
{
    if (index < 0 || index >= kSxyShadows)
        return 0;
    const PGXPValue& s = s_gte[kSXY0 + index];
    constexpr uint16_t kBoth = kPgxpValidX | kPgxpValidY;
    if (!pgxp_current(s) || (s.flags & kBoth) != kBoth)
        return 0;
    *x = s.x;
    *y = s.y;
    return 1;
}

void gte_precision_store_word(uint32_t address, uint32_t reg)
{
    if (s_gte_replay_sandbox)
        return;
    if (reg >= kSXY0 && reg <= kSXYP)
        pgxp_store_gte_reg(address, reg);
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg)
{
    if (!g_pgxp_active || reg >= uint32_t(kPgxpGteCount))
        return;
    PGXPValue* mem = pgxp_mem_shadow(address);
    // A stale register leaves the old memory shadow in place; its raw word then no longer matches
    // if the store changed the word, and the queries refuse it.
    if (!mem || !pgxp_current(s_gte[reg]))
        return;
    *mem = s_gte[reg];
    ++s_stats[kPgxpStatStores];
}

void gte_precision_invalidate_word() {}

int pgxp_load_precise_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* z)
{
    if (!s_enabled)
        return 0;
    const PGXPValue* s = pgxp_mem_shadow(address);
    constexpr uint16_t kBoth = kPgxpValidX | kPgxpValidY;
    if (!s || !pgxp_current(*s) || s->raw != raw || (s->flags & kBoth) != kBoth)
        return 0;
    const bool has_z = s->flags & kPgxpValidZ;
    if (x)
        *x = s->x;
    if (y)
        *y = s->y;
    if (z)
        *z = has_z ? s->z : 0;
    // The result tells whether there is a depth, not whether there is a position: x and y are
    // already written when a shadow without depth returns 0.
    return has_z && s->z != 0;
}

int gte_precision_load_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* z)
{
    // The call below checks only s_enabled, which suppression does not change, so speculative
    // sections have to be refused here.
    if (s_speculative_depth != 0)
        return 0;
    return pgxp_load_precise_word(address, raw, x, y, z);
}

// Tries the memory shadow first and the geometry table second, then puts either candidate through
// the same integer and tolerance checks.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int sx, int sy, int32_t* x, int32_t* y,
                            uint16_t* z)
{
    constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
    constexpr uint16_t kBoth = kPgxpValidX | kPgxpValidY;
    ++s_stats[kPgxpStatQueries];

    int source = 0;
    int32_t cx = 0, cy = 0;
    uint16_t cz = 0;
    const PGXPValue* s = (s_enabled && address != kNoAddress) ? pgxp_mem_shadow(address) : nullptr;
    // A current shadow that describes another word or lacks one coordinate is counted as refused,
    // and the geometry table still gets its turn.
    if (s && pgxp_current(*s) && (s->flags & kBoth)) {
        if (s->raw == word && (s->flags & kBoth) == kBoth) {
            cx = s->x;
            cy = s->y;
            cz = (s->flags & kPgxpValidZ) ? s->z : 0;
            source = 2;
        } else {
            ++s_stats[kPgxpStatShadowRefused];
        }
    }
    if (source == 0) {
        if (!gte_geometry_correction_lookup(word, &cx, &cy))
            return miss(sx, sy, x, y, z);
        cz = 0;
        source = 1;
    }
    // The precise position must fall in the pixel that is drawn: 0x000A8000 (10.5) fits sx 10. An
    // unclamped 1100.0 does not fit a coordinate limited to 1023, so the integer position is used.
    if ((cx >> 16) != sx || (cy >> 16) != sy) {
        ++s_stats[kPgxpStatIntegerMismatch];
        return miss(sx, sy, x, y, z);
    }
    // A negative tolerance switches this check off.
    if (s_tolerance >= 0.0f && (beyond_tolerance(cx) || beyond_tolerance(cy))) {
        ++s_stats[kPgxpStatToleranceRefused];
        return miss(sx, sy, x, y, z);
    }
    ++s_stats[source == 2 ? kPgxpStatMemoryHits : kPgxpStatGeometryHits];
    if (cz != 0)
        ++s_stats[kPgxpStatDepthHits];
    *x = cx;
    *y = cy;
    *z = cz;
    return source;
}

void pgxp_test_seed_gte_sxy(int index, uint32_t raw, int32_t x, int32_t y, uint16_t z, int current)
{
    if (index < 0 || index >= kSxyShadows)
        return;
    s_gte[kSXY0 + index] = PGXPValue{x, y, z, flags_for_depth(z), raw, current ? s_gen : 0u};
}

void pgxp_test_get_gte_sxy(int index, uint32_t* raw, int32_t* x, int32_t* y, uint16_t* z, int* valid)
{
    if (index < 0 || index >= kSxyShadows)
        return;
    const PGXPValue& s = s_gte[kSXY0 + index];
    if (raw)
        *raw = s.raw;
    if (x)
        *x = s.x;
    if (y)
        *y = s.y;
    if (z)
        *z = s.z;
    // Either coordinate is enough here, while pgxp_get_gte_sxy needs both.
    if (valid)
        *valid = pgxp_current(s) && (s.flags & (kPgxpValidX | kPgxpValidY)) != 0;
}

uint32_t pgxp_test_generation() { return s_gen; }

// Lets a test reach the wrap: from 0xFFFFFFFF the next new generation clears the tables and
// restarts at 1.
void pgxp_test_set_generation(uint32_t gen) { s_gen = gen; }

uint32_t pgxp_test_suppress_depth() { return s_suppress; }

int pgxp_test_active() { return g_pgxp_active; }
