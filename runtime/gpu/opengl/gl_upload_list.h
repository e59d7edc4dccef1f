// The list of VRAM rectangles written by the CPU and not yet on the GPU: at most 16 inclusive
// rectangles, merged as they are queued so that runs of single-pixel writes along a row or a
// column become one rectangle. Plain data; no OpenGL.
#pragma once

namespace glr {

inline constexpr int kUploadRects = 16;

struct UpRect {
    int x0, y0, x1, y1;  // inclusive, within 0..1023 and 0..511
};

struct UploadList {
    UpRect rects[kUploadRects];
    int count;
};

enum class UpMerge { Merged, Appended, Full };

// Queues r (already clamped and not empty) into the list: inside a queued rectangle it changes
// nothing; a queued rectangle inside r becomes r; one with the same rows that overlaps or touches
// r's columns (or the same columns and rows) grows to the union; otherwise r is appended, or Full
// is returned when 16 are queued.
UpMerge up_merge(UploadList& list, const UpRect& r);
// Replaces the list and r by their single bounding rectangle.
void up_collapse(UploadList& list, const UpRect& r);
// The rectangles of a w x h transfer at (x, y), split where it wraps past column 1023 or row 511;
// returns how many (0 for an empty size, else 1, 2 or 4).
int up_split_transfer(int x, int y, int w, int h, UpRect out[4]);

}  // namespace glr
