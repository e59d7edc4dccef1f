// Launcher artwork as OpenGL textures: PNG, JPEG and TGA files decoded to RGBA, optionally with a
// colour key that makes the image's background colour (its top-left pixel) transparent. Textures
// are made and freed while the launcher's GL context is current.
#pragma once

#include <cstdint>

struct LauncherTexture {
    uint32_t id;  // GL texture name, 0: no texture
    int width, height;
};

// The empty texture when the file is missing or cannot be decoded.
LauncherTexture launcher_texture_load(const char* path);
// A negative tolerance counts as 0.
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
// Deletes the GL texture once; width and height stay.
void launcher_texture_free(LauncherTexture* texture);

// Clears the alpha of every RGBA pixel whose largest channel difference to the top-left pixel is
// at most `tolerance` (the top-left pixel itself always); colour channels stay.
void launcher_texture_apply_colorkey(uint8_t* rgba, int width, int height, int tolerance);
