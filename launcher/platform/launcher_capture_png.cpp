/*
 * Reads the frame back from OpenGL, turns it upright and writes it as a PNG, all through memory
 * buffers. It needs a current GL context on the calling thread, and the caller supplies the size
 * in pixels.
 */
#include <epoxy/gl.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/platform/launcher_capture_png.h"
#include "platform/atomic_file.h"

namespace {

constexpr int kRgb = 3;

// stb may deliver the encoded image in several pieces, so each call adds to the end of the vector
// passed as context.
void append_bytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

int launcher_capture_png(const char* path, int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const size_t row = size_t(width) * kRgb;
    std::vector<unsigned char> pixels(row * size_t(height));
    // GL pads rows to 4 bytes by default. At a width of 5 a row is 15 bytes, and padded rows of 16
    // would not fit the tightly packed buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL reads from the lower-left corner; PNG rows run from the top.
    std::vector<unsigned char> swap(row);
    // Swaps rows from the outside inwards; with an odd height the middle row stays where it is.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(swap.data(), &pixels[size_t(top) * row], row);
        std::memcpy(&pixels[size_t(top) * row], &pixels[size_t(bottom) * row], row);
        std::memcpy(&pixels[size_t(bottom) * row], swap.data(), row);
    }
    // Encoded in memory, then written through a temporary file: a failed shot leaves no half PNG.
    std::vector<unsigned char> png;
    std::string error;
    // The order matters: the file is touched only after the encoding succeeded and the path proved
    // not to be null.
    const bool written = stbi_write_png_to_func(append_bytes, &png, width, height, kRgb, pixels.data(), int(row)) != 0 &&
                         path != nullptr && platform::write_file_atomic(path, png.data(), png.size(), &error);
    if (!written) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path != nullptr ? path : "");
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}
