// Committing a capture into the capture file family: the capture file, the additive history folder
// beside it and the optional durable history log, under one commit lock.
#pragma once

#include <cstdint>
#include <string>

// Reasons a commit gives the durable history.
inline constexpr const char* kCaptureReasonAutocap = "autocap";
inline constexpr const char* kCaptureReasonPreserve = "preserve-outgoing";
inline constexpr const char* kCaptureReasonSyncFallback = "preserve-sync-fallback";
inline constexpr const char* kCaptureReasonShutdown = "shutdown-or-manual";

// Stores the capture path, the commit lock made first.
void capture_commit_set_path(const std::string& path);
// The durable history: an addendum log beside the capture file and, with a persist folder,
// immutable copies of every logged content. game_id names them (sanitised, "UNKNOWN" when empty).
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);
// Writes, signs and commits one capture; the signature, or 0 when the commit failed. Serialised by
// the commit lock.
uint64_t write_and_commit_snapshot(uint32_t words, const uint32_t* pages, const uint32_t* dispatch,
                                   const uint32_t* exec, const uint8_t* ram, const char* reason, uint64_t seq);
// The commit state's reset (tests).
void capture_commit_reset();
