#include "app/shell_messages.h"

#include <cstdio>

#include <SDL.h>

namespace {

void tell(Uint32 icon, const char* caption, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", caption, text.c_str());
    if (!g_headless)
        SDL_ShowSimpleMessageBox(icon, caption, text.c_str(), nullptr);
}

}  // namespace

void launcher_info(const char* caption, const std::string& text) { tell(SDL_MESSAGEBOX_INFORMATION, caption, text); }

void launcher_warning(const char* caption, const std::string& text) { tell(SDL_MESSAGEBOX_WARNING, caption, text); }
