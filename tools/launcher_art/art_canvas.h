// A small RGBA canvas for the launcher's build-time artwork: shapes drawn by their signed distance,
// so every edge is smoothed over one pixel, and laid over what is already there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ArtColor {
    uint8_t r, g, b, a;
};

class ArtCanvas {
public:
    ArtCanvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // A rectangle with rounded corners (corners inclusive of the radius), a disc and a ring.
    void round_rect(float x0, float y0, float x1, float y1, float radius, ArtColor c);
    void disc(float cx, float cy, float radius, ArtColor c);
    void ring(float cx, float cy, float radius, float thickness, ArtColor c);
    // A stroke with round ends from (x0, y0) to (x1, y1).
    void stroke(float x0, float y0, float x1, float y1, float thickness, ArtColor c);
    // Takes away what lies under a disc (a hole through the picture).
    void punch(float cx, float cy, float radius);

    // Writes an uncompressed 32-bit TGA with alpha; false when it cannot be written.
    bool write_tga(const std::string& path) const;

private:
    template <typename Distance>
    void fill(float x0, float y0, float x1, float y1, ArtColor c, Distance distance);
    void blend(int x, int y, ArtColor c, float coverage);

    int width_, height_;
    std::vector<uint8_t> rgba_;
};
