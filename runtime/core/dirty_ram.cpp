/*
 * Decides whether compiled code may run for a guest address or whether the RAM beneath it has
 * changed. Stores and bulk loads mark pages dirty, compare game text with a reference image, drop
 * cached verdicts on kernel bodies and move generation counters. The query functions combine those
 * marks with direct byte comparisons. Two epochs bound how long an earlier refusal or acceptance
 * may be reused. Code that changes RAM has to report it here, because cached answers are kept
 * until it does.
 */
#include "runtime/core/dirty_ram.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/env_switch.h"
#include "runtime/core/memory_ram.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/interp_bitmaps.h"

uint32_t g_text_image_lo = 0x10000;
uint32_t g_overlay_region_floor = 0x98000;
int32_t g_dirty_ram_code_gen = 1;
// Remembered answers are tied to these counters: a refusal may be repeated only within the same
// text epoch, and an acceptance only within the same accept epoch.
uint64_t g_dirty_ram_text_epoch = 1;
uint64_t g_dirty_ram_text_accept_epoch = 1;
uint32_t g_dirty_ram_text_page_gen[kDirtyRamPageCount];
uint32_t g_dirty_ram_clear_gen = 0;
uint32_t dirty_ram_bitmap[kDirtyRamBitmapWords];
int32_t g_dirty_ram_force_interp = -1;

