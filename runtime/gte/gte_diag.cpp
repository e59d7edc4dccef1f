/*
 * Answers the GTE's diagnostic calls with constants: the totals are fixed numbers, and the dumps
 * share one helper without reading their variadic arguments.
 */
#include "runtime/gte/gte_diag.h"

namespace {

int empty_text(char* buf, size_t size)
{
    // With size 0 there is no room even for the terminator.
    if (buf && size != 0)
        buf[0] = '\0';
    return 0;
}

}  // namespace

uint64_t gte_get_exec_count() { return 0; }
uint64_t gte_rtp_ring_total() { return 0; }
uint64_t gte_latch_total() { return 0; }
uint64_t gte_intpl_ring_total() { return 0; }

int gte_rtp_ring_dump_json(char* buf, size_t size, ...) { return empty_text(buf, size); }
int gte_latch_dump_json(char* buf, size_t size, ...) { return empty_text(buf, size); }
int gte_intpl_ring_dump_json(char* buf, size_t size, ...) { return empty_text(buf, size); }
int gte_fstat_dump_json(char* buf, size_t size, ...) { return empty_text(buf, size); }
