// CPU-written VRAM rectangles waiting for a GPU renderer to upload them: inclusive rectangles kept in a
// short list, merged as they are queued so that runs of single-pixel writes along a row or a column
// become one rectangle. Each renderer owns its list and its capacity; the rules are shared here.
#pragma once

namespace gpu_upload {

struct Rect {
    int x0, y0, x1, y1;  // inclusive, within 0..1023 and 0..511
};

enum class Merge { Merged, Appended, Full };

// Queues r (already clamped and not empty) into rects[0 .. count): inside a queued rectangle it
// changes nothing; a queued rectangle inside r becomes r; one with the same rows that overlaps or
// touches r's columns (or the same columns and rows) grows to the union; otherwise r is appended,
// or Full is returned when capacity are queued.
Merge merge(Rect* rects, int& count, int capacity, const Rect& r);
// Replaces the list and r by their single bounding rectangle.
void collapse(Rect* rects, int& count, const Rect& r);
// The rectangles of a w x h transfer at (x, y), split where it wraps past column 1023 or row 511:
// the part at (x, y) first, then the one wrapped to column 0, to row 0, and the corner. Returns how
// many (0 for an empty size, else 1, 2 or 4).
int split_transfer(int x, int y, int w, int h, Rect out[4]);

}  // namespace gpu_upload
