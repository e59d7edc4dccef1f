// Restoring a large block that mostly holds the bytes already (guest memory put back to an earlier
// snapshot of itself): only the 64-byte lines that differ are written. Comparing reads both blocks
// but leaves equal lines clean, so a restore neither pays for writing them nor for writing them back
// to memory later; the bytes after the call are those of std::memcpy. The result tells whether any
// byte differed (and so was written).
#pragma once

#include <cstddef>

namespace platform {

bool copy_changed(void* dst, const void* src, size_t n);

}  // namespace platform
