// A headless run that ends by itself, for scripts and smoke runs: with PSX_HEADLESS_FRAMES=N a
// headless run ends after N host frames (in a netplay match, at its tick N; a match the lobby
// started goes back to the lobby instead, each match counted from its own first tick) through
// the usual shutdown (memory cards flushed, exit handlers run) and leaves guest RAM in
// "psx_headless_ram.bin" and VRAM (1024 x 512 little-endian halfwords) in "psx_headless_vram.bin"
// in the working folder, so the caller can read the program's own counters and compare its
// picture. Without the switch, or in a window, nothing changes.
#pragma once

#include <cstdint>

inline constexpr const char* kHeadlessRamFile = "psx_headless_ram.bin";
inline constexpr const char* kHeadlessVramFile = "psx_headless_vram.bin";
inline constexpr int kVramDumpWidth = 1024;
inline constexpr int kVramDumpHeight = 512;

// Called once per host frame with the frames (or the match's ticks) so far. When the limit is met it
// ends the process, or the lobby's match (in a netplay match once the other peer has met it too and,
// in rollback mode, has confirmed the digests this side printed last, or has left, or after a few
// seconds of playing on), and then answers true: the frame must end at once.
bool headless_frame_limit_tick(uint64_t frames);
// Whether the limit has been met (a match may still play on).
bool headless_frame_limit_reached();
// Writes the dumps and ends the process with status 0, or a match the lobby started, which goes
// back to the lobby.
void headless_frame_limit_end(uint64_t frames);