namespace {

inline constexpr uint32_t kPageShift = kDirtyRamPageShift;
inline constexpr uint32_t kPageBytes = 1u << kPageShift;
inline constexpr uint32_t kPageCount = kPsxRamSize >> kPageShift;
inline constexpr uint32_t kBitmapWords = kDirtyRamBitmapWords;
inline constexpr uint32_t kLowRamEnd = kDirtyRamLowEnd;
inline constexpr uint32_t kTextFloor = 0x10000;
inline constexpr uint32_t kTextCompareBytes = 256;
inline constexpr uint32_t kMaxKernelBodies = 4096;
// A page of 4096 bytes, for example, has 1024 words and so takes 128 bytes of such a bitmap.
inline constexpr uint32_t kWordBitmapBytesPerPage = kPageBytes / 4 / 8;  // one bit per word
inline constexpr int kAotBlockMax = 64;

static_assert(kBitmapWords * 32 == kPageCount);

// Low RAM is the first pages of the first bitmap word.
inline constexpr uint32_t kLowPageCount = (kLowRamEnd + 1) >> kPageShift;
// Fewer than 32 low pages keeps the shift below defined and lets one word hold them all; ending on
// a page edge means no page is half low RAM.
static_assert(kLowPageCount < 32 && ((kLowRamEnd + 1) & (kPageBytes - 1)) == 0);
inline constexpr uint32_t kLowPagesWord0 = (1u << kLowPageCount) - 1;

// Pages whose stores concern the overlay watch.
uint32_t overlay_watch_bitmap[kBitmapWords];

// Modified means a store put down bytes other than the reference's, so the page needs comparing.
// Diverged means a comparison failed, and dirty_ram_text_native_ok then refuses the page without
// looking again.
uint32_t text_modified_bitmap[kBitmapWords];
uint32_t text_diverged_bitmap[kBitmapWords];
uint32_t overlay_page_gen[kPageCount];
// Pages whose bytes a refusal at a byte noted in the current epoch depends on.
uint32_t text_refusal_pages[kBitmapWords];

// Borrowed from the caller of dirty_ram_register_text_image and not copied there, so the memory
// has to stay valid while it is registered.
const uint8_t* text_ref_image = nullptr;
std::vector<uint8_t> s_text_blessed;  // the reference once a bless changed it
uint64_t g_text_native_blocked = 0;
uint32_t g_text_diverged_pages = 0;
uint64_t g_text_exact_mismatches = 0;
TextExactMismatch s_text_exact_last = {};

struct AotRange {
    uint32_t low;
    uint32_t high;
};
AotRange s_aot_block[kAotBlockMax];
int32_t s_aot_block_n = -1;

// -1 until the first dispatch query decides it, then 0 or 1. Verdicts are written only after that,
// which is why the note functions can ignore writes while it is not 1.
int32_t kbless_enabled = -1;
uint32_t s_kb_lo = 0;
uint32_t s_kb_span = 0;
uint32_t s_kb_rom_off = 0;
uint8_t kbless_state[kMaxKernelBodies];
uint64_t kbless_verifies = 0, kbless_mismatches = 0, kbless_native_hits = 0, kbless_invalidations = 0;

platform::EnvSwitch s_kernel_bless_switch("PSX_KERNEL_BLESS");
platform::EnvSwitch s_force_interp_switch("PSX_FORCE_INTERP");
platform::EnvSwitch s_shellwin_interp_switch("PSX_SHELLWIN_INTERP");
platform::EnvSwitch s_aot_block_switch("PSX_AOT_BLOCK");

// Unverified has to be 0, because the state table starts out zeroed.
enum : uint8_t { kVerdictUnverified = 0, kVerdictVerified = 1, kVerdictMismatch = 2 };

inline void set_page_bit(uint32_t* bitmap, uint32_t page) { bitmap[page / 32] |= 1u << (page % 32); }
inline void clear_page_bit(uint32_t* bitmap, uint32_t page) { bitmap[page / 32] &= ~(1u << (page % 32)); }

// A set-and-non-empty switch that does not begin with 0, decided at its first use.
inline bool switch_on(platform::EnvSwitch& s, int32_t& cached)
{
    if (cached < 0)
        cached = !s.text().empty() && s.text()[0] != '0';
    return cached != 0;
}
int32_t s_shellwin_interp = -1;

// Pages of (offset, len); false when the range is empty.
bool page_range(uint32_t offset, uint32_t len, uint32_t* first, uint32_t* last)
{
    if (len == 0 || offset > kPsxRamOffsetMask)
        return false;
    // The 64-bit sum cannot wrap, and a range running past RAM is cut at the last page. With
    // 4096-byte pages, offset 0x1FF0 and length 0x20 end at 0x200F and give pages 1 to 2.
    const uint64_t end = uint64_t(offset) + len - 1;
    *first = offset >> kPageShift;
    *last = end > kPsxRamOffsetMask ? kPageCount - 1 : uint32_t(end >> kPageShift);
    return true;
}

// Low RAM and the watch pages, after either changed.
void refresh_store_pages()
{
    // Rebuilt from the watch bitmap so that pages no longer watched drop out. The low pages are
    // put back each time, since stores there concern the dirty bits and kernel verdicts even with
    // nothing watched.
    for (uint32_t i = 0; i < kBitmapWords; ++i)
        dirty_ram_store_page_bitmap[i] = overlay_watch_bitmap[i];
    dirty_ram_store_page_bitmap[0] |= kLowPagesWord0;
}

// A bless makes a private copy, and from then on comparisons use that copy instead of the
// registered image.
inline const uint8_t* text_ref() { return s_text_blessed.empty() ? text_ref_image : s_text_blessed.data(); }

// The first byte where RAM differs from the image over [offset, offset + len), or len when equal.
uint32_t first_text_difference(uint32_t offset, uint32_t len)
{
    const uint8_t* ram = memory_get_ram_ptr() + offset;
    const uint8_t* ref = text_ref() + (offset - dirty_ram_text_ref_lo);
    if (std::memcmp(ram, ref, len) == 0)
        return len;
    // The loop needs no bound because memcmp has already shown that a difference exists. Callers
    // must keep the whole range inside both RAM and the reference.
    uint32_t i = 0;
    while (ram[i] == ref[i])
        ++i;
    return i;
}

inline uint32_t body_count() { return psx_bios_kernel_body_count; }

// Resets every non-zero verdict of the body table, counting them as invalidations.
void kbless_reset_all()
{
    const uint32_t count = body_count() < kMaxKernelBodies ? body_count() : kMaxKernelBodies;
    for (uint32_t i = 0; i < count; ++i)
        if (kbless_state[i] != kVerdictUnverified) {
            kbless_state[i] = kVerdictUnverified;
            ++kbless_invalidations;
        }
}

// Kernel-bless reset for a range of RAM replaced wholesale.
void kbless_note_range(uint32_t offset, uint32_t len)
{
    if (len == 0 || kbless_enabled != 1 || body_count() < 1)
        return;
    const uint64_t end = uint64_t(offset) + len > 0xFFFFFFFFull ? 0xFFFFFFFFull : uint64_t(offset) + len;
    if (offset < uint64_t(s_kb_lo) + s_kb_span && end > s_kb_lo)
        kbless_reset_all();
}

// Kernel bless set-up on first use: the window comes from the active image record.
void kbless_decide()
{
    kbless_enabled = s_kernel_bless_switch.on(true) && body_count() <= kMaxKernelBodies;
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    // An image record with an empty window has nothing to compare, so the feature is off whatever
    // the switch says.
    if (psx_bios_image.kbless_ram_hi == psx_bios_image.kbless_ram_lo) {
        kbless_enabled = 0;
        return;
    }
    // A window reaching past the ROM would make the later comparison read outside it, so the
    // program ends here. The 64-bit sum keeps large values from wrapping to below the limit.
    if (uint64_t(s_kb_span) + s_kb_rom_off > kPsxBiosRomSize) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", s_kb_rom_off,
                     s_kb_span, unsigned(kPsxBiosRomSize));
        std::exit(1);
    }
}

