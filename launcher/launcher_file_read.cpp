/*
 * Finds a file's length by seeking to its end, then reads it in one call.
 */
#include "launcher/launcher_file_read.h"

#include <cstdio>

bool launcher_read_whole_file(const char* path, std::vector<uint8_t>* bytes)
{
    FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(f) : -1;
    ok = length >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes->resize(size_t(length));
        // Zero length skips the read; a short read fails, with the vector already resized.
        ok = length == 0 || std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
    }
    std::fclose(f);
    return ok;
}
