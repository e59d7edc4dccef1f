/*
 * Applies the widescreen adjustments to interpreted instructions: each site function returns the
 * adjusted result where the pc or the code around it marks a site, and the plain MIPS result
 * elsewhere. Some sites are recognised by the hooks; others are found by scanning a window of RAM
 * code around the pc, with the verdict, positive or negative, kept in a direct-mapped cache. The
 * scans share one window buffer, so each must finish with it before the next load. The backdrop
 * path goes further: it carries out the move or add itself and tells its caller to skip the
 * instruction's row.
 */
#include "runtime/interp/interp_ws.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_hooks.h"
#include "runtime/widescreen/ws_view_cone.h"
#include "runtime/widescreen/ws_viewport.h"
#include "runtime/core/interp_decode.h"
#include "runtime/interp/interp_exec.h"

namespace {

// Must stay a power of two, since the mask below picks the slot. Addresses 32 KiB apart, such as
// 0x80010000 and 0x80018000, share a slot and evict each other.
inline constexpr uint32_t kCacheEntries = 8192;
inline constexpr uint32_t kCacheMask = kCacheEntries - 1;
inline constexpr uint32_t kCullWindowBytes = 512;
// At most 128 words before the pc, its own word and 128 after: 257, which fits the window buffer.
inline constexpr uint32_t kBackdropWindowBefore = 512, kBackdropWindowAfter = 516;
inline constexpr int kWindowWords = 258;
inline constexpr int kMaxBackdropSites = 32;
inline constexpr int kLookBehind = 32, kLookAfterMult = 16, kLookAfterSra = 8;
inline constexpr uint32_t kMulLui = 0x6666, kMulOri = 0x6667, kScrollOffset = 374;
inline constexpr uint32_t kConsumerShift = 5;
inline constexpr uint32_t kKindLeft = 1, kKindRight = 2;
inline constexpr uint32_t kBackdropScratch = 0x1F800174;
// By the MIPS register convention these are s7, s4 and s0.
inline constexpr uint32_t kRegN = 23, kRegTable = 20, kRegObject = 16;
inline constexpr int32_t kMaxTableEntries = 256;
inline constexpr uint32_t kTableSlack = 0x400;
inline constexpr uint32_t kObjectByteOffset = 3;

// A cached verdict. It depends on the neighbouring code as well as on the word itself, so the code
// generation is part of the key.
struct FlagEntry {
    uint32_t address;
    uint32_t gen;
    uint32_t word;
    uint8_t result;
};

// As FlagEntry, for backdrop sites. Kind 0 records that the scan found no site here, which spares
// a rescan.
struct BackdropEntry {
    uint32_t address;
    uint32_t gen;
    uint32_t word;
    int16_t kind;
    int16_t magnitude;
};

FlagEntry s_cull_cache[kCacheEntries];
FlagEntry s_bltz_cache[kCacheEntries];
BackdropEntry s_backdrop_cache[kCacheEntries];
uint32_t s_window[kWindowWords];

bool is_ram(uint32_t pc) { return (psx_phys(pc) & kPsxRamRegionMask) == 0; }
uint32_t ram_offset(uint32_t pc) { return psx_phys(pc) & kPsxRamOffsetMask & ~3u; }
uint32_t slot(uint32_t pc) { return (pc >> 2) & kCacheMask; }

// Copies RAM [off - before, off + after) (within RAM) into the window; returns its word count and
// the window's first offset.
int load_window(uint32_t off, uint32_t before, uint32_t after, uint32_t* first)
{
    // Clamped because the unsigned subtraction would wrap near the start of RAM. The pc's index in
    // the window is then below its usual 128, so callers compute it from the returned first
    // offset.
    const uint32_t lo = off >= before ? off - before : 0;
    const uint32_t hi = std::min(off + after, kPsxRamSize);
    const int n = std::min(int((hi - lo) / 4), kWindowWords);
    for (int i = 0; i < n; ++i)
        s_window[i] = fetch_word(lo + 4 * uint32_t(i));
    *first = lo;
    return n;
}

template <typename Entry>
Entry* cached(Entry* table, uint32_t pc, uint32_t word)
{
    // The full pc is compared, so the same RAM word reached through another segment maps to this
    // slot but misses.
    Entry& e = table[slot(pc)];
    return e.address == pc && e.gen == uint32_t(g_dirty_ram_code_gen) && e.word == word ? &e : nullptr;
}

// The screen-cull flag and, for a BLTZ, its own flag, from one scan.
bool scan_cull(uint32_t pc, bool bltz)
{
    const uint32_t off = ram_offset(pc);
    uint32_t first = 0;
    const int n = load_window(off, kCullWindowBytes, kCullWindowBytes, &first);
    if (!psx_ws_func_has_screen_cull(s_window, n))
        return false;
    // The index of the pc's own word: 128 in mid-RAM, but 64 for offset 0x100, where the window
    // starts at 0.
    return !bltz || psx_ws_cull_bltz_at(s_window, n, int((off - first) / 4)) != 0;
}

// Each flag needs its own table: a BLTZ inside a culling function can have the screen-cull flag
// set and its own flag clear.
bool cull_flag(FlagEntry* table, uint32_t pc, bool bltz)
{
    if (!is_ram(pc))
        return false;
    const uint32_t word = fetch_word(psx_phys(pc));
    if (const FlagEntry* e = cached(table, pc, word))
        return e->result != 0;
    const bool result = scan_cull(pc, bltz);
    table[slot(pc)] = {pc, uint32_t(g_dirty_ram_code_gen), word, uint8_t(result ? 1 : 0)};
    return result;
}

bool is_special(uint32_t w, uint32_t fn) { return insn_op(w) == kOpSpecial && insn_funct(w) == fn; }
bool is_move_of(uint32_t w, uint32_t r)
{
    // A register move is an ADDU or OR with register 0 as either operand.
    return (is_special(w, kFnAddu) || is_special(w, kFnOr)) &&
           ((insn_rs(w) == r && insn_rt(w) == 0) || (insn_rt(w) == r && insn_rs(w) == 0));
}

// The 0x66666667 multiplier and the scroll load feed the MULT with K and D.
bool mult_operands_match(const uint32_t* w, int from, int to, uint32_t k, uint32_t d)
{
    bool lui = false, ori = false, load = false;
    // The three instructions may come in any order before the MULT, but the ORI must build on the
    // same register as the LUI.
    for (int i = from; i < to; ++i) {
        const uint32_t x = w[i], op = insn_op(x);
        if (op == kOpLui && insn_rt(x) == k && insn_uimm(x) == kMulLui)
            lui = true;
        else if (op == kOpOri && insn_rt(x) == k && insn_rs(x) == k && insn_uimm(x) == kMulOri)
            ori = true;
        else if ((op == kOpLh || op == kOpLhu) && insn_rt(x) == d && insn_uimm(x) == kScrollOffset)
            load = true;
    }
    return lui && ori && load;
}

struct Site {
    uint32_t address;
    int16_t kind, magnitude;
};

// Follows the MULT's high word to its two consumers; false when the shape is not complete.
bool find_consumers(const uint32_t* w, int n, int mult, int* first, int* second, int32_t* k)
{
    uint32_t tracked = 0;
    bool have_hi = false;
    int sra = -1;
    // The high word of a product with 0x66666667, shifted right by 5, is a division by 80: 800
    // gives 320, then 10. A control transfer before the shift ends the search, as the words after
    // it need not run in sequence.
    for (int i = mult + 1; i <= mult + kLookAfterMult && i < n && sra < 0; ++i) {
        const uint32_t x = w[i];
        if (insn_is_control_transfer(x))
            return false;
        if (is_special(x, kFnMfhi)) {
            tracked = insn_rd(x);
            have_hi = true;
        } else if (have_hi && is_special(x, kFnSra) && insn_rt(x) == tracked && insn_sa(x) == kConsumerShift) {
            tracked = insn_rd(x);
            sra = i;
        }
    }
    if (sra < 0)
        return false;
    *first = *second = -1;
    uint32_t first_dest = 0;
    // The quotient is followed through additions and subtractions into new registers. The first
    // consumer is a plain move of it; the second adds a constant to it or to the move's copy. They
    // may come in either order.
    for (int i = sra + 1; i <= sra + kLookAfterSra && i < n; ++i) {
        const uint32_t x = w[i], op = insn_op(x);
        if (*first < 0 && is_move_of(x, tracked)) {
            *first = i;
            first_dest = insn_rd(x);
        } else if (is_special(x, kFnAddu) && insn_rs(x) != 0 && insn_rt(x) != 0 &&
                   (insn_rs(x) == tracked || insn_rt(x) == tracked)) {
            tracked = insn_rd(x);
        } else if (is_special(x, kFnSubu) && (insn_rs(x) == tracked || insn_rt(x) == tracked)) {
            tracked = insn_rd(x);
        } else if ((op == kOpAddi || op == kOpAddiu) &&
                   (insn_rs(x) == tracked || (*first >= 0 && insn_rs(x) == first_dest))) {
            *second = i;
            *k = int32_t(int16_t(insn_uimm(x)));
        }
        if (*first >= 0 && *second >= 0)
            return true;
    }
    return false;
}

// The first site recorded for an address wins; sites beyond the table's capacity are dropped.
void add_site(Site* sites, int* count, uint32_t address, int16_t kind, int16_t magnitude)
{
    for (int i = 0; i < *count; ++i)
        if (sites[i].address == address)
            return;
    if (*count < kMaxBackdropSites)
        sites[(*count)++] = {address, kind, magnitude};
}

}  // namespace

