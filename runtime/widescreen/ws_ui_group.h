// UI grouping: which screen pivot (left edge, centre, right edge of the 4:3 display) each textured UI
// primitive of the frame is squeezed about. Primitives of one texture source and band that sit close
// together share the pivot of their whole group.
#pragma once

#include <cstdint>

struct WsUiItem {
    uint32_t key;
    int32_t x;      // relative to the viewport base
    int32_t width;
    int32_t pivot;  // written by grouping, relative to the viewport base
};

// Fills each item's pivot for a display of width `width`; dense puts every pivot at the centre.
void ws_ui_group_assign(WsUiItem* items, int count, int width, int dense);
// The pivot rule for one box [x, x + w): 0, width/2 or width.
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width);
