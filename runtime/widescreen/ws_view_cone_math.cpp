// The geometry of the widened view cone and of the angle widening, in double precision.
#include "runtime/widescreen/ws_view_cone_math.h"

#include <cmath>
#include <numbers>

#include "runtime/widescreen/ws_internal.h"

namespace {

// A cosine of 1024 would be a cone of zero width and 0 would divide by zero, so both ends are
// excluded.
inline constexpr int32_t kCosMax = 1023;
inline constexpr double kQ10 = 1024.0;
inline constexpr double kQ12Turn = 4096.0;
inline constexpr double kDepthScale = 4096.0;
inline constexpr int32_t kQuarterTurn = 1024;
inline constexpr int32_t kMaxWidenedAngle = 1023;

// (160 + margin) / 160: how much wider the lateral half-width of a 320-pixel screen becomes.
double widening(int32_t margin) { return (double(kWsHalfScreenW) + margin) / double(kWsHalfScreenW); }

}  // namespace

// Splits the point into depth along the forward vector, a vertical and a lateral offset, and tests
// each offset on its own, so the accepted cross-section is a rectangle and the margin widens only
// its width. With forward (0, 4096, 0), c = 512 and depth 1000 the half-height is 1732; a margin
// of 80 makes the half-width 2598.
int psx_ws_aspect_cone_contains(int32_t px, int32_t pz, int32_t py, int32_t fx, int32_t fz, int32_t fy,
                                int32_t c, int32_t margin)
{
    if (c < 1 || c > kCosMax || margin < 0)
        return 0;
    // A forward vector pointing straight up or down has no lateral direction, and r is a divisor
    // below.
    const double r = std::hypot(double(fx), double(fz));
    if (r < 1.0)
        return 0;
    const double horizontal = double(fx) * px + double(fz) * pz;
    const double d = (horizontal + double(fy) * py) / kDepthScale;
    if (d <= 0.0)
        return 0;
    const double a = c / kQ10;
    const double t = std::sqrt((1.0 - a * a) / (a * a));
    const double l = t * d;
    const double v = (double(fy) * horizontal - double(py) * r * r) / (kDepthScale * r);
    if (std::fabs(v) > l)
        return 0;
    const double h = (double(fz) * px - double(fx) * pz) / r;
    return widening(margin) * l >= std::fabs(h) ? 1 : 0;
}

// Scales the tangent, not the angle: 512 (45 degrees) with a margin of 80 gives atan(1.5), which
// rounds to 641.
int32_t psx_ws_widen_angle_q12(int32_t a, int32_t margin)
{
    if (margin <= 0 || a == 0)
        return a;
    // The tangent has its pole at a quarter turn, so larger angles take the cap directly.
    if (a >= kQuarterTurn)
        return kMaxWidenedAngle;
    const double radians = double(a) * 2.0 * std::numbers::pi / kQ12Turn;
    const double widened = std::atan(widening(margin) * std::tan(radians)) * kQ12Turn / (2.0 * std::numbers::pi);
    const int32_t q = int32_t(std::round(widened));
    return q < 1 ? 1 : (q > kMaxWidenedAngle ? kMaxWidenedAngle : q);
}
