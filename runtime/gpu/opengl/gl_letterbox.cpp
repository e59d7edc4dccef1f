// Where a picture of the presentation aspect lands in the window: the largest rectangle of that
// aspect, centred, with bars on the two sides or above and below. Both presenters place their
// pictures by it.
#include "runtime/gpu/opengl/gl_renderer.h"

GlLetterbox gl_letterbox(int W, int H, int num, int den, int force_4_3)
{
    if (force_4_3 || num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    GlLetterbox lb{0, 0, W, H, false};
    const int hA = int(int64_t(W) * den / num);
    if (H < hA) {
        lb.h = H;
        lb.w = int(int64_t(H) * num / den);
        lb.x = (W - lb.w) / 2;
    } else {
        lb.w = W;
        lb.h = hA;
        lb.y = (H - hA) >> 1;
    }
    lb.bars = lb.w < W || lb.h < H;
    return lb;
}
