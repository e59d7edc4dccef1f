/*
 * Provides the bounded text copy and replaces rewind values outside their tables with a listed or
 * default one.
 */
#include "launcher/model/launcher_model_record.h"

#include "launcher/model/launcher_model_tables.h"

void launcher_copy_text(char* dst, size_t size, const char* src)
{
    if (dst == nullptr || size == 0)
        return;
    size_t n = 0;
    // With size 4, "abcde" becomes "abc"; the last byte is kept for the terminator.
    if (src)
        for (; n + 1 < size && src[n] != '\0'; ++n)
            dst[n] = src[n];
    dst[n] = '\0';
}

int32_t launcher_valid_rewind_depth(int32_t depth) { return in_table(kRewindDepths, depth) ? depth : kRewindDepths[0]; }
int32_t launcher_valid_rewind_interval(int32_t interval)
{
    return in_table(kRewindIntervals, interval) ? interval : kDefaultRewindInterval;
}
