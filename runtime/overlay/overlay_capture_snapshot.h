// A capture snapshot: a private copy of RAM and of the interpreter's execution evidence with the
// pages to write, and the page geometry every part of the capture shares.
#pragma once

#include <cstdint>

#include "runtime/core/interp_bitmaps.h"

inline constexpr uint32_t kCapturePageSize = 4096;
inline constexpr uint32_t kCapturePages = kPsxRamSize / kCapturePageSize;  // 512
inline constexpr uint32_t kCaptureRamMask = 0x1FFFFF;

// Owned by whoever holds it (a writer thread, the preserve queue or autocapture). Allocated with
// capture_snapshot_create, released with capture_snapshot_free.
struct OverlayCaptureSnapshot {
    uint8_t* ram;                // kPsxRamSize bytes
    uint32_t* dispatch;          // the dispatch-entry bitmap
    uint32_t* exec;              // the executed-PC bitmap
    uint32_t pages[kInterpPageBitmapWords];  // the pages to write
    uint32_t words;              // page-bitmap word count
    uint64_t signature;          // the committed file's signature; 0 while not committed
    uint64_t seq;
    uint64_t retry_frame;
    uint32_t retry_count;
};

// A snapshot of all RAM with the pages of [lo, hi) that hold executed words (widened by a page on
// each side); null when memory runs out.
OverlayCaptureSnapshot* capture_snapshot_create(uint32_t lo, uint32_t hi);
void capture_snapshot_free(OverlayCaptureSnapshot* snapshot);

// Sets in out (words of page bits) each page of [lo, hi) whose executed-PC words are not all zero;
// widen adds a page on each side.
void capture_executed_pages(uint32_t* out, uint32_t words, const uint32_t* exec, uint32_t lo, uint32_t hi, bool widen);
// The next number in the order of captures: an older capture never replaces a newer capture file.
uint64_t capture_next_seq();
