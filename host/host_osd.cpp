#include "host/host_osd.h"

#include <algorithm>
#include <cstdio>

namespace {

inline constexpr int kOsdTextChars = 192;
inline constexpr int kVolumeMax = 100;

char s_message[kOsdTextChars] = {};
char s_status[kOsdTextChars] = {};
int s_volume = kVolumeMax;

}  // namespace

void host_osd_push(const char* text, int /*ms*/) { std::snprintf(s_message, sizeof s_message, "%s", text); }

void host_osd_set_status(const char* text)
{
    std::snprintf(s_status, sizeof s_status, "%s", text != nullptr ? text : "");
}

void host_osd_draw_sdl(SDL_Renderer* /*renderer*/) {}
const char* host_osd_last_message() { return s_message; }
const char* host_osd_status() { return s_status; }

int host_volume_get() { return s_volume; }
void host_volume_set(int volume) { s_volume = std::clamp(volume, 0, kVolumeMax); }
void host_volume_adjust(int delta) { host_volume_set(s_volume + delta); }
