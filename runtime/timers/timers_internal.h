// Internals of the root counters shared by their source files.
#pragma once

#include <cstdint>

// Counts counter n forward by k counts, firing at target and wrap.
void timer_advance_counts(int n, uint64_t k);
