// The on-screen display and the host volume as the frame loop reaches them. The OSD's drawing is
// not built yet: messages and the status line are kept (the latest wins) and drawing adds nothing.
#pragma once

#include <cstdint>

struct SDL_Renderer;

void host_osd_push(const char* text, int ms);
// Null clears the status line.
void host_osd_set_status(const char* text);
void host_osd_draw_sdl(SDL_Renderer* renderer);
// The latest message and status line (empty when none); the menus and tests read them.
const char* host_osd_last_message();
const char* host_osd_status();

// Host volume 0..100 (the set clamps).
int host_volume_get();
void host_volume_set(int volume);
void host_volume_adjust(int delta);