// One number with automatic base; false without digits.
bool parse_number(const char*& p, uint32_t* value)
{
    char* end = nullptr;
    // Base 0 reads 0x10 as 16, 010 as 8 and 10 as 10. The caller's pointer moves only when digits
    // were found.
    const unsigned long v = std::strtoul(p, &end, 0);
    if (end == p)
        return false;
    p = end;
    *value = uint32_t(v);
    return true;
}

inline bool aot_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Reads single addresses and low-high pairs split by spaces, tabs or commas.
// "0x80010000-0x800100FF,0x20000" gives 0x10000 to 0x100FF and 0x20000 to 0x20000, masked because
// the keys they are tested against are physical. A reversed pair or a word without digits is
// dropped.
void parse_aot_block()
{
    s_aot_block_n = 0;
    const std::string& text = s_aot_block_switch.text();
    if (text.empty())
        return;
    const char* p = text.c_str();
    while (*p != '\0' && s_aot_block_n < kAotBlockMax) {
        while (aot_separator(*p))
            ++p;
        if (*p == '\0')
            break;
        uint32_t low = 0, high = 0;
        bool ok = parse_number(p, &low);
        high = low;
        if (ok && *p == '-') {
            ++p;
            ok = parse_number(p, &high);
        }
        if (ok && high >= low)
            s_aot_block[s_aot_block_n++] = AotRange{low & kPsxPhysMask, high & kPsxPhysMask};
        // Skips whatever is left of the entry. Without this a word that does not parse would leave
        // p in place and the outer loop would never end.
        while (*p != '\0' && !aot_separator(*p))
            ++p;
    }
    std::fprintf(stderr, "corvane: PSX_AOT_BLOCK armed with %d range%s\n", s_aot_block_n,
                 s_aot_block_n == 1 ? "" : "s");
}

bool aot_blocked(uint32_t key)
{
    if (s_aot_block_n < 0)
        parse_aot_block();
    for (int i = 0; i < s_aot_block_n; ++i)
        if (key >= s_aot_block[i].low && key <= s_aot_block[i].high)
            return true;
    return false;
}

inline int32_t text_refuse()
{
    ++g_text_native_blocked;
    return 0;
}

// A new epoch also forgets the watched pages, so refusals noted from now on have to register
// theirs again through dirty_ram_text_refusal_watch.
void end_text_epoch()
{
    ++g_dirty_ram_text_epoch;
    std::memset(text_refusal_pages, 0, sizeof text_refusal_pages);
}

// RAM or the reference may have changed anywhere: no acceptance given before holds.
void end_accept_epoch() { ++g_dirty_ram_text_accept_epoch; }

// RAM rewritten over whole pages (a transfer, a load): the epoch ends when a refusal depends on one.
void end_text_epoch_if_watched(uint32_t first, uint32_t last)
{
    for (uint32_t page = first; page <= last; ++page)
        if (dirty_ram_page_bit(text_refusal_pages, page)) {
            end_text_epoch();
            return;
        }
}

// Tells the caller the kind of refusal when it asked for one, and answers 0 in every case. Only
// the silent kind is left out of the blocked count.
inline int32_t refuse_why(TextRefusal* why, TextRefusalKind kind)
{
    if (why != nullptr)
        why->kind = kind;
    return kind == kTextRefusedSilently ? 0 : text_refuse();
}

}  // namespace

uint32_t dirty_ram_store_page_bitmap[kDirtyRamBitmapWords] = {kLowPagesWord0};
uint32_t dirty_ram_text_ref_lo = 0;
uint32_t dirty_ram_text_ref_hi = 0;

uint32_t dirty_ram_text_image_lo() { return g_text_image_lo; }
uint32_t dirty_ram_overlay_region_floor() { return g_overlay_region_floor; }

void dirty_ram_set_text_bounds(uint32_t text_image_lo, uint32_t overlay_region_floor)
{
    g_text_image_lo = text_image_lo;
    g_overlay_region_floor = overlay_region_floor;
}

