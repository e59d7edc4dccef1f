// The software presenter: an SDL renderer on the game window with a letterboxed logical view and
// one streaming ARGB8888 texture, fed from a CPU staging buffer; and the hold presents that repeat
// the last picture while netplay waits or a menu pauses the guest. Main thread only.
#pragma once

#include <cstdint>

#include "platform/sdl_shim.h"

// The widest frame the presenter takes at scale 1: a 640-pixel display widened beyond 21:9.
// The staging buffer and the texture are sized for it, so wide frames fit as well as 4:3 ones.
inline constexpr int kSwPresentMaxWidth = 1280;
inline constexpr int kSwPresentMaxHeight = 512;
inline constexpr int kSwPresentMaxScale = 4;
// The 4:3 picture and the logical view height at scale 1.
inline constexpr int kSwPictureWidth = 640;
inline constexpr int kSwViewHeight = 480;
inline constexpr int kSwSlowPresentMs = 250;
inline constexpr int kSwSlowPresentsBeforeVsyncOff = 2;

extern SDL_Renderer* sdl_renderer;
extern SDL_Texture* sdl_texture;
extern uint32_t* sdl_pixel_buf;
extern int g_present_slow_count;

// 0 when the presenter is ready, -1 otherwise (each failure prints its message).
int ensure_sw_sdl_present();
// The staging buffer alone (the OpenGL presenter composes into it too); false when it cannot be
// allocated.
bool sw_staging_ensure();
// The scale the presenter's objects were made for: 1 under any netplay presentation flag, else the
// host settings' video_scale (clamped to 1..4).
int sw_present_scale();
// True when a w x h frame fits the staging buffer and the texture.
bool sw_present_frame_fits(int w, int h);
// Sets the host settings' logical_w for the aspect and, when the renderer exists, its letterboxed
// logical view.
void sw_present_set_logical_view(int num, int den);

// Shows the w x h frame of the staging buffer.
void sw_present_frame(int w, int h, bool pillar, int display_height, bool depth24);
// One black frame (with the OSD).
void sw_present_blank();
// Repeats the last picture at most once per frame period (8 to 33 ms).
void netplay_hold_last_present_tick();
// Repeats the last picture while a menu pauses the guest.
void rewind_pause_present();
// The rectangles the last software present drew (valid after the first one).
bool sw_present_hold_rects(platform::SdlRect* src, platform::SdlRect* dst);

// Forgets the last picture, so nothing is held until the next software present.
void sw_present_forget_hold();

// Destroys the presenter's objects (the shell at exit).
void sw_present_shutdown();
