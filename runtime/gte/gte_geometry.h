// The geometry-correction table: for every integer screen position a projection produced, the
// precise 16.16 position it came from, so a vertex that travelled through code PGXP does not track
// still finds its precise value. Entries expire by generation instead of being cleared.
#pragma once

#include <cstdint>

void gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled();
uint32_t gte_geometry_correction_hits();
void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* miss_unrec,
                                   uint32_t* miss_ambig);
// Looks up the precise position of the screen word (SX low half, SY high half); 1 on a hit.
int gte_geometry_correction_lookup(uint32_t sxy, int32_t* out_x, int32_t* out_y);

namespace Corvane::GTE {

struct GeomEntry {
    int32_t x;  // 16.16
    int32_t y;  // 16.16
    uint32_t generation;
    uint32_t ambiguous;
};

inline constexpr int kGeomSide = 2048;  // screen positions -1024..1023 on each axis
inline constexpr int kGeomOrigin = 1024;
inline constexpr uint32_t kGeomEntries = uint32_t(kGeomSide) * kGeomSide;

extern int s_geom_enabled;
extern GeomEntry* s_geom_cache;
extern uint32_t s_geom_generation;

// Adds one to the generation; on the wrap to 0 the table is cleared and the generation set to 1.
void geometry_new_generation();
// Records a projected vertex (new SXY2 word and its precise position). The caller has checked
// that no replay and no speculative section is active.
void geometry_record(uint32_t sxy2, int32_t x, int32_t y);

}  // namespace Corvane::GTE