int32_t dirty_ram_code_gen() { return g_dirty_ram_code_gen; }

// Drops the verdict of each body that holds the written byte. There is no exit at the first match,
// since bodies may overlap. An offset below the window wraps to a large unsigned distance and is
// turned away by the same test as one above it.
void kbless_note_write(uint32_t offset)
{
    const uint32_t count = body_count();
    if (kbless_enabled != 1 || offset - s_kb_lo >= s_kb_span || count < 1 || count > kMaxKernelBodies)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const PsxBiosKernelBody& body = psx_bios_kernel_bodies[i];
        if (body.start <= offset && offset < body.end && kbless_state[i] != kVerdictUnverified) {
            kbless_state[i] = kVerdictUnverified;
            ++kbless_invalidations;
        }
    }
}

// Handles one store of 1, 2 or 4 bytes, in four independent parts: low RAM, game text, pages with
// executed code and watched overlay pages. A single store can concern several of them. The text
// comparison works from the value passed in and does not read RAM.
void dirty_ram_note_store_tracked(uint32_t offset, uint32_t value, uint32_t width)
{
    const uint32_t page = offset >> kPageShift;
    if (offset <= kLowRamEnd) {
        // The code generation moves only when a page turns from clean to dirty, so later stores
        // into it do not move it again. Kernel verdicts are checked on every store, because a body
        // may have been verified since the page became dirty.
        if (!dirty_ram_page_bit(dirty_ram_bitmap, page)) {
            set_page_bit(dirty_ram_bitmap, page);
            ++g_dirty_ram_code_gen;
        }
        kbless_note_write(offset);
    }
    if (text_ref_image != nullptr && dirty_ram_text_ref_lo <= offset && offset + width <= dirty_ram_text_ref_hi) {
        // Guest values are little-endian: 0x11223344 with width 2 gives the bytes 0x44 and 0x33,
        // in the order they lie in the reference.
        uint8_t bytes[4];
        for (uint32_t i = 0; i < width; ++i)
            bytes[i] = uint8_t(value >> (8 * i));
        if (std::memcmp(bytes, text_ref() + (offset - dirty_ram_text_ref_lo), width) != 0) {
            set_page_bit(text_modified_bitmap, page);
            ++g_dirty_ram_text_page_gen[page];
        }
        // The epoch ends even when the stored bytes equal the reference, because such a store can
        // undo the very difference a refusal was based on.
        if (dirty_ram_page_bit(text_refusal_pages, page))
            end_text_epoch();
    } else if (text_ref_image != nullptr && offset < dirty_ram_text_ref_hi && offset + width > dirty_ram_text_ref_lo) {
        ++g_dirty_ram_text_page_gen[page];  // across an edge of the image
    }
    // Clears the page's share of both PC bitmaps, as what was noted there belongs to the old
    // bytes. Clearing the page bit last makes further stores skip this work until the bit is set
    // again.
    if (dirty_ram_page_bit(g_dirty_ram_exec_page_bitmap, page)) {
        std::memset(reinterpret_cast<uint8_t*>(g_dirty_ram_exec_pc_bitmap) + page * kWordBitmapBytesPerPage, 0,
                    kWordBitmapBytesPerPage);
        std::memset(reinterpret_cast<uint8_t*>(g_dirty_ram_dispatch_pc_bitmap) + page * kWordBitmapBytesPerPage, 0,
                    kWordBitmapBytesPerPage);
        clear_page_bit(g_dirty_ram_exec_page_bitmap, page);
    }
    if (dirty_ram_page_bit(overlay_watch_bitmap, page)) {
        // The page generation moves before the hooks run, so a sum taken inside a hook already
        // includes this store.
        ++overlay_page_gen[page];
        g_overlay_cache_hooks.note_code_write();
        g_overlay_cache_hooks.active_write_check(offset, width);
    }
}

// Tries the rules from the widest to the narrowest: the forced-interpreter switches, then regions
// that are dirty by their place alone, and last the page's own bit. An offset past RAM is never
// dirty. Low RAM is exempt from the general switch.
int32_t dirty_ram_is_dirty_below_floor(uint32_t offset)
{
    if (offset > kPsxRamOffsetMask)
        return 0;
    if (offset > kLowRamEnd && switch_on(s_force_interp_switch, g_dirty_ram_force_interp))
        return 1;
    const bool in_shell_window = offset >= kDirtyRamShellWindowLo && offset <= kDirtyRamShellWindowHi;
    if (in_shell_window && switch_on(s_shellwin_interp_switch, s_shellwin_interp))
        return 1;
    // From the floor upwards, and between low RAM and the text image, there is no reference to
    // trust, so the bitmap is not asked.
    if (offset >= g_overlay_region_floor || (offset > kLowRamEnd && offset < g_text_image_lo))
        return 1;
    return dirty_ram_page_bit(dirty_ram_bitmap, offset >> kPageShift);
}

