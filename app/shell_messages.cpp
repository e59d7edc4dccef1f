/*
 * Writes each message to standard error first, then shows it in an SDL box unless the run is
 * headless; the two public functions differ only in the kind of box.
 */
#include "app/shell_messages.h"

#include <cstdio>

#include "platform/sdl_shim.h"

namespace {

void tell(platform::SdlMessageKind kind, const char* caption, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", caption, text.c_str());
    if (!host_settings().headless)
        platform::sdl_show_message_box(kind, caption, text.c_str());
}

}  // namespace

void launcher_info(const char* caption, const std::string& text)
{
    tell(platform::SdlMessageKind::Information, caption, text);
}

void launcher_warning(const char* caption, const std::string& text)
{
    tell(platform::SdlMessageKind::Warning, caption, text);
}
