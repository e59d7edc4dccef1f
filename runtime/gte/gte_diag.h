// The GTE's diagnostic entries that the debug server's commands call. This system keeps no GTE
// rings, so the counts are 0 and the dumps are empty texts.
#pragma once

#include <cstddef>
#include <cstdint>

// Commands with a number the GTE has no operation for, and the last such command word.
extern uint64_t g_gte_unknown_commands;
extern uint32_t g_gte_last_unknown_word;

uint64_t gte_get_exec_count();
uint64_t gte_rtp_ring_total();
uint64_t gte_latch_total();
uint64_t gte_intpl_ring_total();
// Each writes an empty string when buf is not null and size is not 0, and returns 0; the further
// arguments of the debug server's calls are ignored.
int gte_rtp_ring_dump_json(char* buf, size_t size, ...);
int gte_latch_dump_json(char* buf, size_t size, ...);
int gte_intpl_ring_dump_json(char* buf, size_t size, ...);
int gte_fstat_dump_json(char* buf, size_t size, ...);
