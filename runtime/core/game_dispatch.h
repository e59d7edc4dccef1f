// The game's own dispatch table: which game PCs have a generated function (entry or continuation)
// and which guest code ranges that function was translated from.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch_tables.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/vsync_query_hook.h"

// Game text: physical 0x10000 to 0x10BFFF.
inline constexpr uint32_t kPsxGameTextLo = 0x10000;
inline constexpr uint32_t kPsxGameTextHi = 0x10BFFF;  // inclusive
inline int32_t psx_game_address_in_text(uint32_t address)
{
    const uint32_t phys = psx_phys(address);
    return phys >= kPsxGameTextLo && phys <= kPsxGameTextHi;
}
int32_t psx_game_is_function_entry(uint32_t pc);
// Whether any game PC of pc's 4 KiB page of RAM has a generated function (1 for addresses outside
// RAM): where none has, no address of the page can be handed to generated code. One bit per page,
// set when the table is first indexed.
inline constexpr uint32_t kPsxGamePageShift = 12;
inline constexpr uint32_t kPsxGamePages = kPsxRamSize >> kPsxGamePageShift;
extern uint32_t g_psx_game_row_pages[kPsxGamePages / 32];
// One bit per word of RAM, set where a row starts: a PC the bit refuses has no row, which settles
// most of the interpreter's questions about code in the text without a search.
inline constexpr uint32_t kPsxGameRowWords = kPsxRamSize / 4;
extern uint32_t g_psx_game_row_words[kPsxGameRowWords / 32];
extern int32_t g_psx_game_rows_indexed;
void psx_game_index_build();
inline int32_t psx_game_page_has_rows(uint32_t pc)
{
    if (g_psx_game_rows_indexed == 0)
        psx_game_index_build();
    const uint32_t page = psx_phys(pc) >> kPsxGamePageShift;
    if (page >= kPsxGamePages)
        return 1;
    return int32_t((g_psx_game_row_pages[page >> 5] >> (page & 31)) & 1);
}
// Whether a row starts at a physical RAM address, once the table is indexed (by either question
// here).
inline bool psx_game_row_starts_at_ram(uint32_t phys)
{
    const uint32_t word = phys / 4;
    return ((g_psx_game_row_words[word / 32] >> (word % 32)) & 1) != 0;
}
// Whether a row may start at pc: false only for a word of RAM at which none starts.
inline bool psx_game_row_may_start(uint32_t pc)
{
    if (g_psx_game_rows_indexed == 0)
        psx_game_index_build();
    const uint32_t phys = psx_phys(pc);
    return phys >= kPsxRamSize || psx_game_row_starts_at_ram(phys);
}
// A memo of the rows the guard refused, so that the interpreter, which asks about the same rows at
// every call, return and branch into them, finds the answer without a search while it holds. Keyed
// by pc, with kPsxGameWholeFunction added for the question about the whole function (pc is word
// aligned); an entry holds in the guard's epoch it was noted in (see g_dirty_ram_text_epoch).
inline constexpr uint32_t kPsxGameWholeFunction = 1;
inline constexpr uint32_t kPsxGameRefusalSlots = 1024;
struct PsxGameRefusal {
    uint64_t epoch;  // 0: empty
    uint32_t key;
    TextRefusalKind kind;
};
extern PsxGameRefusal g_psx_game_refusals[kPsxGameRefusalSlots];
// The two questions about one pc take slots half the memo apart, so that neither evicts the other;
// the slots follow from the word-aligned pc alone.
inline uint32_t psx_game_refusal_slot_of_pc(uint32_t pc) { return (pc >> 2) % kPsxGameRefusalSlots; }
inline uint32_t psx_game_refusal_whole_slot_of_pc(uint32_t pc)
{
    return psx_game_refusal_slot_of_pc(pc) ^ (kPsxGameRefusalSlots / 2);
}
inline uint32_t psx_game_refusal_slot(uint32_t key)
{
    return (key & kPsxGameWholeFunction) != 0 ? psx_game_refusal_whole_slot_of_pc(key) : psx_game_refusal_slot_of_pc(key);
}
bool psx_game_refusal_repeat_counted(uint32_t slot);
// Whether a refusal noted for key in its slot still holds; it is then counted as the guard counts it.
inline bool psx_game_refusal_holds_in(uint32_t key, uint32_t slot)
{
    const PsxGameRefusal& memo = g_psx_game_refusals[slot];
    if (memo.key != key || memo.epoch != g_dirty_ram_text_epoch)
        return false;
    return memo.kind == kTextRefusedSilently || psx_game_refusal_repeat_counted(slot);
}
// The same for the two questions about a word-aligned pc.
inline bool psx_game_refusal_holds(uint32_t pc) { return psx_game_refusal_holds_in(pc, psx_game_refusal_slot_of_pc(pc)); }
inline bool psx_game_refusal_holds_whole(uint32_t pc)
{
    return psx_game_refusal_holds_in(pc + kPsxGameWholeFunction, psx_game_refusal_whole_slot_of_pc(pc));
}
int32_t psx_game_text_native_ok(uint32_t pc);
// Whether the generated function of pc's row may run as a whole (its guest bytes all unchanged).
int32_t psx_game_text_native_ok_full_search(uint32_t pc);
inline int32_t psx_game_text_native_ok_full(uint32_t pc)
{
    if ((pc & 3) == 0 && psx_game_refusal_holds_whole(pc))
        return 0;
    return psx_game_text_native_ok_full_search(pc);
}
// A memo of the rows the guard accepted from their own pc on, in the refusal memo's slots: the
// dispatch asks about the same few rows at every call and return, and while what the acceptance
// rests on holds (see g_dirty_ram_text_accept_epoch) the compare would find the same bytes again.
struct PsxGameAcceptance {
    const PsxGameDispatchEntry* row;
    uint64_t epoch;  // 0: empty
    uint32_t key;
    uint32_t pages_gen;
    uint16_t first_page, last_page;
};
extern PsxGameAcceptance g_psx_game_acceptances[kPsxGameRefusalSlots];
// The row accepted for the word-aligned pc when that acceptance still holds, else null. Most rows
// lie in one page, whose generation is read without the sum.
inline const PsxGameDispatchEntry* psx_game_accepted_row(uint32_t pc)
{
    const PsxGameAcceptance& memo = g_psx_game_acceptances[psx_game_refusal_slot_of_pc(pc)];
    if (memo.key != pc || memo.epoch != g_dirty_ram_text_accept_epoch)
        return nullptr;
    const uint32_t gen = memo.first_page == memo.last_page ? g_dirty_ram_text_page_gen[memo.first_page]
                                                           : dirty_ram_text_pages_gen(memo.first_page, memo.last_page);
    return gen == memo.pages_gen ? memo.row : nullptr;
}
// psx_game_native_row past both memos: the row's search and the guard's compare.
const PsxGameDispatchEntry* psx_game_native_row_search(uint32_t pc);
// The row of pc when its generated function may run now (its guest bytes from pc on are
// unchanged), else null. A caller that runs the row at once needs no second look.
inline const PsxGameDispatchEntry* psx_game_native_row(uint32_t pc)
{
    if ((pc & 3) == 0) {
        if (psx_game_refusal_holds(pc))
            return nullptr;
        if (const PsxGameDispatchEntry* accepted = psx_game_accepted_row(pc))
            return accepted;
    }
    return psx_game_native_row_search(pc);
}
// Runs the generated function of a row psx_game_native_row gave for pc: inline, as it starts every
// dispatch into generated code.
inline void psx_dispatch_game_row(CPUState* cpu, const PsxGameDispatchEntry* row, uint32_t pc)
{
    psx_check_interrupts_dispatch_entry(cpu, pc);
    cpu->pc = row->resume_pc;
    if (g_psx_vsync_query_hook == nullptr || g_psx_vsync_query_hook(cpu, pc) == 0)
        row->fn(cpu);
}
// Runs the generated function for pc when its guest bytes are unchanged; 1 when it ran.
int32_t psx_dispatch_game_compiled(CPUState* cpu, uint32_t pc);