bool interp_ws_screen_cull_flag(uint32_t pc) { return cull_flag(s_cull_cache, pc, false); }
bool interp_ws_bltz_cull_flag(uint32_t pc) { return cull_flag(s_bltz_cache, pc, true); }

// base and address must be in the same form, as they are compared directly; the preload passes RAM
// offsets for both. Kind and magnitude come back 0 when address is no site.
void interp_ws_backdrop_scan(const uint32_t* w, int n, uint32_t base, uint32_t address, int16_t* kind,
                             int16_t* magnitude)
{
    Site sites[kMaxBackdropSites];
    int count = 0;
    for (int m = 0; m < n; ++m) {
        const uint32_t x = w[m];
        if (!is_special(x, kFnMult) || insn_rs(x) == insn_rt(x))
            continue;
        // A consumer lies at most 24 words after its MULT, and the operand setup at most 32 before
        // it, so the backdrop window's 128 words before the pc cover the whole pattern.
        const int from = std::max(0, m - kLookBehind);
        const uint32_t a = insn_rs(x), b = insn_rt(x);
        if (!mult_operands_match(w, from, m, a, b) && !mult_operands_match(w, from, m, b, a))
            continue;
        int first = -1, second = -1;
        int32_t k = 0;
        if (!find_consumers(w, n, m, &first, &second, &k) || k == 0)
            continue;
        // The sign of k tells which consumer holds the larger value, the right edge. With k = -21
        // the move is the right edge and the add the left; with k = 21 the reverse. Both sites get
        // magnitude 21.
        const int16_t mag = int16_t(std::abs(k));
        add_site(sites, &count, base + 4 * uint32_t(first), int16_t(k <= 0 ? kKindRight : kKindLeft), mag);
        add_site(sites, &count, base + 4 * uint32_t(second), int16_t(k <= 0 ? kKindLeft : kKindRight), mag);
    }
    *kind = *magnitude = 0;
    for (int i = 0; i < count; ++i) {
        if (sites[i].address == address) {
            *kind = sites[i].kind;
            *magnitude = sites[i].magnitude;
            return;
        }
    }
}

