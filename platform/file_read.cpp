/*
 * Loads whole files into memory in two ways. The binary reader learns the length by seeking and
 * fills the vector in one read; the text reader appends chunks until the end and needs no length,
 * and it tells a missing file from an unreadable one.
 */
#include "platform/file_read.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool platform::read_whole_file(const char* path, std::vector<uint8_t>* bytes)
{
    FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(f) : -1;
    ok = length >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        // A failed read after this point returns false with the vector already resized, so its
        // contents mean nothing then.
        bytes->resize(size_t(length));
        ok = length == 0 || std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
    }
    std::fclose(f);
    return ok;
}

bool platform::read_text_file(const char* path, std::string* text, bool* exists, std::string* error)
{
    std::string bytes;
    bool there = false;
    int failure = 0;
    if (path == nullptr || path[0] == '\0') {
        failure = ENOENT;
    } else if (FILE* f = std::fopen(path, "rb")) {
        there = true;
        char chunk[4096];
        size_t got = 0;
        // Cleared so that a value left by an earlier call is not reported as the read error.
        errno = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.append(chunk, got);
        if (std::ferror(f))
            failure = errno != 0 ? errno : EIO;
        std::fclose(f);
    } else {
        failure = errno;
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist
        // either. Any other error, such as EACCES, counts as a file that is there.
        there = failure != ENOENT && failure != ENOTDIR;
    }
    if (exists != nullptr)
        *exists = there;
    if (there && failure != 0) {
        if (error != nullptr)
            *error = std::strerror(failure);
        return false;
    }
    if (text != nullptr)
        *text = std::move(bytes);
    return true;
}
