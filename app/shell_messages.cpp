#include "app/shell_messages.h"

#include <cstdio>

#include <SDL.h>

int g_headless = 0;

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

std::string trim_copy(const std::string& text)
{
    static constexpr const char* kBlank = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kBlank);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}
