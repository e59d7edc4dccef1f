// The geometry of the widened view cone and of the angle widening: pure functions of their arguments.
#pragma once

#include <cstdint>

// 1 when the point (px, pz, py) lies in the cone about the forward vector (fx, fz, fy) whose half
// angle has the cosine cos_q10 / 1024, its lateral half-width widened by a margin of the 320-pixel screen.
int psx_ws_aspect_cone_contains(int32_t px, int32_t pz, int32_t py, int32_t fx, int32_t fz, int32_t fy,
                                int32_t cos_q10, int32_t margin);
// The Q12 angle whose tangent is the angle's widened by the margin (1..1023); unchanged without a margin.
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin);