// The rules of dirty_ram_is_dirty over a whole page: the low RAM end and the shell window end at
// page edges; the floor and the text image's start may not.
int32_t dirty_ram_page_wholly_dirty(uint32_t page)
{
    if (page >= kPageCount)
        return 0;
    const uint32_t lo = page << kPageShift;
    const uint32_t hi = lo + kPageBytes - 1;
    static_assert(((kLowRamEnd + 1) & (kPageBytes - 1)) == 0 && (kDirtyRamShellWindowLo & (kPageBytes - 1)) == 0 &&
                  ((kDirtyRamShellWindowHi + 1) & (kPageBytes - 1)) == 0);
    // Testing the page's first byte is enough for the floor, as everything after it is higher.
    // With 4096-byte pages and a floor of 0x98800, page 0x98 starts below the floor and is left to
    // its bitmap bit.
    if (lo >= g_overlay_region_floor || (lo > kLowRamEnd && switch_on(s_force_interp_switch, g_dirty_ram_force_interp)))
        return 1;
    if (lo >= kDirtyRamShellWindowLo && hi <= kDirtyRamShellWindowHi && switch_on(s_shellwin_interp_switch, s_shellwin_interp))
        return 1;
    if (lo > kLowRamEnd && hi < g_text_image_lo)
        return 1;
    return dirty_ram_page_bit(dirty_ram_bitmap, page);
}

// For bytes loaded in bulk that may be run as code. Each touched page becomes dirty as a whole,
// even if the range covers only part of it, and the code generation moves once for the whole
// range.
void dirty_ram_mark_executable_range(uint32_t offset, uint32_t len)
{
    uint32_t first = 0, last = 0;
    if (!page_range(offset, len, &first, &last))
        return;
    kbless_note_range(offset, len);
    end_text_epoch_if_watched(first, last);
    for (uint32_t page = first; page <= last; ++page) {
        set_page_bit(dirty_ram_bitmap, page);
        ++g_dirty_ram_text_page_gen[page];
    }
    ++g_dirty_ram_code_gen;
}

// For replaced RAM that need not count as code: kernel verdicts and page generations are
// refreshed, but the dirty bits stay as they are.
void dirty_ram_note_range_replaced(uint32_t offset, uint32_t len)
{
    kbless_note_range(offset, len);
    uint32_t first = 0, last = 0;
    if (!page_range(offset, len, &first, &last))
        return;
    for (uint32_t page = first; page <= last; ++page)
        ++g_dirty_ram_text_page_gen[page];
}

void dirty_ram_clear_image_baseline()
{
    if (g_overlay_region_floor <= kTextFloor)
        return;
    const uint32_t from = g_text_image_lo > kTextFloor ? g_text_image_lo : kTextFloor;
    const uint32_t to = g_overlay_region_floor < kPsxRamSize ? g_overlay_region_floor : kPsxRamSize;
    // The from < to test is needed besides the page test: with both at 0x10800 the range is empty,
    // yet its page numbers would still allow one pass. Pages only partly inside the bounds are
    // cleared whole.
    for (uint32_t page = from >> kPageShift; from < to && page <= (to - 1) >> kPageShift; ++page)
        clear_page_bit(dirty_ram_bitmap, page);
    ++g_dirty_ram_clear_gen;
}

uint32_t dirty_ram_get_bitmap() { return dirty_ram_bitmap[0]; }
uint32_t dirty_ram_get_bitmap_word(uint32_t i) { return i < kBitmapWords ? dirty_ram_bitmap[i] : 0; }
uint32_t dirty_ram_get_bitmap_word_count() { return kBitmapWords; }

void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n)
{
    for (uint32_t i = 0; words != nullptr && i < n && i < kBitmapWords; ++i)
        dirty_ram_bitmap[i] = words[i];
    // The generations and epochs move even for null or short input, so answers based on the old
    // bitmap are not reused. Words beyond n keep their old value.
    ++g_dirty_ram_code_gen;
    ++g_dirty_ram_clear_gen;
    end_text_epoch();
    end_accept_epoch();
}

