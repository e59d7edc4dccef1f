/*
 * Counts bails in an open-addressed hash table keyed by the pair of call site and wild PC.
 * Recording latches the very first bail in the globals, then finds or creates the pair's entry;
 * the top query scans the table for the largest count. Entries are never removed, and the stack
 * pointers and frame in an entry are those of its first hit.
 */
#include "runtime/core/bail_ledger.h"

#include "runtime/core/interrupts_checks.h"
#include "runtime/core/debug_words.h"

uint32_t g_bail_first_site_ra = 0, g_bail_first_wild_pc = 0, g_bail_first_site_sp = 0, g_bail_first_guest_sp = 0;
uint32_t g_bail_first_frame = 0, g_bail_first_in_exc = 0;
uint32_t g_ra_tw_latched = 0, g_ra_tw_site = 0, g_ra_tw_pc = 0, g_ra_tw_prev_ra = 0, g_ra_tw_frame = 0,
         g_ra_tw_in_exc = 0, g_ra_tw_sp = 0;

namespace {

inline constexpr uint32_t kHashSiteMul = 0x9E3779B1;
inline constexpr uint32_t kHashPcMul = 0x9E37;
inline constexpr uint32_t kProbeLength = 16;

BailLedgerEntry s_bail_ledger[kBailLedgerSize];
uint32_t s_bail_unique = 0;
uint32_t s_bail_first_latched = 0;

}  // namespace

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp)
{
    const uint32_t frame = uint32_t(debug_frame_count());
    if (s_bail_first_latched == 0) {
        s_bail_first_latched = 1;
        g_bail_first_site_ra = site_ra;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = frame;
        g_bail_first_in_exc = in_exception;
    }
    // The mask works as a modulo only because kBailLedgerSize is a power of two; probing wraps
    // from slot 1023 to 0.
    const uint32_t home = ((site_ra * kHashSiteMul) ^ (wild_pc * kHashPcMul)) & (kBailLedgerSize - 1);
    for (uint32_t i = 0; i < kProbeLength; ++i) {
        BailLedgerEntry& e = s_bail_ledger[(home + i) & (kBailLedgerSize - 1)];
        if (e.used != 0 && e.site_ra == site_ra && e.wild_pc == wild_pc) {
            ++e.count;
            return;
        }
        // With no removals, the first free slot proves that the pair is not stored further along.
        if (e.used == 0) {
            e = BailLedgerEntry{site_ra, wild_pc, site_sp, guest_sp, 1, frame, 1};
            ++s_bail_unique;
            return;
        }
    }
    // All 16 probed slots belong to other pairs: the hit is added to the home entry, whose count
    // then covers more than its own pair, and s_bail_unique stays as it was.
    ++s_bail_ledger[home].count;
}

// Any output pointer may be null and is then skipped.
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp, uint64_t* count,
                         uint32_t* unique)
{
    const BailLedgerEntry* top = nullptr;
    for (const BailLedgerEntry& e : s_bail_ledger)
        if (e.used != 0 && (top == nullptr || e.count > top->count))
            top = &e;
    const BailLedgerEntry none{};
    if (top == nullptr)
        top = &none;
    if (site_ra != nullptr)
        *site_ra = top->site_ra;
    if (wild_pc != nullptr)
        *wild_pc = top->wild_pc;
    if (site_sp != nullptr)
        *site_sp = top->site_sp;
    if (guest_sp != nullptr)
        *guest_sp = top->guest_sp;
    if (count != nullptr)
        *count = top->count;
    if (unique != nullptr)
        *unique = s_bail_unique;
}
