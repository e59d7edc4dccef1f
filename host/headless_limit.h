// A headless run that ends by itself, for scripts and smoke runs: with PSX_HEADLESS_FRAMES=N a
// headless run ends after N host frames (in a netplay match, at its tick N, with the state of that
// tick; a match the lobby started goes back to the lobby instead, each match counted from its own
// first tick) through the usual shutdown (memory cards flushed, exit handlers run) and leaves guest RAM in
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
// ends the process, or the lobby's match, and then answers true: the frame must end at once. A
// netplay match ends at its tick N once the frame of tick N has played with every input up to it
// confirmed, no replay is under way, and the other peer has confirmed the same state and holds every
// input through N (in delay-sync mode: has reached N); or once the other has left and this peer no
// longer replays up to N; or after a while of playing on. What it writes and prints is the state of
// tick N.
bool headless_frame_limit_tick(uint64_t frames);
// Called before each netplay frame finishes: keeps the machine as the frame of tick N leaves it,
// each time play goes over that tick.
void headless_frame_limit_note_frame();
// Whether the limit has been met (a match may still play on).
bool headless_frame_limit_reached();
// Whether a match past its limit plays on though the other peer has left: this peer still replays
// up to the limit's tick with the inputs it holds, and has not played on for too long yet.
bool headless_frame_limit_plays_on_alone();
// Ends a match at its limit: writes the dumps of tick N, prints the tick's core digest and whether
// every input through it was confirmed, and ends the process with status 0, or the match, which a
// lobby-started one leaves for the lobby.
void headless_frame_limit_end();