// Clears the page marks for a new boot but keeps the registered text image and any blessed copy.
// The code and clear generations and both epochs move on instead of returning to their start, so
// values remembered before the boot do not match by chance.
void dirty_ram_reset_for_boot()
{
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    refresh_store_pages();
    g_text_diverged_pages = 0;
    ++g_dirty_ram_code_gen;
    ++g_dirty_ram_clear_gen;
    end_text_epoch();
    end_accept_epoch();
}

void dirty_ram_register_text_image(uint32_t offset, const uint8_t* image, uint32_t size)
{
    if (size == 0 || offset > kPsxRamOffsetMask || image == nullptr)
        return;
    text_ref_image = image;
    // The blessed copy has to go, or text_ref would keep answering with the previous image.
    s_text_blessed.clear();
    dirty_ram_text_ref_lo = offset;
    // The size is compared with the room left in RAM before it is added, so a huge size cannot
    // wrap the end.
    dirty_ram_text_ref_hi = offset + (size < kPsxRamSize - offset ? size : kPsxRamSize - offset);
    refresh_store_pages();
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_native_blocked = 0;
    g_text_diverged_pages = 0;
    g_text_exact_mismatches = 0;
    s_text_exact_last = TextExactMismatch{};
    end_text_epoch();
    end_accept_epoch();
}

int32_t dirty_ram_text_image_registered() { return text_ref_image != nullptr; }

// Checks one address cheaply. Inside the image, a diverged page is refused at once, a page neither
// modified nor dirty is accepted at once, and otherwise the bytes from offset on are compared. A
// failed comparison marks the page diverged, so it stays refused until a bless, a boot, a restore
// or a new image clears the mark.
int32_t dirty_ram_text_native_ok(uint32_t offset)
{
    if (text_ref_image != nullptr && offset >= dirty_ram_text_ref_lo && offset < dirty_ram_text_ref_hi) {
        const uint32_t page = offset >> kPageShift;
        if (dirty_ram_page_bit(text_diverged_bitmap, page))
            return text_refuse();
        if (!dirty_ram_page_bit(text_modified_bitmap, page) && !dirty_ram_is_dirty(offset))
            return 1;
        // The comparison stops at the end of the image: with 0x40 bytes left, 0x40 are compared
        // instead of 256.
        const uint32_t left = dirty_ram_text_ref_hi - offset;
        const uint32_t len = left < kTextCompareBytes ? left : kTextCompareBytes;
        if (first_text_difference(offset, len) == len)
            return 1;
        set_page_bit(text_diverged_bitmap, page);
        ++g_text_diverged_pages;
        return text_refuse();
    }
    if (offset > kPsxRamOffsetMask)
        return 1;
    // Outside the image there is nothing to compare, so the dirty answer is simply inverted; this
    // relies on it being exactly 0 or 1.
    return 1 - dirty_ram_is_dirty(offset);
}

int32_t dirty_ram_text_native_ok_ranges(const PsxGameCodeRange* ranges, uint32_t count)
{
    return dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
}

int32_t dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* ranges, uint32_t count, uint32_t from)
{
    return dirty_ram_text_native_ok_ranges_why(ranges, count, from, nullptr);
}

// Accepts only when every byte of the ranges from address `from` on equals the reference. Unlike
// dirty_ram_text_native_ok it ignores the page marks and reads the bytes each time. A `from` of 0
// means the whole of the ranges, and the first range's start is then the key for the block list.
int32_t dirty_ram_text_native_ok_ranges_why(const PsxGameCodeRange* ranges, uint32_t count, uint32_t from,
                                            TextRefusal* why)
{
    if (text_ref_image == nullptr || ranges == nullptr || count == 0)
        return refuse_why(why, kTextRefusedSilently);
    from = psx_phys(from);
    const uint32_t key = from != 0 ? from : psx_phys(ranges[0].start);
    if (aot_blocked(key))
        return refuse_why(why, kTextRefusedCounted);
    bool compared = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t start = psx_phys(ranges[i].start);
        const uint32_t length = ranges[i].length;
        // Tested even for ranges that end before `from`, so one range outside the image refuses
        // the lot. Comparing the length with the room left avoids a sum that could wrap.
        if (length == 0 || start < dirty_ram_text_ref_lo || start >= dirty_ram_text_ref_hi ||
            length > dirty_ram_text_ref_hi - start)
            return refuse_why(why, kTextRefusedCounted);
        const uint32_t end = start + length;
        if (end <= from)
            continue;
        // With a range of 0x200 bytes at 0x11000 and `from` 0x11100, the comparison covers the
        // 0x100 bytes from 0x11100.
        const uint32_t begin = start < from ? from : start;
        const uint32_t at = first_text_difference(begin, end - begin);
        if (at != end - begin) {
            ++g_text_exact_mismatches;
            s_text_exact_last = TextExactMismatch{begin, end - begin, begin + at, memory_get_ram_ptr()[begin + at],
                                                  text_ref()[begin + at - dirty_ram_text_ref_lo]};
            if (why != nullptr)
                why->mismatch = s_text_exact_last;
            return refuse_why(why, kTextRefusedAtByte);
        }
        compared = true;
    }
    // When `from` lies beyond every range, nothing was compared, and that must not pass as
    // equality.
    return compared ? 1 : refuse_why(why, kTextRefusedCounted);
}

