// The writable-state log: one line per savestate event, to standard error and "writable-state.log".
#include "runtime/savestate/savestate_diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime/savestate/savestate_folder.h"

namespace {

constexpr size_t kMessageChars = 511;
char s_root[kSavestatePathChars + 1] = "";

}  // namespace

void savestate_diag_set_root(const char* root) { std::snprintf(s_root, sizeof s_root, "%s", root); }

void savestate_diag(const char* event, int slot, const char* format, ...)
{
    char message[kMessageChars + 1];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 511 characters, so an event still takes a bounded line.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "writable-state: event=%s slot=%d %s\n", event, slot, message);
    // Returning on an empty root also guarantees that root[n - 1] below reads a real character.
    const char* root = s_root;
    if (root[0] == '\0')
        return;
    const size_t n = std::strlen(root);
    const bool ends_with_separator = root[n - 1] == '/' || root[n - 1] == '\\';
    // The 32 extra bytes hold a separator, the 18-character file name and the terminator.
    char path[kSavestatePathChars + 32];
    std::snprintf(path, sizeof path, "%s%swritable-state.log", root, ends_with_separator ? "" : "/");
    // Opened for appending and closed again for each event, so no handle stays open between calls;
    // if opening fails, the standard error line remains.
    FILE* f = std::fopen(path, "ab");
    if (f == nullptr)
        return;
    std::fprintf(f, "epoch=%lld event=%s slot=%d %s\n", static_cast<long long>(std::time(nullptr)), event, slot, message);
    std::fclose(f);
}
