// Copying a large block that nothing reads again soon (a snapshot kept for a later load): the stores
// go around the caches, so the copy neither waits for the destination's lines to be read in nor
// pushes the running program's data out of them. The bytes written are those of std::memcpy.
#pragma once

#include <cstddef>

namespace platform {

void copy_streaming(void* dst, const void* src, size_t n);

}  // namespace platform
