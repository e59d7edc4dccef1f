// What the capture store shares with the periodic writer of overlay autocapture: snapshots of RAM
// and of the interpreter's execution evidence, their commit into the capture file family, and the
// preserve writer's queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/core/interp_bitmaps.h"

inline constexpr uint32_t kCapturePageSize = 4096;
inline constexpr uint32_t kCapturePages = kPsxRamSize / kCapturePageSize;  // 512
inline constexpr uint32_t kCaptureRamMask = 0x1FFFFF;

// Reasons a commit gives the durable history.
inline constexpr const char* kCaptureReasonAutocap = "autocap";
inline constexpr const char* kCaptureReasonPreserve = "preserve-outgoing";
inline constexpr const char* kCaptureReasonSyncFallback = "preserve-sync-fallback";
inline constexpr const char* kCaptureReasonShutdown = "shutdown-or-manual";

// A private copy of RAM and the evidence, owned by whoever holds it (a writer thread, the preserve
// queue or autocapture). Allocated with capture_snapshot_create, released with capture_snapshot_free.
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
// The capture file's text for the selected pages.
void write_json_snapshot(std::string* out, uint32_t words, const uint32_t* pages, const uint32_t* dispatch,
                         const uint32_t* exec, const uint8_t* ram);
// The signature of a file's bytes (FNV-1a 64 from the capture basis).
uint64_t capture_file_sig(const void* data, size_t size);
// Writes, signs and commits one capture; the signature, or 0 when the commit failed. Serialised by
// the commit lock.
uint64_t write_and_commit_snapshot(uint32_t words, const uint32_t* pages, const uint32_t* dispatch,
                                   const uint32_t* exec, const uint8_t* ram, const char* reason, uint64_t seq);
uint64_t capture_next_seq();
bool capture_is_active();

// The preserve writer "overlay-preserve-write".
bool preserve_writer_start();
// True when the queue took the snapshot over; false leaves it with the caller.
bool preserve_snapshot_enqueue_owned(OverlayCaptureSnapshot* snapshot);
// Sets the stop flag, wakes the writer and joins it once it has emptied the queue.
void preserve_writer_stop();

// The writer threads run at a low priority under a short name.
void capture_thread_lower_priority(const char* name);

// The commit state's reset (tests).
void capture_commit_reset();
