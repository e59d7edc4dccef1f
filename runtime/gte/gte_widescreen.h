// The GTE's widescreen X rule: each projected vertex's horizontal distance from OFX is scaled so the
// 4:3 picture the game draws holds the view of a wider display. Far geometry can be kept unwidened
// (suppression) or stretched (dome expansion), and a probe finds the depths where that matters.
#pragma once

#include <cstdint>

void gte_set_display_aspect(int num, int den);
void gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int32_t threshold);
int32_t gte_ws_get_far_threshold();
void gte_ws_set_dome_expand(int on, int num, int den);
void gte_ws_configure_dome_sites(const uint32_t* sites, int count);
void gte_dome_probe(int on, int threshold);
// Copies the probe's used slots, in slot order; returns the number written.
int gte_dome_probe_dump(int32_t* sites, int32_t* counts, int32_t* largest_sz3, int capacity);
// Returns the depth statistics (each pointer may be null), then resets them.
void gte_ws_get_sz_stats(int32_t* min, int32_t* max, int32_t* count, int32_t* far_count);

namespace Corvane::GTE {

inline constexpr int32_t kDefaultFarThreshold = 900;
inline constexpr int32_t kDefaultDomeProbeThreshold = 4000;
inline constexpr int kMaxDomeSites = 32;
inline constexpr int kDomeProbeSlots = 48;

// Read by every projection; hidden so position-independent code reaches them directly.
[[gnu::visibility("hidden")]] extern int32_t s_ws_xnum, s_ws_xden;
[[gnu::visibility("hidden")]] extern int s_ws_dome_on;
[[gnu::visibility("hidden")]] extern int s_dome_probe_on;

// Applies the X rule to P = n * IR1 (before OFX is added) for a vertex of depth sz3.
int64_t ws_project_x(int64_t p, uint16_t sz3);

// With no widening, no dome expansion and no probe the rule changes nothing and records nothing, so
// a projection need not apply it.
inline bool ws_x_rule_active() { return s_ws_xnum != s_ws_xden || s_ws_dome_on || s_dome_probe_on; }

}  // namespace Corvane::GTE
