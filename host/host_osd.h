// The on-screen display and the host volume: short timed notices, one persistent status line and a
// vertical volume bar, rasterised in software into ARGB images (0xAARRGGBB) that the presenters lay
// over the game, and drawn by this module itself on the SDL renderer path. The state is owned by
// the main thread; another thread (a presenter running on its own) reads only the published
// snapshot, whose images are never written again once published.
#pragma once

#include <cstdint>
#include <memory>

struct SDL_Renderer;

inline constexpr int kOsdMessageChars = 63;
inline constexpr int kOsdDefaultMs = 2000;
inline constexpr int kOsdTextHeight = 24;  // one line of text; a longer message wraps onto more
inline constexpr int kOsdBarWidth = 32;
inline constexpr int kOsdBarHeight = 240;

void host_osd_push(const char* text, int ms);
// The same for a message that must not hide another: it shows when the message showing now ends
// (at once when none shows). At most eight wait; further ones are dropped.
void host_osd_push_queued(const char* text, int ms);
// Null or empty clears the status line.
void host_osd_set_status(const char* text);
void host_osd_show_volume(int percent, int ms);
// Nonzero when a present is due although the game picture may not have changed.
int host_osd_needs_present();
// 1 with the text image while a message or the status line shows, else 0 with null, 0, 0. The
// pixels stay valid until the next call on the main thread.
int host_osd_image(const uint32_t** pixels, int* width, int* height);
// 1 with the bar image while the bar shows, else 0 with null, 0, 0.
int host_osd_volume_image(const uint32_t** pixels, int* width, int* height);
// After a present: nonzero while a message, the status line or the bar is still active.
int host_osd_present_done();
void host_osd_draw_sdl(SDL_Renderer* renderer);
// Before a renderer is destroyed: destroys the textures made for it, so that a later renderer
// that happens to get the same address never meets them.
void host_osd_release_renderer(SDL_Renderer* renderer);

// One published image: immutable once a snapshot holds it.
struct HostOsdPicture {
    int width;
    int height;
    const uint32_t* pixels;
};
// What another thread may show: the text image and the bar as the main thread last published
// them (null when not showing). Holding the snapshot keeps its images alive and unchanged.
struct HostOsdSnapshot {
    std::shared_ptr<const HostOsdPicture> text;
    std::shared_ptr<const HostOsdPicture> bar;
};
HostOsdSnapshot host_osd_snapshot();

// The current message and status text (empty when none shows).
const char* host_osd_last_message();
const char* host_osd_status();
// Forgets every message, the status line and the bar (a new session, or a test).
void host_osd_reset();
// The millisecond tick the expiries are measured against; null restores SDL's ticks.
void host_osd_set_clock(uint32_t (*now_ms)());

// Host volume 0..100 (default 100), applied to the game's sound by the audio pump.
int host_volume_get();
// Clamps; the bar is not shown.
void host_volume_set(int volume);
// Clamps, shows the bar with the new value for 2000 ms, returns the new volume.
int host_volume_adjust(int delta);
