// The per-vblank decisions that run the guest faster than real time: fast forward while the Turbo
// hotkey is held, load turbo during disc loads, FMV auto-skip, the netplay 24-bit movie divider and
// the netplay resimulation catch-up. Main thread only.
#pragma once

#include <cstdint>

// What a skipping step decided for this vblank.
enum class FrameStep {
    Continue,        // go on to the next step
    ContinuePaced,   // go on; the frame was already paced
    Skip,            // end the body with skip set
    EndNoPresent,    // end the body without a present and without skip
};

// Fast forward: -1 unlimited, else 2..16 (4 when unset or invalid).
inline constexpr int kFastForwardUnlimited = -1;
int fast_forward_parse_multiplier(const char* text);
// The multiplier of PSX_FAST_FORWARD_SPEED, read on first use.
int manual_fast_forward_multiplier();
void fast_forward_reset_multiplier();
FrameStep fast_forward_step(bool turbo_key_held);

// Load turbo: decided every vblank from whether the game is loading.
extern uint64_t g_turbo_loads_frames;
bool load_turbo_decide(bool loading);
int load_turbo_run();
FrameStep load_turbo_present_step(bool turbo);

// FMV auto-skip: decided every vblank; presses Start or ends the movie through its frame total.
bool fmv_auto_skip_decide();
FrameStep fmv_skip_present_step(bool fmv_skip);

// Netplay: the 24-bit movie present divider and the resimulation catch-up.
int netplay_fmv_present_divider_parse(const char* text);
FrameStep netplay_depth24_divider_step();
FrameStep netplay_catchup_present_step();
// The newest simulation tick a netplay present showed; the resimulation catch-up holds most presents
// at or below it.
uint32_t netplay_present_sim_watermark();
void set_netplay_present_sim_watermark(uint32_t tick);

// Back to the start-of-run counters (tests, and a relaunch).
void frame_skip_reset();