// True means the instruction has been carried out with the adjusted value, so the caller must not
// execute its row as well. False leaves registers and memory untouched.
bool interp_ws_backdrop_preload(CPUState* cpu, uint32_t pc, uint32_t word)
{
    if (!psx_ws_backdrop_preload() || !is_ram(pc))
        return false;
    BackdropEntry* e = cached(s_backdrop_cache, pc, word);
    if (!e) {
        uint32_t first = 0;
        const uint32_t off = ram_offset(pc);
        const int n = load_window(off, kBackdropWindowBefore, kBackdropWindowAfter, &first);
        e = &s_backdrop_cache[slot(pc)];
        *e = {pc, uint32_t(g_dirty_ram_code_gen), word, 0, 0};
        interp_ws_backdrop_scan(s_window, n, first, off, &e->kind, &e->magnitude);
    }
    if (e->kind == 0)
        return false;
    const bool immediate = insn_op(word) == kOpAddi || insn_op(word) == kOpAddiu;
    const uint32_t* r = cpu->gpr;
    // The value the instruction would have produced: the sum for an immediate add, or the non-zero
    // register operand for a move.
    const int32_t source = immediate ? int32_t(r[insn_rs(word)] + insn_simm(word))
                                     : int32_t(insn_rt(word) != 0 ? r[insn_rt(word)] : r[insn_rs(word)]);
    const uint32_t dest = immediate ? insn_rt(word) : insn_rd(word);
    g_ws_bd_from_interp = 1;
    const int32_t value = psx_ws_backdrop_value(source, e->kind == int16_t(kKindRight), e->magnitude);
    cpu->gpr[dest] = uint32_t(value);
    // The destination may be register 0, which must read as zero again before the register reads
    // below.
    cpu->gpr[0] = 0;

    const int32_t n = int16_t(cpu->gpr[kRegN] & 0xFFFF);
    // The upper half of the little-endian word, that is the signed halfword at 0x1F800176.
    const int32_t scratch = int16_t(cpu->read_word(kBackdropScratch) >> 16);
    const uint32_t byte_at = cpu->gpr[kRegObject] + kObjectByteOffset;
    // The byte is picked out of its aligned word: an object at a multiple of 4 has it in bits 24
    // to 31.
    const int32_t byte = int32_t((cpu->read_word(byte_at & ~3u) >> (8 * (byte_at & 3))) & 0xFF);
    const uint32_t table = cpu->gpr[kRegTable];
    psx_ws_backdrop_ring_note(pc, e->kind, e->magnitude, source, value, n, scratch, byte, table,
                              cpu->gpr[kRegObject]);
    // Word n of the table is taken as an offset from the table's start. With n = 2, a table at
    // 0x80100000 and 0x300 in its word at 0x80100008, the range ends at 0x80100700. For any other
    // n the previous range stays.
    if (n >= 1 && n <= kMaxTableEntries) {
        g_ws_backdrop_lo = table;
        g_ws_backdrop_hi = table + cpu->read_word(table + 4 * uint32_t(n)) + kTableSlack;
    }
    return true;
}

