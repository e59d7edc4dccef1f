#include "runtime/core/game_dispatch.h"

#include <algorithm>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch_tables.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/vsync_query_hook.h"

uint32_t g_psx_game_row_pages[kPsxGamePages / 32];
uint32_t g_psx_game_row_words[kPsxGameRowWords / 32];
int32_t g_psx_game_rows_indexed = 0;

namespace {

// The rows are sorted by physical PC. A RAM PC with no row (code loaded at run time, or an
// instruction inside a block, which the interpreter asks about) is refused by its bit in
// g_psx_game_row_words; one with a row is searched for among the rows of its 256-byte bucket of RAM.
inline constexpr uint32_t kBucketShift = 8;
inline constexpr uint32_t kBuckets = kPsxRamSize >> kBucketShift;

struct GameIndex {
    int32_t rows = -1;                  // counted from the zero-terminated table on first use
    int32_t bucket_first[kBuckets + 1];  // the first row at or above each bucket's start
};
GameIndex s_index;
inline constexpr uint32_t kBucketsPerPage = 1u << (kPsxGamePageShift - kBucketShift);

uint32_t row_key(int32_t row) { return psx_phys(k_psx_game_dispatch[row].pc); }

const GameIndex& game_index()
{
    if (s_index.rows < 0) {
        int32_t n = 0;
        while (k_psx_game_dispatch[n].pc != 0 || k_psx_game_dispatch[n].fn != nullptr) {
            const uint32_t word = row_key(n) / 4;
            if (word < kPsxGameRowWords)
                g_psx_game_row_words[word / 32] |= 1u << (word % 32);
            ++n;
        }
        int32_t row = 0;
        for (uint32_t b = 0; b <= kBuckets; ++b) {
            while (row < n && row_key(row) < (b << kBucketShift))
                ++row;
            s_index.bucket_first[b] = row;
        }
        for (uint32_t page = 0; page < kPsxGamePages; ++page) {
            const uint32_t first = page * kBucketsPerPage;
            if (s_index.bucket_first[first] != s_index.bucket_first[first + kBucketsPerPage])
                g_psx_game_row_pages[page >> 5] |= 1u << (page & 31);
        }
        s_index.rows = n;
        g_psx_game_rows_indexed = 1;
    }
    return s_index;
}

// The row for a game PC. A misaligned PC has no row: it is refused before the search, so no
// caller ever enters generated code in the middle of an instruction.
const PsxGameDispatchEntry* game_row(uint32_t pc)
{
    if ((pc & 3) != 0 || !psx_game_row_may_start(pc))
        return nullptr;
    const GameIndex& index = game_index();
    const uint32_t key = psx_phys(pc);
    int32_t lo = 0;
    int32_t hi = index.rows;
    if (key < kPsxRamSize) {
        lo = index.bucket_first[key >> kBucketShift];
        hi = index.bucket_first[(key >> kBucketShift) + 1];
    }
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const uint32_t mid_key = row_key(mid);
        if (mid_key == key)
            return &k_psx_game_dispatch[mid];
        if (mid_key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// The refusals at a byte, beside the memo: only they need the record.
TextExactMismatch s_refusal_mismatch[kPsxGameRefusalSlots];

void note_refusal(uint32_t key, const TextRefusal& why, const PsxGameDispatchEntry* row)
{
    const uint32_t slot = psx_game_refusal_slot(key);
    if (why.kind == kTextRefusedAtByte) {
        dirty_ram_text_refusal_watch(&k_psx_game_code_ranges[row->first_range], row->range_count);
        s_refusal_mismatch[slot] = why.mismatch;
    }
    g_psx_game_refusals[slot] = PsxGameRefusal{g_dirty_ram_text_epoch, key, why.kind};
}

// Whether the row's function may run from `from` on (0: as a whole); a refusal is noted under key.
bool row_native_ok_from(const PsxGameDispatchEntry* row, uint32_t from, uint32_t key)
{
    TextRefusal why{kTextRefusedSilently, {}};
    if (row->range_count != 0 &&
        dirty_ram_text_native_ok_ranges_why(&k_psx_game_code_ranges[row->first_range], row->range_count, from, &why))
        return true;
    note_refusal(key, why, row);
    return false;
}

// A memo of the rows the guard accepted from their own pc on, in the refusal memo's slots: the
// dispatch asks about the same few rows at every call and return, and while what the acceptance
// rests on holds (see g_dirty_ram_text_accept_epoch) the compare would find the same bytes again.
// Rows whose ranges spread over more pages than kAcceptMaxPages are compared every time.
inline constexpr uint32_t kAcceptMaxPages = 4;
struct Acceptance {
    const PsxGameDispatchEntry* row;
    uint64_t epoch;  // 0: empty
    uint32_t key;
    uint32_t pages_gen;
    uint16_t first_page, last_page;
};
Acceptance s_acceptances[kPsxGameRefusalSlots];

void note_acceptance(const PsxGameDispatchEntry* row, uint32_t pc)
{
    uint32_t first = kDirtyRamPageCount, last = 0;
    for (uint32_t i = 0; i < row->range_count; ++i) {
        const PsxGameCodeRange& range = k_psx_game_code_ranges[row->first_range + i];
        const uint32_t start = psx_phys(range.start);
        first = std::min(first, start >> kDirtyRamPageShift);
        last = std::max(last, (start + range.length - 1) >> kDirtyRamPageShift);
    }
    if (last >= kDirtyRamPageCount || last - first >= kAcceptMaxPages)
        return;
    s_acceptances[psx_game_refusal_slot_of_pc(pc)] =
        Acceptance{row, g_dirty_ram_text_accept_epoch, pc, dirty_ram_text_pages_gen(first, last), uint16_t(first),
                   uint16_t(last)};
}

// The row accepted for the word-aligned pc when that acceptance still holds, else null.
inline const PsxGameDispatchEntry* accepted_row(uint32_t pc)
{
    const Acceptance& memo = s_acceptances[psx_game_refusal_slot_of_pc(pc)];
    if (memo.key != pc || memo.epoch != g_dirty_ram_text_accept_epoch ||
        memo.pages_gen != dirty_ram_text_pages_gen(memo.first_page, memo.last_page))
        return nullptr;
    return memo.row;
}

}  // namespace

PsxGameRefusal g_psx_game_refusals[kPsxGameRefusalSlots];

bool psx_game_refusal_repeat_counted(uint32_t slot)
{
    const TextRefusal why{g_psx_game_refusals[slot].kind, s_refusal_mismatch[slot]};
    return dirty_ram_text_refusal_repeat(why);
}

int32_t psx_game_is_function_entry(uint32_t pc) { return game_row(pc) != nullptr; }

void psx_game_index_build() { game_index(); }

const PsxGameDispatchEntry* psx_game_native_row(uint32_t pc)
{
    if ((pc & 3) == 0) {
        if (psx_game_refusal_holds(pc))
            return nullptr;
        if (const PsxGameDispatchEntry* accepted = accepted_row(pc))
            return accepted;
    }
    const PsxGameDispatchEntry* row = game_row(pc);
    if (row == nullptr || !row_native_ok_from(row, pc, pc))
        return nullptr;
    note_acceptance(row, pc);
    return row;
}

int32_t psx_game_text_native_ok(uint32_t pc) { return psx_game_native_row(pc) != nullptr; }

int32_t psx_game_text_native_ok_full_search(uint32_t pc)
{
    const PsxGameDispatchEntry* row = game_row(pc);
    return row != nullptr && row_native_ok_from(row, 0, pc + kPsxGameWholeFunction);
}

void psx_dispatch_game_row(CPUState* cpu, const PsxGameDispatchEntry* row, uint32_t pc)
{
    psx_check_interrupts_dispatch_entry(cpu, pc);
    cpu->pc = row->resume_pc;
    if (g_psx_vsync_query_hook == nullptr || g_psx_vsync_query_hook(cpu, pc) == 0)
        row->fn(cpu);
}

int32_t psx_dispatch_game_compiled(CPUState* cpu, uint32_t pc)
{
    const PsxGameDispatchEntry* row = psx_game_native_row(pc);
    if (row == nullptr)
        return 0;
    psx_dispatch_game_row(cpu, row, pc);
    return 1;
}
