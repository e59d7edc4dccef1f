// The window's icon: corvane.png beside the program, decoded with stb_image. A missing or unreadable
// icon leaves the system's default one, silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

struct SDL_Window;

// The first candidate that is a regular file: <dir>/assets/corvane.png, <dir>/corvane.png,
// <dir>/../assets/corvane.png; empty when none.
std::filesystem::path window_icon_file(const std::filesystem::path& exe_dir);

// 8-bit RGBA rows without padding.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};
// False for an empty, unreadable or undecodable file. Any PNG kind decodes to four channels.
bool load_icon_image(const std::filesystem::path& file, IconImage* image);

// Gives the window its icon; a null window or argv0 is allowed. Call right after creating the window.
void psx_apply_window_icon(SDL_Window* window, const char* argv0);
