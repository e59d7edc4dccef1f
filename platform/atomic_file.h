// Files replaced or moved without ever losing one. A whole file is written so that a crash or a
// full disk never leaves a half-written one behind: the bytes go to a fresh temporary file beside
// the target (created exclusively, under a name nobody can guess), which is flushed and renamed over
// it, and the folder is synced. The replacement keeps the original's permissions; a symbolic link as
// the target is kept and the file it points to written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

bool write_file_atomic(const std::filesystem::path& path, const void* data, size_t size, std::string* error);

// The same for a secret: the file is readable and writable by its owner only (mode 0600), from the
// moment it is created, whatever the file it replaces allowed.
bool write_file_atomic_private(const std::filesystem::path& path, const void* data, size_t size, std::string* error);

// Removes a file and syncs its folder, so the removal is on disk before anything written after it.
// True when the file is gone, also when there was none.
bool remove_file_durably(const std::filesystem::path& path, std::string* error);

inline bool write_file_atomic(const std::filesystem::path& path, std::string_view text, std::string* error)
{
    return write_file_atomic(path, text.data(), text.size(), error);
}

// Moves a file to a name nothing holds yet, in one step: a file found at `to` (or one that appears
// meanwhile) is never replaced. False when it did not move; `taken` then tells whether `to` was
// already there, and `error` says why otherwise.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, bool* taken,
                       std::string* error);

}  // namespace platform