uint32_t interp_ws_sub_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt)
{
    // The register field is tested, not its value, so only a true negation qualifies. With a
    // margin of 40 and rt = 100 the result is -140 instead of -100.
    if (insn_rs(word) == 0 && psx_ws_is_cull_negsub_site(pc))
        return uint32_t(-(int64_t(psx_ws_x_margin()) + int32_t(rt)));
    return rs - rt;
}

uint32_t interp_ws_slt_site(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt)
{
    int32_t value = int32_t(rs) < int32_t(rt) ? 1 : 0;
    // The keep hook is asked only when the cone hook declines the site.
    if (!psx_ws_aspect_cone_site(cpu, pc, word, value, &value))
        psx_ws_cull_keep_site(pc, word, value, &value);
    return uint32_t(value);
}

uint32_t interp_ws_sltu_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt)
{
    int32_t value = rs < rt ? 1 : 0;
    psx_ws_cull_keep_site(pc, word, value, &value);
    return uint32_t(value);
}

bool interp_ws_bltz_site(uint32_t pc, uint32_t rs)
{
    // The switch is tested first, so no code is scanned while automatic culling is off.
    if (psx_ws_auto_cull_on() && interp_ws_bltz_cull_flag(pc))
        return psx_ws_cull_bltz(int32_t(rs)) != 0;
    return int32_t(rs) < 0;
}

