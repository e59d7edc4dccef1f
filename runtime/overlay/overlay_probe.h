// The placement probe: the record of the range look-ups that dispatch makes at one guest address.
// Main thread only; every output pointer may be null.
#pragma once

#include <cstdint>

// The placement probe on one guest address.
void overlay_loader_cps_probe_set(uint32_t addr);
void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* chosen_addr, int32_t* ci,
                                  int32_t* chosen_nranges, int32_t* cands_in_range, int32_t* crc_matched,
                                  int32_t* outcome);
// Notes a range look-up of phys: the candidate chosen (or -1) and the look-up's outcome.
void ovl_probe_note(uint32_t phys, int ci, int32_t outcome);
