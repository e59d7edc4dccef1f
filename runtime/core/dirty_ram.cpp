#include "runtime/core/dirty_ram.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"

uint32_t g_text_image_lo = 0x10000;
uint32_t text_ref_lo = 0;
uint32_t text_ref_hi = 0;
uint32_t g_overlay_region_floor = 0x98000;
int32_t g_dirty_ram_code_gen = 1;

namespace {

inline constexpr uint32_t kPageShift = 12;
inline constexpr uint32_t kPageCount = kPsxRamSize >> kPageShift;
inline constexpr uint32_t kBitmapWords = kPageCount / 32;
inline constexpr uint32_t kLowRamEnd = kDirtyRamLowEnd;
inline constexpr uint32_t kTextCompareBytes = 256;
inline constexpr uint32_t kMaxKernelBodies = 4096;

uint32_t dirty_ram_bitmap[kBitmapWords];
uint32_t text_modified_bitmap[kBitmapWords];
uint32_t text_diverged_bitmap[kBitmapWords];

const uint8_t* text_ref_image = nullptr;

int32_t kbless_enabled = -1;
uint32_t s_kb_lo = 0;
uint32_t s_kb_span = 0;
uint32_t s_kb_rom_off = 0;
uint8_t kbless_state[kMaxKernelBodies];
platform::EnvSwitch s_kernel_bless_switch("PSX_KERNEL_BLESS");

enum : uint8_t { kVerdictUnverified = 0, kVerdictVerified = 1, kVerdictMismatch = 2 };

inline bool page_bit(const uint32_t* bitmap, uint32_t page) { return (bitmap[page / 32] >> (page % 32)) & 1; }
inline void set_page_bit(uint32_t* bitmap, uint32_t page) { bitmap[page / 32] |= 1u << (page % 32); }

// Pages of (offset, len); false when the range is empty.
bool page_range(uint32_t offset, uint32_t len, uint32_t* first, uint32_t* last)
{
    if (len == 0 || offset > kPsxRamOffsetMask)
        return false;
    const uint64_t end = uint64_t(offset) + len - 1;
    *first = offset >> kPageShift;
    *last = end > kPsxRamOffsetMask ? kPageCount - 1 : uint32_t(end >> kPageShift);
    return true;
}

bool ram_equals_image(uint32_t offset, uint32_t len)
{
    return std::memcmp(memory_get_ram_ptr() + offset, text_ref_image + (offset - text_ref_lo), len) == 0;
}

// Kernel bless set-up on first use: the window comes from the active image record.
void kbless_decide()
{
    kbless_enabled = s_kernel_bless_switch.on(true) && psx_bios_kernel_body_count <= kMaxKernelBodies;
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    if (psx_bios_image.kbless_ram_hi == psx_bios_image.kbless_ram_lo) {
        kbless_enabled = 0;
        return;
    }
    if (uint64_t(s_kb_span) + s_kb_rom_off > kPsxBiosRomSize) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", s_kb_rom_off,
                     s_kb_span, unsigned(kPsxBiosRomSize));
        std::exit(1);
    }
}

}  // namespace

void kbless_note_write(uint32_t offset)
{
    const uint32_t count = psx_bios_kernel_body_count;
    if (kbless_enabled != 1 || offset - s_kb_lo >= s_kb_span || count < 1 || count > kMaxKernelBodies)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const PsxBiosKernelBody& body = psx_bios_kernel_bodies[i];
        if (body.start <= offset && offset < body.end && kbless_state[i] != kVerdictUnverified)
            kbless_state[i] = kVerdictUnverified;
    }
}

void dirty_ram_note_store_tracked(uint32_t offset, uint32_t value, uint32_t width)
{
    const uint32_t page = offset >> kPageShift;
    if (offset <= kLowRamEnd) {
        if (!page_bit(dirty_ram_bitmap, page)) {
            set_page_bit(dirty_ram_bitmap, page);
            ++g_dirty_ram_code_gen;
        }
        kbless_note_write(offset);
    }
    if (text_ref_image != nullptr && text_ref_lo <= offset && offset + width <= text_ref_hi) {
        uint8_t bytes[4];
        for (uint32_t i = 0; i < width; ++i)
            bytes[i] = uint8_t(value >> (8 * i));
        if (std::memcmp(bytes, text_ref_image + (offset - text_ref_lo), width) != 0)
            set_page_bit(text_modified_bitmap, page);
    }
}

int32_t dirty_ram_is_dirty(uint32_t offset)
{
    if (offset > kPsxRamOffsetMask)
        return 0;
    if (offset >= g_overlay_region_floor || (offset > kLowRamEnd && offset < g_text_image_lo))
        return 1;
    return page_bit(dirty_ram_bitmap, offset >> kPageShift);
}

