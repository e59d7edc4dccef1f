/*
 * Formats into a 512-byte buffer, cutting longer text, then prints and flushes one line.
 */
#include "runtime/gpu/vulkan/vk_log.h"

#include <cstdarg>
#include <cstdio>

void vk_log(const char* fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::printf("corvane: vulkan: %s\n", text);
    std::fflush(stdout);
}
