/*
 * Rasterises simple shapes into one row-by-row RGBA buffer. Each filled shape hands a signed
 * distance function and its bounding box to a shared scan, which turns the distance at each pixel
 * centre into coverage and blends the colour over what is stored. Order matters: later shapes
 * cover earlier ones, and a hole cuts only what has been drawn before it.
 */
#include "tools/launcher_art/art_canvas.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kChannels = 4;

// Distance is negative inside the shape: -0.5 or less gives 1, an edge through the pixel centre
// gives 0.5, and 0.5 or more gives 0.
float coverage_of(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

}  // namespace

ArtCanvas::ArtCanvas(int width, int height) : width_(width), height_(height), rgba_(size_t(width) * size_t(height) * kChannels, 0) {}

void ArtCanvas::blend(int x, int y, ArtColor c, float coverage)
{
    uint8_t* p = &rgba_[(size_t(y) * size_t(width_) + size_t(x)) * kChannels];
    const float src_a = coverage * float(c.a) / 255.0f;
    const float dst_a = float(p[3]) / 255.0f;
    const float out_a = src_a + dst_a * (1.0f - src_a);
    // Nothing visible on either side; returning here also avoids dividing by zero below.
    if (out_a <= 0.0f)
        return;
    const uint8_t src[3] = {c.r, c.g, c.b};
    // Colours are stored unpremultiplied, hence the division by out_a: opaque red at coverage 0.5
    // over an empty pixel stays full red with alpha 128.
    for (int i = 0; i < 3; ++i)
        p[i] = uint8_t(std::lround((float(src[i]) * src_a + float(p[i]) * dst_a * (1.0f - src_a)) / out_a));
    p[3] = uint8_t(std::lround(out_a * 255.0f));
}

template <typename Distance>
void ArtCanvas::fill(float x0, float y0, float x1, float y1, ArtColor c, Distance distance)
{
    // One extra pixel on each side catches the soft edge, and the clamp to the canvas matters
    // because blend does not check its coordinates.
    const int ix0 = std::max(0, int(std::floor(x0)) - 1), iy0 = std::max(0, int(std::floor(y0)) - 1);
    const int ix1 = std::min(width_ - 1, int(std::ceil(x1)) + 1), iy1 = std::min(height_ - 1, int(std::ceil(y1)) + 1);
    for (int y = iy0; y <= iy1; ++y)
        for (int x = ix0; x <= ix1; ++x) {
            const float cov = coverage_of(distance(float(x) + 0.5f, float(y) + 0.5f));
            if (cov > 0.0f)
                blend(x, y, c, cov);
        }
}

void ArtCanvas::round_rect(float x0, float y0, float x1, float y1, float radius, ArtColor c)
{
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // Half extents of the inner box that the radius is added around: x from 20 to 300 with radius
    // 16 gives 124.
    const float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    fill(x0, y0, x1, y1, c, [=](float x, float y) {
        const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
        const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        return outside + std::min(std::max(qx, qy), 0.0f) - radius;
    });
}

void ArtCanvas::disc(float cx, float cy, float radius, ArtColor c)
{
    fill(cx - radius, cy - radius, cx + radius, cy + radius, c,
         [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; });
}

void ArtCanvas::ring(float cx, float cy, float radius, float thickness, ArtColor c)
{
    const float outer = radius + thickness / 2;
    fill(cx - outer, cy - outer, cx + outer, cy + outer, c,
         [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - radius) - thickness / 2; });
}

void ArtCanvas::stroke(float x0, float y0, float x1, float y1, float thickness, ArtColor c)
{
    const float r = thickness / 2;
    // The floor on len2 keeps a zero-length stroke from dividing by zero; it becomes a disc.
    const float dx = x1 - x0, dy = y1 - y0, len2 = std::max(dx * dx + dy * dy, 1e-6f);
    fill(std::min(x0, x1) - r, std::min(y0, y1) - r, std::max(x0, x1) + r, std::max(y0, y1) + r, c,
         [=](float x, float y) {
             const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0f, 1.0f);
             return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) - r;
         });
}

void ArtCanvas::punch(float cx, float cy, float radius)
{
    const int ix0 = std::max(0, int(cx - radius) - 1), iy0 = std::max(0, int(cy - radius) - 1);
    const int ix1 = std::min(width_ - 1, int(cx + radius) + 1), iy1 = std::min(height_ - 1, int(cy + radius) + 1);
    for (int y = iy0; y <= iy1; ++y)
        for (int x = ix0; x <= ix1; ++x) {
            // Only alpha is scaled; the colour bytes stay but carry no weight once alpha is 0.
            const float keep = 1.0f - coverage_of(std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) - radius);
            uint8_t& a = rgba_[(size_t(y) * size_t(width_) + size_t(x)) * kChannels + 3];
            a = uint8_t(std::lround(float(a) * keep));
        }
}

bool ArtCanvas::write_tga(const std::string& path) const
{
    // A global switch of stb_image_write, set before the call because run-length encoding is its
    // default.
    stbi_write_tga_with_rle = 0;
    return stbi_write_tga(path.c_str(), width_, height_, kChannels, rgba_.data()) != 0;
}