// Called with the ranges behind a refusal the caller means to remember. A later tracked store into
// one of these pages then ends the text epoch, and with it the remembered refusal.
void dirty_ram_text_refusal_watch(const PsxGameCodeRange* ranges, uint32_t count)
{
    for (uint32_t i = 0; ranges != nullptr && i < count; ++i) {
        uint32_t first = 0, last = 0;
        if (page_range(psx_phys(ranges[i].start), ranges[i].length, &first, &last))
            for (uint32_t page = first; page <= last; ++page)
                set_page_bit(text_refusal_pages, page);
    }
}

// Repeats a refusal from the current text epoch without comparing the ranges again, and moves the
// same counters as the full check would. False means the differing byte has changed, so the caller
// has to run the full check.
bool dirty_ram_text_refusal_repeat(const TextRefusal& why)
{
    if (why.kind == kTextRefusedAtByte) {
        // The reference is the epoch's, so RAM keeping the differing byte keeps the refusal.
        if (memory_get_ram_ptr()[why.mismatch.mismatch] != why.mismatch.live)
            return false;
        ++g_text_exact_mismatches;
        s_text_exact_last = why.mismatch;
    }
    refuse_why(nullptr, why.kind);
    return true;
}

// Makes the given bytes the new reference where they overlap the image, so that RAM holding them
// counts as unchanged. Bytes that already match change nothing and leave the epochs alone.
void dirty_ram_text_bless(uint32_t offset, const uint8_t* source, uint32_t len)
{
    if (text_ref_image == nullptr || source == nullptr || len == 0)
        return;
    const uint64_t end64 = uint64_t(offset) + len;
    const uint32_t lo = offset > dirty_ram_text_ref_lo ? offset : dirty_ram_text_ref_lo;
    const uint32_t hi = end64 < dirty_ram_text_ref_hi ? uint32_t(end64) : dirty_ram_text_ref_hi;
    if (lo >= hi)
        return;
    // The source is indexed from offset, not from the image start: with offset 0xF800 and an image
    // at 0x10000, its first 0x800 bytes are skipped.
    const uint8_t* src = source + (lo - offset);
    if (std::memcmp(text_ref() + (lo - dirty_ram_text_ref_lo), src, hi - lo) == 0)
        return;
    // The registered image is not ours to change, so the first bless copies all of it and later
    // ones edit the copy.
    if (s_text_blessed.empty())
        s_text_blessed.assign(text_ref_image, text_ref_image + (dirty_ram_text_ref_hi - dirty_ram_text_ref_lo));
    std::memcpy(s_text_blessed.data() + (lo - dirty_ram_text_ref_lo), src, hi - lo);
    end_text_epoch();
    end_accept_epoch();
    // Only the refusal mark is lifted. The modified mark stays, so the next query compares the
    // page with the new reference instead of accepting it unseen.
    for (uint32_t page = lo >> kPageShift; page <= (hi - 1) >> kPageShift; ++page)
        clear_page_bit(text_diverged_bitmap, page);
}

uint64_t dirty_ram_text_native_blocked() { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages() { return g_text_diverged_pages; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) { return i < kBitmapWords ? text_modified_bitmap[i] : 0; }
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) { return i < kBitmapWords ? text_diverged_bitmap[i] : 0; }

void dirty_ram_text_exact_mismatch_stats(uint64_t* count, TextExactMismatch* last)
{
    if (count != nullptr)
        *count = g_text_exact_mismatches;
    if (last != nullptr)
        *last = s_text_exact_last;
}

