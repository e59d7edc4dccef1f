/*
 * Joins items that share a key and lie close together into groups, then gives every member the
 * pivot chosen from the box of its whole group. The joining is a union-find over fixed arrays,
 * with group boxes kept at the roots. Dense input and input beyond the capacity skip it. The
 * arrays are static, so calls must not overlap, but each call sets up the entries it uses and
 * nothing carries over.
 */
#include "runtime/widescreen/ws_ui_group.h"

#include <algorithm>
#include <cstdint>

namespace {

inline constexpr int32_t kJoinGapPixels = 24;
// Grouping works in a fixed index array; larger inputs fall back to the rule per item.
inline constexpr int kGroupCapacity = 2048;

int s_parent[kGroupCapacity];
int32_t s_left[kGroupCapacity], s_right[kGroupCapacity];  // group box, kept at the root

int find_root(int i)
{
    // Each step points a node at its grandparent, which shortens the chain for later lookups.
    while (s_parent[i] != i) {
        s_parent[i] = s_parent[s_parent[i]];
        i = s_parent[i];
    }
    return i;
}

// s is three times the sum of the box's left and right edges (six times its centre).
int32_t pivot_for_sum(int64_t s, int32_t D)
{
    if (s < 2 * int64_t(D))
        return 0;
    if (s > 4 * int64_t(D))
        return D;
    return D >> 1;
}

// Overlapping or touching items have a gap of 0, so they join whenever their keys match.
int32_t gap_between(const WsUiItem& a, const WsUiItem& b)
{
    if (a.x + a.width < b.x)
        return b.x - (a.x + a.width);
    if (b.x + b.width < a.x)
        return a.x - (b.x + b.width);
    return 0;
}

}  // namespace

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width)
{
    // 6x + 3w is three times the sum of both edges. For x = 200, w = 40 and width 320 it is 1320,
    // above 1280, so the pivot is 320.
    return pivot_for_sum(6 * int64_t(x) + 3 * int64_t(w), width);
}

void ws_ui_group_assign(WsUiItem* items, int n, int D, int dense)
{
    if (items == nullptr || n <= 0 || D <= 0)
        return;
    if (dense) {
        for (int i = 0; i < n; ++i)
            items[i].pivot = D >> 1;
        return;
    }
    if (n > kGroupCapacity) {
        for (int i = 0; i < n; ++i)
            items[i].pivot = ws_ui_anchor_for_bounds(items[i].x, items[i].width, D);
        return;
    }
    for (int i = 0; i < n; ++i)
        s_parent[i] = i;
    // Joining carries across neighbours: three items in a row with 20-pixel gaps form one group
    // although the outer two are further apart than the limit. All pairs are compared, about two
    // million at full capacity.
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            if (items[a].key == items[b].key && gap_between(items[a], items[b]) <= kJoinGapPixels)
                s_parent[find_root(b)] = find_root(a);
    for (int i = 0; i < n; ++i) {
        s_left[i] = INT32_MAX;
        s_right[i] = INT32_MIN;
    }
    // Boxes can only be gathered once all joins are done, since a root may still become a child
    // before that.
    for (int i = 0; i < n; ++i) {
        const int root = find_root(i);
        s_left[root] = std::min(s_left[root], items[i].x);
        s_right[root] = std::max(s_right[root], items[i].x + items[i].width);
    }
    for (int i = 0; i < n; ++i) {
        const int root = find_root(i);
        items[i].pivot = pivot_for_sum(3 * (int64_t(s_left[root]) + s_right[root]), D);
    }
}
