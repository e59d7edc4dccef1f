// The slot store's folder paths: trimming their trailing separators and creating them.
#include "runtime/savestate/savestate_folder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

void savestate_trim_folder(char* out, size_t size, const char* in)
{
    std::snprintf(out, size, "%s", in);
    size_t n = std::strlen(out);
    // Stopping at one character keeps a root path usable: "saves//" becomes "saves", but "///"
    // becomes "/".
    while (n > 1 && is_separator(out[n - 1]))
        out[--n] = '\0';
}

void savestate_make_folder(const char* path)
{
    char p[kSavestatePathChars + 1];
    savestate_trim_folder(p, sizeof p, path);
    if (p[0] == '\0')
        return;
    // With an error code the call reports failure without throwing; missing parent folders are
    // created too.
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
}
