// The bail ledger: dispatches that left a function by an unexpected path, counted per call site and
// wild PC in a fixed hash table, with the first bail latched. The freeze heartbeat reads it.
#pragma once

#include <cstdint>

inline constexpr uint32_t kBailLedgerSize = 1024;

struct BailLedgerEntry {
    uint32_t site_ra;
    uint32_t wild_pc;
    uint32_t site_sp;
    uint32_t guest_sp;
    uint64_t count;
    uint32_t frame;
    uint8_t used;
};

extern uint32_t g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_site_sp, g_bail_first_guest_sp;
extern uint32_t g_bail_first_frame, g_bail_first_in_exc;
// The return-address tripwire latch; nothing in this system sets it.
extern uint32_t g_ra_tw_latched, g_ra_tw_site, g_ra_tw_pc, g_ra_tw_prev_ra, g_ra_tw_frame, g_ra_tw_in_exc, g_ra_tw_sp;

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
// The used entry with the largest count (the first on ties; zeros when empty) and the keys stored.
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp, uint64_t* count,
                         uint32_t* unique);
