/*
 * Decodes image files to RGBA pixels with stb_image and uploads them as OpenGL textures. Both
 * public loaders go through load_impl, which checks the signature, decodes, clears the alpha of
 * background pixels when a key is set, and uploads. If the file cannot be opened, is refused or
 * does not decode, the caller gets the zeroed texture.
 */
#include "launcher/platform/launcher_texture.h"

#include <epoxy/gl.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRgba = 4;
constexpr int kNoKey = -1;

// The largest of the three differences, not their sum: (10, 20, 30) against (12, 15, 30) gives 5.
int channel_distance(const uint8_t* a, const uint8_t* b)
{
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// The loader takes PNG, JPEG and TGA only. TGA has no signature, so the other formats the decoder
// knows are refused by theirs.
bool decodable_format(FILE* f)
{
    static constexpr const char* kRefused[] = {"BM", "GIF8", "8BPS", "#?", "P5", "P6", "\x53\x80\xF6\x34"};
    char head[4] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    // The decoder reads from the current file position, so it must be back at the first byte.
    std::rewind(f);
    for (const char* sig : kRefused) {
        const size_t len = std::strlen(sig);
        if (n >= len && std::memcmp(head, sig, len) == 0)
            return false;
    }
    return true;
}

LauncherTexture load_impl(const char* path, int key)
{
    LauncherTexture t{};
    FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return t;
    if (!decodable_format(f)) {
        std::fclose(f);
        return t;
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_file(f, &w, &h, &channels, kRgba);
    std::fclose(f);
    if (pixels == nullptr)
        return t;
    // Keying has to come before the upload, which copies the pixels.
    if (key >= 0)
        launcher_texture_apply_colorkey(pixels, w, h, key);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded; the default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    stbi_image_free(pixels);
    t.id = id;
    t.width = w;
    t.height = h;
    return t;
}

}  // namespace

void launcher_texture_apply_colorkey(uint8_t* rgba, int width, int height, int tolerance)
{
    if (rgba == nullptr || width <= 0 || height <= 0)
        return;
    const int key = std::max(tolerance, 0);
    const uint8_t ref[3] = {rgba[0], rgba[1], rgba[2]};
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* px = rgba + i * kRgba;
        if (channel_distance(px, ref) <= key)
            px[3] = 0;
    }
}

LauncherTexture launcher_texture_load(const char* path) { return load_impl(path, kNoKey); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance)
{
    // Clamped here because load_impl reads a negative key as no keying at all.
    return load_impl(path, std::max(tolerance, 0));
}

void launcher_texture_free(LauncherTexture* texture)
{
    if (texture == nullptr || texture->id == 0)
        return;
    const GLuint id = texture->id;
    glDeleteTextures(1, &id);
    // The zero id turns a second call into a no-op.
    texture->id = 0;
}