uint32_t interp_ws_addi_site(uint32_t pc, uint32_t word, uint32_t rs)
{
    int32_t value = 0;
    if (psx_ws_angle_site(pc, word, &value))
        return uint32_t(value);
    // The sum wraps modulo 2^32; no overflow exception is raised here.
    const uint32_t sum = rs + insn_simm(word);
    return psx_ws_is_cull_bias_site(pc) ? sum + uint32_t(psx_ws_activation_margin()) : sum;
}

uint32_t interp_ws_slti_site(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t rs)
{
    const int32_t imm = int32_t(insn_simm(word)), uimm = int32_t(insn_uimm(word));
    int32_t value = int32_t(rs) < imm ? 1 : 0;
    // The order of the tests is the precedence: the first that claims the pc decides, and the
    // automatic window scan comes last, behind the cheaper test of the immediate.
    if (psx_ws_aspect_cone_site(cpu, pc, word, value, &value) || psx_ws_cull_keep_site(pc, word, value, &value))
        return uint32_t(value);
    if (psx_ws_is_cull_depth_site(pc))
        return int32_t(rs) < psx_ws_depth_bound(imm) ? 1 : 0;
    if (psx_ws_is_cull_slti_lower_site(pc))
        return uint32_t(psx_ws_cull_slti_lower(int32_t(rs), word));
    if (psx_ws_is_cull_slti_site(pc))
        return uint32_t(psx_ws_cull_slti(int32_t(rs), uimm));
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && interp_ws_screen_cull_flag(pc))
        return uint32_t(psx_ws_cull_slti(int32_t(rs), uimm));
    return uint32_t(value);
}

uint32_t interp_ws_sltiu_site(uint32_t pc, uint32_t word, uint32_t rs)
{
    // SLTIU sign-extends its immediate and then compares unsigned, so 0xFFFF stands for
    // 0xFFFFFFFF.
    const uint32_t imm = insn_simm(word);
    const int32_t uimm = int32_t(insn_uimm(word));
    int32_t value = rs < imm ? 1 : 0;
    if (psx_ws_cull_keep_site(pc, word, value, &value))
        return uint32_t(value);
    if (psx_ws_is_cull_depth_site(pc))
        return rs < uint32_t(psx_ws_depth_bound(int32_t(imm))) ? 1 : 0;
    if (psx_ws_is_cull_vxrange_site(pc))
        return uint32_t(psx_ws_cull_vxrange(int32_t(rs), word));
    // Twice the margin, because a biased range check must grow at both ends. If x + 32 < 384
    // accepts -32 to 351, a margin of 40 added to the bias and 80 to the bound accept -72 to 391.
    if (psx_ws_is_cull_range_site(pc))
        return rs < imm + 2 * uint32_t(psx_ws_activation_margin()) ? 1 : 0;
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && interp_ws_screen_cull_flag(pc))
        return uint32_t(psx_ws_cull_sltiu(int32_t(rs), uimm));
    return uint32_t(value);
}

uint32_t interp_ws_lui_site(uint32_t pc, uint32_t word)
{
    // The adjustment works on the shifted constant, not on the 16-bit immediate.
    const uint32_t value = insn_uimm(word) << 16;
    return psx_ws_is_signed_x_bound_site(pc, word) ? uint32_t(psx_ws_player_x_bound(int32_t(value))) : value;
}

// Takes the word already loaded and returns what the register should receive; memory is not
// changed.
uint32_t interp_ws_lw_site(uint32_t pc, uint32_t value)
{
    if (psx_ws_is_cull_plane_nx_site(pc))
        return uint32_t(psx_ws_plane_nx(int32_t(value)));
    if (psx_ws_is_cull_xclip_load_site(pc))
        return uint32_t(psx_ws_xclip_bound(int32_t(value)));
    return value;
}

uint32_t interp_ws_sh_site(uint32_t pc, uint32_t value)
{
    // Only an adjusted value is cut to 16 bits; otherwise the register value passes through with
    // its upper half intact.
    return psx_ws_is_backdrop_site(pc) ? uint32_t(psx_ws_backdrop_x(int32_t(value))) & 0xFFFF : value;
}
