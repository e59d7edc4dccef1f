// Geometry-correction table, allocated zero-filled on the first enable and kept until exit.
#include "runtime/gte/gte_geometry.h"

#include <cstdlib>
#include <cstring>

#include "runtime/gte/gte_timeline_state.h"

namespace Corvane::GTE {

int s_geom_enabled = 0;
GeomEntry* s_geom_cache = nullptr;
// Starts at 1 because calloc leaves generation 0 in every entry, which must read as not recorded.
uint32_t s_geom_generation = 1;

namespace {

// Each counted lookup ends as exactly one hit, unrecorded miss or ambiguous miss, so the last
// three add up to the first.
uint32_t s_geom_lookups = 0;
uint32_t s_geom_hits = 0;
uint32_t s_geom_miss_unrec = 0;
uint32_t s_geom_miss_ambig = 0;

// Projected positions at the saturation limits (-1024, 1023) are not recorded: many vertices end
// there and their precise values say nothing about one of them.
constexpr int kRecordMin = -1023;
constexpr int kRecordMax = 1022;
// Lookups accept the limits too; a position there is never recorded, so it counts as an unrecorded
// miss.
constexpr int kLookupMin = -1024;
constexpr int kLookupMax = 1023;

void zero_counters()
{
    s_geom_lookups = 0;
    s_geom_hits = 0;
    s_geom_miss_unrec = 0;
    s_geom_miss_ambig = 0;
}

// Row-major index: (-1024, -1024) gives 0 and (0, 0) gives 1024 * 2048 + 1024 = 2098176. Both
// coordinates must already lie in -1024..1023.
uint32_t entry_index(int sx, int sy) { return uint32_t(sy + kGeomOrigin) * kGeomSide + uint32_t(sx + kGeomOrigin); }

}  // namespace

void geometry_new_generation()
{
    if (++s_geom_generation == 0) {
        // After the wrap, old entries could match a reused generation number, and 0 would match
        // blank ones.
        if (s_geom_cache)
            std::memset(s_geom_cache, 0, sizeof(GeomEntry) * kGeomEntries);
        s_geom_generation = 1;
    }
}

void geometry_record(uint32_t sxy2, int32_t x, int32_t y)
{
    if (!s_geom_enabled || !s_geom_cache)
        return;
    const int sx = int16_t(sxy2);
    const int sy = int16_t(sxy2 >> 16);
    if (sx < kRecordMin || sx > kRecordMax || sy < kRecordMin || sy > kRecordMax)
        return;
    GeomEntry& e = s_geom_cache[entry_index(sx, sy)];
    // The first record of a generation replaces the stale entry. A repeat with the same position
    // changes nothing; a different one marks the entry ambiguous until the generation changes,
    // since the screen word no longer identifies one vertex.
    if (e.generation != s_geom_generation)
        e = GeomEntry{x, y, s_geom_generation, 0};
    else if (e.x != x || e.y != y)
        e.ambiguous = 1;
}

}  // namespace Corvane::GTE

using namespace Corvane::GTE;

void gte_geometry_correction_set(int on)
{
    if (on) {
        s_geom_enabled = 1;
        zero_counters();
        if (!s_geom_cache)
            s_geom_cache = static_cast<GeomEntry*>(std::calloc(kGeomEntries, sizeof(GeomEntry)));
        // Without a table the correction stays off, and a later enable tries the allocation again.
        if (!s_geom_cache)
            s_geom_enabled = 0;
    } else {
        s_geom_enabled = 0;
        zero_counters();
    }
    // Switching either way expires all entries, so positions from before the switch are never
    // found.
    geometry_new_generation();
}

int gte_geometry_correction_enabled() { return s_geom_enabled; }

uint32_t gte_geometry_correction_hits() { return s_geom_hits; }

void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* miss_unrec,
                                   uint32_t* miss_ambig)
{
    if (lookups)
        *lookups = s_geom_lookups;
    if (hits)
        *hits = s_geom_hits;
    if (miss_unrec)
        *miss_unrec = s_geom_miss_unrec;
    if (miss_ambig)
        *miss_ambig = s_geom_miss_ambig;
}

int gte_geometry_correction_lookup(uint32_t sxy, int32_t* out_x, int32_t* out_y)
{
    // Lookups refused here or by the range check leave the counters untouched.
    if (s_speculative_depth != 0 || !s_geom_enabled || !s_geom_cache)
        return 0;
    const int sx = int16_t(sxy);
    const int sy = int16_t(sxy >> 16);
    if (sx < kLookupMin || sx > kLookupMax || sy < kLookupMin || sy > kLookupMax)
        return 0;
    ++s_geom_lookups;
    const GeomEntry& e = s_geom_cache[entry_index(sx, sy)];
    if (e.generation != s_geom_generation) {
        ++s_geom_miss_unrec;
        return 0;
    }
    if (e.ambiguous) {
        ++s_geom_miss_ambig;
        return 0;
    }
    if (out_x)
        *out_x = e.x;
    if (out_y)
        *out_y = e.y;
    ++s_geom_hits;
    return 1;
}
