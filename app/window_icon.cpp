/*
 * Looks for a PNG near the program, decodes it to RGBA and sets it on the SDL window, giving up
 * without a message at the first stage that yields nothing.
 */
#include "app/window_icon.h"

#include <fstream>

#include <SDL.h>
#include <stb_image.h>

#include "app/runtime_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kIconName = "corvane.png";
constexpr int kRgbaChannels = 4;
constexpr int kRgbaBits = 32;

}  // namespace

fs::path window_icon_file(const fs::path& exe_dir)
{
    std::error_code ec;
    // With an error code the check does not throw: an unreadable folder counts as no match and the
    // next candidate is tried.
    for (const fs::path& candidate :
         {exe_dir / "assets" / kIconName, exe_dir / kIconName, exe_dir / ".." / "assets" / kIconName})
        if (fs::is_regular_file(candidate, ec))
            return candidate;
    return {};
}

bool load_icon_image(const fs::path& file, IconImage* image)
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff length = in.tellg();
    // Covers both an empty file and the -1 of a failed tellg, before the cast to an unsigned size.
    if (length < 1)
        return false;
    std::vector<char> bytes(static_cast<size_t>(length));
    in.seekg(0);
    if (!in.read(bytes.data(), length))
        return false;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &width,
                                            &height, &channels, kRgbaChannels);
    if (!pixels)
        return false;
    const bool ok = width >= 1 && height >= 1;
    if (ok) {
        // Copied out because the decoder's buffer is freed below; a 32 by 32 icon gives 4096
        // bytes.
        image->width = width;
        image->height = height;
        image->rgba.assign(pixels, pixels + size_t(width) * size_t(height) * kRgbaChannels);
    }
    stbi_image_free(pixels);
    return ok;
}

void psx_apply_window_icon(SDL_Window* window, const char* argv0)
{
    if (!window)
        return;
    const fs::path file = window_icon_file(exe_dir_from_argv(argv0));
    IconImage image;
    if (file.empty() || !load_icon_image(file, &image))
        return;
    // ABGR8888 is R, G, B, A in byte order on a little-endian machine: stb_image's layout.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(image.rgba.data(), image.width, image.height, kRgbaBits,
                                                              image.width * kRgbaChannels, SDL_PIXELFORMAT_ABGR8888);
    if (!surface)
        return;
    // The surface borrows the pixels of image, which therefore has to outlive it. SDL keeps its
    // own copy of the icon, so the surface can go at once.
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}