void dirty_ram_mark_executable_range(uint32_t offset, uint32_t len)
{
    uint32_t first = 0, last = 0;
    if (!page_range(offset, len, &first, &last))
        return;
    if (kbless_enabled == 1 && uint64_t(offset) < uint64_t(s_kb_lo) + s_kb_span && uint64_t(offset) + len > s_kb_lo)
        std::memset(kbless_state, kVerdictUnverified, sizeof kbless_state);
    for (uint32_t page = first; page <= last; ++page)
        set_page_bit(dirty_ram_bitmap, page);
    ++g_dirty_ram_code_gen;
}

void dirty_ram_clear_image_baseline()
{
    constexpr uint32_t kTextFloor = 0x10000;
    if (g_overlay_region_floor <= kTextFloor)
        return;
    const uint32_t from = g_text_image_lo > kTextFloor ? g_text_image_lo : kTextFloor;
    const uint32_t to = g_overlay_region_floor < kPsxRamSize ? g_overlay_region_floor : kPsxRamSize;
    for (uint32_t page = from >> kPageShift; from < to && page <= (to - 1) >> kPageShift; ++page)
        dirty_ram_bitmap[page / 32] &= ~(1u << (page % 32));
}

void dirty_ram_reset_for_boot()
{
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    ++g_dirty_ram_code_gen;
}

void dirty_ram_register_text_image(uint32_t offset, const uint8_t* image, uint32_t size)
{
    if (size == 0 || offset > kPsxRamOffsetMask || image == nullptr)
        return;
    text_ref_image = image;
    text_ref_lo = offset;
    text_ref_hi = offset + (size < kPsxRamSize - offset ? size : kPsxRamSize - offset);
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
}

int32_t dirty_ram_text_image_registered() { return text_ref_image != nullptr; }

int32_t dirty_ram_text_native_ok(uint32_t offset)
{
    if (text_ref_image != nullptr && offset >= text_ref_lo && offset < text_ref_hi) {
        const uint32_t page = offset >> kPageShift;
        if (page_bit(text_diverged_bitmap, page))
            return 0;
        if (!page_bit(text_modified_bitmap, page) && !dirty_ram_is_dirty(offset))
            return 1;
        const uint32_t len = text_ref_hi - offset < kTextCompareBytes ? text_ref_hi - offset : kTextCompareBytes;
        if (ram_equals_image(offset, len))
            return 1;
        set_page_bit(text_diverged_bitmap, page);
        return 0;
    }
    if (offset > kPsxRamOffsetMask)
        return 1;
    return 1 - dirty_ram_is_dirty(offset);
}

int32_t dirty_ram_text_native_ok_ranges(const PsxGameCodeRange* ranges, uint32_t count)
{
    return dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
}

int32_t dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* ranges, uint32_t count, uint32_t from)
{
    if (text_ref_image == nullptr || ranges == nullptr || count == 0)
        return 0;
    from = psx_phys(from);
    bool compared = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t start = psx_phys(ranges[i].start);
        const uint32_t length = ranges[i].length;
        if (length == 0 || start < text_ref_lo || start >= text_ref_hi || length > text_ref_hi - start)
            return 0;
        const uint32_t end = start + length;
        if (end <= from)
            continue;
        const uint32_t begin = start < from ? from : start;
        if (!ram_equals_image(begin, end - begin))
            return 0;
        compared = true;
    }
    return compared;
}

int32_t psx_kernel_bless_dispatchable(uint32_t entry)
{
    if (kbless_enabled < 0)
        kbless_decide();
    if (kbless_enabled == 0 || entry - s_kb_lo >= s_kb_span)
        return 0;
    int32_t lo = 0;
    int32_t hi = int32_t(psx_bios_kernel_body_count) - 1;
    int32_t found = -1;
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
        const PsxBiosKernelBody& body = psx_bios_kernel_bodies[found];
        // A body outside the window cannot be compared with its ROM copy.
        const bool inside = body.start >= s_kb_lo && body.end >= body.start && body.end - s_kb_lo <= s_kb_span;
        const bool equal = inside && std::memcmp(memory_get_ram_ptr() + body.start,
                                                 memory_get_bios_rom_ptr() + s_kb_rom_off + (body.start - s_kb_lo),
                                                 body.end - body.start) == 0;
        verdict = equal ? kVerdictVerified : kVerdictMismatch;
    }
    return verdict == kVerdictVerified;
}

void psx_kernel_bless_reset()
{
    kbless_enabled = -1;
    s_kb_lo = 0;
    s_kb_span = 0;
    s_kb_rom_off = 0;
    std::memset(kbless_state, kVerdictUnverified, sizeof kbless_state);
}
