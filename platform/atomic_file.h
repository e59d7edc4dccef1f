// Writes a whole file so that a crash or a full disk never leaves a half-written one behind:
// the bytes go to a temporary file beside the target, which is flushed and then renamed over it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

bool write_file_atomic(const std::filesystem::path& path, const void* data, size_t size, std::string* error);

inline bool write_file_atomic(const std::filesystem::path& path, std::string_view text, std::string* error)
{
    return write_file_atomic(path, text.data(), text.size(), error);
}

}  // namespace platform