// Answers 1 when the kernel body with this key still equals its ROM copy in RAM. The comparison
// runs once and its verdict, good or bad, is kept until a write into the body or a reset drops it.
int32_t psx_kernel_bless_dispatchable(uint32_t entry)
{
    if (kbless_enabled < 0)
        kbless_decide();
    // An entry below the window wraps: with a window at 0x500, entry 0x4FC gives 0xFFFFFFFC, which
    // is beyond the span.
    if (kbless_enabled == 0 || entry - s_kb_lo >= s_kb_span)
        return 0;
    int32_t lo = 0;
    int32_t hi = int32_t(body_count()) - 1;
    int32_t found = -1;
    // The binary search needs the body table sorted by ascending key; in an unsorted table bodies
    // would be missed and never dispatched.
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const uint32_t key = psx_bios_kernel_bodies[mid].key;
        if (key == entry) {
            found = mid;
            break;
        }
        if (key < entry)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (found < 0)
        return 0;
    uint8_t& verdict = kbless_state[found];
    if (verdict == kVerdictUnverified) {
        ++kbless_verifies;
        const PsxBiosKernelBody& body = psx_bios_kernel_bodies[found];
        // A body outside the window cannot be compared with its ROM copy.
        const bool inside = body.start >= s_kb_lo && body.end >= body.start && body.end - s_kb_lo <= s_kb_span;
        const bool equal = inside && std::memcmp(memory_get_ram_ptr() + body.start,
                                                 memory_get_bios_rom_ptr() + s_kb_rom_off + (body.start - s_kb_lo),
                                                 body.end - body.start) == 0;
        verdict = equal ? kVerdictVerified : kVerdictMismatch;
        if (!equal)
            ++kbless_mismatches;
    }
    if (verdict != kVerdictVerified)
        return 0;
    ++kbless_native_hits;
    return 1;
}

void psx_kernel_bless_note_range(uint32_t offset, uint32_t len) { kbless_note_range(offset, len); }

void psx_kernel_bless_stats(KernelBlessStats* out)
{
    if (out == nullptr)
        return;
    const uint32_t count = body_count() < kMaxKernelBodies ? body_count() : kMaxKernelBodies;
    KernelBlessStats stats{body_count(), 0, 0, kbless_native_hits, kbless_verifies, kbless_invalidations};
    // Verified and mismatched are counted from the present verdicts, while the other figures are
    // running totals, so the two kinds need not add up.
    for (uint32_t i = 0; i < count; ++i) {
        stats.verified += kbless_state[i] == kVerdictVerified;
        stats.mismatched += kbless_state[i] == kVerdictMismatch;
    }
    *out = stats;
}

// Back to undecided, so the next query reads the window from the image record then active. The
// running totals are kept.
void psx_kernel_bless_reset()
{
    kbless_enabled = -1;
    s_kb_lo = 0;
    s_kb_span = 0;
    s_kb_rom_off = 0;
    std::memset(kbless_state, kVerdictUnverified, sizeof kbless_state);
}

// Ranges add up; a single range cannot be removed again, only a boot reset clears the watch. The
// store bitmap has to be refreshed to take in the new pages.
void overlay_watch_set_range(uint32_t offset, uint32_t len)
{
    uint32_t first = 0, last = 0;
    if (!page_range(offset, len, &first, &last))
        return;
    for (uint32_t page = first; page <= last; ++page)
        set_page_bit(overlay_watch_bitmap, page);
    refresh_store_pages();
}

// Meant to be remembered and compared later. With two pages at 3 and 5 the sum is 8, and one
// tracked store into either makes it 9. A store elsewhere in the same page moves it too.
uint32_t overlay_watch_pagegen_sum(uint32_t offset, uint32_t len)
{
    uint32_t first = 0, last = 0;
    if (!page_range(offset, len, &first, &last))
        return 0;
    uint32_t sum = 0;
    for (uint32_t page = first; page <= last; ++page)
        sum += overlay_page_gen[page];
    return sum;
}

// Every page may hold other bytes after a restore, so all overlay generations move, watched or
// not. Kernel verdicts are wiped directly and do not count as invalidations.
void overlay_watch_invalidate_after_ram_restore()
{
    for (uint32_t& gen : overlay_page_gen)
        ++gen;
    g_overlay_cache_hooks.note_code_write();
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    std::memset(kbless_state, kVerdictUnverified, sizeof kbless_state);
    g_text_diverged_pages = 0;
    end_text_epoch();
    // Comes last, so the overlay cache checks itself again only once the generations and verdicts
    // here are renewed.
    g_overlay_cache_hooks.resync_validation_after_restore();
}
