/*
 * Builds each message whole in a stack buffer and gives it to the stream in a single fwrite. The
 * four public functions differ only in stream and prefix, and each keeps its va_list open just for
 * the call to emit.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {

void emit(FILE* stream, const char* prefix, const char* fmt, va_list args)
{
    // One formatted buffer and one write, so lines from two threads do not interleave.
    char line[2048];
    int n = std::snprintf(line, sizeof line, "%s", prefix);
    if (n < 0)
        return;
    int body = std::vsnprintf(line + n, sizeof line - size_t(n), fmt, args);
    if (body < 0)
        return;
    size_t len = size_t(n) + size_t(body);
    // vsnprintf returns the length the full text would have had, so len can exceed the buffer. The
    // cap of 2046 leaves index 2046 for the newline and 2047 for the terminator; longer text is
    // cut.
    if (len > sizeof line - 2)
        len = sizeof line - 2;
    line[len++] = '\n';
    line[len] = '\0';
    std::fwrite(line, 1, len, stream);
}

}  // namespace

void log_progress(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    emit(stdout, kLogPrefix, fmt, args);
    va_end(args);
}

void log_warning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    emit(stderr, kLogPrefix, fmt, args);
    va_end(args);
}

void log_progress_as(const char* prefix, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    emit(stdout, prefix, fmt, args);
    va_end(args);
}

void log_warning_as(const char* prefix, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    emit(stderr, prefix, fmt, args);
    va_end(args);
}

}  // namespace platform
