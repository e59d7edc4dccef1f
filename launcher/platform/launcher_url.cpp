/*
 * Filters links by scheme and characters before SDL passes them to the desktop.
 */
#include "launcher/platform/launcher_url.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

bool has_scheme(const char* url, const char* scheme)
{
    const size_t n = std::strlen(scheme);
    // The character at n is read only after n characters matched, so it is at most the terminator.
    return strncasecmp(url, scheme, n) == 0 && url[n] != '\0';
}

}  // namespace

bool launcher_url_allowed(const char* url)
{
    if (url == nullptr)
        return false;
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count
    // as below 0x21.
    for (const char* c = url; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < 0x21)  // no spaces or control characters inside a link
            return false;
    return has_scheme(url, "http://") || has_scheme(url, "https://");
}

int launcher_open_url(const char* url)
{
    if (!launcher_url_allowed(url)) {
        std::fprintf(stderr, "[launcher] link not opened (only http and https): %s\n", url != nullptr ? url : "");
        return 0;
    }
    return SDL_OpenURL(url) == 0 ? 1 : 0;
}
