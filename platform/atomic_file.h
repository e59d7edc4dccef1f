// Files replaced or moved without ever losing one. A whole file is written so that a crash or a
// full disk never leaves a half-written one behind: the bytes go to a fresh temporary file beside
// the target (created exclusively, under a name nobody can guess, and locked while it is written),
// which is flushed and renamed over it, and the folder is synced. The replacement keeps the
// original's permissions; a symbolic link as the target is kept and the file it points to written.
//
// A process killed mid-write leaves its temporary behind; remove_stale_temporaries sweeps those out
// of a folder at start-up, and only those: a temporary whose writer is still running is locked.
#pragma once

#include <climits>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

bool write_file_atomic(const std::filesystem::path& path, const void* data, size_t size, std::string* error);

// The same for a secret: the file is readable and writable by its owner only (mode 0600), from the
// moment it is created, whatever the file it replaces allowed.
bool write_file_atomic_private(const std::filesystem::path& path, const void* data, size_t size, std::string* error);

// The same writer for a signal handler: it allocates nothing and calls only system calls, and says
// only whether the file was replaced.
bool write_file_atomic_signal_safe(const char* path, const void* data, size_t size);

// The same file written in pieces, for a document too large to build whole (signal-safe too):
// begin opens the temporary beside `path` and gives its descriptor in `fd`; commit flushes it and puts
// it in place; abandon (also after a failed commit) removes it. A stream never committed or abandoned
// is a temporary that the next start sweeps away.
struct AtomicFileStream {
    int fd = -1;
    char target[PATH_MAX] = "";
    char temp[PATH_MAX] = "";
    char folder[PATH_MAX] = "";
};
bool atomic_stream_begin(AtomicFileStream* stream, const char* path);
bool atomic_stream_commit(AtomicFileStream* stream);
void atomic_stream_abandon(AtomicFileStream* stream);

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

// Removes the temporaries that killed writers left in the folder (".NAME.tmp.XXXXXX", regular files
// whose writer holds no lock on them any more). Links and everything else stay. The number removed.
int remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace platform
