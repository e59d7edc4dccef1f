/*
 * Works out which RAM code is copied from which part of the ROM and records it in the BIOS image
 * record. rom_merge_shell locates a separately linked shell by its bytes in the ROM and adds its
 * sections, symbols and relocation to those of the main ELF file. rom_fill_layout then condenses
 * the code ranges into one kernel window and one shell window. The merge has to come first, so
 * that the ranges passed to the second step include the shell's code.
 */
#include "tools/fixture_translator/rom_layout.h"

#include <algorithm>

#include "runtime/core/memory.h"
#include "tools/fixture_translator/hex_text.h"

namespace xlat {

namespace {

// Stores below this RAM offset are tracked as kernel code writes: the kernel runs there.
inline constexpr uint32_t kKernelRamLimit = 0x10000;
inline constexpr uint32_t kKseg1 = 0xA0000000;

bool fail(std::string* error, const std::string& message)
{
    *error = message;
    return false;
}

bool in_ram(uint32_t address) { return (address & kPsxRamRegionMask) == 0; }

// One window of RAM code copied from one place in the ROM.
struct Window {
    // The range excludes ram_hi, and the zero defaults mean empty, which is how add_to_window
    // recognises the first range.
    uint32_t ram_lo = 0, ram_hi = 0, rom_off = 0;
    bool empty() const { return ram_lo == ram_hi; }
};

bool add_to_window(Window* w, const ProgramMap::Relocation& r, const char* what, std::string* error)
{
    // Only the start is translated to a physical address; the end is that start plus the length.
    const uint32_t lo = psx_phys(r.run_lo), hi = psx_phys(r.run_lo) + (r.run_hi - r.run_lo);
    const uint32_t rom_off = psx_phys(r.rom_lo) - kPsxBiosRomBase;
    if (w->empty()) {
        *w = {lo, hi, rom_off};
        return true;
    }
    // Several sections form one window only when the ROM holds them as one copy.
    if (rom_off - w->rom_off != lo - w->ram_lo)
        return fail(error, std::string("the ") + what + " code at " + hex_address(r.run_lo) +
                               " is not part of one copy from the ROM");
    // The equal distances checked above let ram_lo and rom_off move down together. Gaps between
    // ranges become part of the window.
    w->ram_lo = std::min(w->ram_lo, lo);
    w->ram_hi = std::max(w->ram_hi, hi);
    w->rom_off = std::min(w->rom_off, rom_off);
    return true;
}

}  // namespace

bool rom_merge_shell(const std::filesystem::path& shell_elf, const std::vector<uint8_t>& rom, fixture::ElfFile* elf,
                     std::vector<ProgramMap::Relocation>* relocations, uint32_t* shell_entry, std::string* error)
{
    fixture::ElfFile shell;
    if (!fixture::elf_read_file(shell_elf, &shell, error))
        return false;
    if (shell.segments.empty())
        return fail(error, shell_elf.string() + " has nothing to load");
    // Its loadable image as a flat copy: from the lowest segment to the end of the highest.
    uint32_t lo = shell.segments.front().vaddr, hi = lo;
    for (const fixture::ElfSegment& seg : shell.segments) {
        if (!in_ram(seg.vaddr))
            return fail(error, "the shell " + shell_elf.string() + " does not run in RAM (" + hex_address(seg.vaddr) + ")");
        lo = std::min(lo, seg.vaddr);
        // Counts the bytes held for the segment, not its mem_size, as only those can be looked up
        // in the ROM.
        hi = std::max(hi, seg.vaddr + uint32_t(seg.bytes.size()));
    }
    // Gaps between segments are zero here, so the ROM must hold zeros there for the search to
    // match.
    std::vector<uint8_t> image(hi - lo, 0);
    for (const fixture::ElfSegment& seg : shell.segments)
        std::copy(seg.bytes.begin(), seg.bytes.end(), image.begin() + (seg.vaddr - lo));
    const auto found = std::search(rom.begin(), rom.end(), image.begin(), image.end());
    // An empty image would match at the start of the ROM, so it is rejected explicitly.
    if (image.empty() || found == rom.end())
        return fail(error, "the ROM image does not hold the shell " + shell_elf.string());
    // Starting one byte further on also finds a copy that overlaps the first; with two copies the
    // ROM address would be ambiguous.
    if (std::search(found + 1, rom.end(), image.begin(), image.end()) != rom.end())
        return fail(error, "the ROM image holds the shell " + shell_elf.string() + " more than once");
    const uint32_t rom_lo = kKseg1 | (kPsxBiosRomBase + uint32_t(found - rom.begin()));
    // Must run before the insertion below, or the shell's sections would be compared with
    // themselves. Sections that merely touch do not overlap.
    for (const fixture::ElfSection& s : shell.sections)
        for (const fixture::ElfSection& own : elf->sections)
            if ((s.flags & own.flags & fixture::kElfSectionFlagAlloc) != 0 && s.addr < own.addr + own.size &&
                own.addr < s.addr + s.size)
                return fail(error, "the shell's " + s.name + " overlaps the ROM's " + own.name);
    relocations->push_back({lo, hi, rom_lo});
    // Growing this vector may move its elements, so pointers into it, such as those in
    // CodeSection, must be rebuilt afterwards, as map_rom does.
    elf->sections.insert(elf->sections.end(), shell.sections.begin(), shell.sections.end());
    elf->symbols.insert(elf->symbols.end(), shell.symbols.begin(), shell.symbols.end());
    *shell_entry = shell.entry;
    return true;
}

bool rom_fill_layout(const std::vector<ProgramMap::Relocation>& code, uint32_t shell_entry, PsxBiosImage* image,
                     std::string* error)
{
    Window kernel, shell;
    for (const ProgramMap::Relocation& r : code) {
        if (!in_ram(r.run_lo) || r.run_lo == r.run_hi)
            continue;  // runs in place in the ROM
        // The start address alone picks the window, so the next check rejects code that straddles
        // the limit: 0xFF00 plus 0x100 bytes just fits.
        const bool is_kernel = psx_phys(r.run_lo) < kKernelRamLimit;
        if (is_kernel && psx_phys(r.run_lo) + (r.run_hi - r.run_lo) > kKernelRamLimit)
            return fail(error, "the kernel code at " + hex_address(r.run_lo) + " runs past RAM offset " +
                                   hex_address(kKernelRamLimit));
        if (!add_to_window(is_kernel ? &kernel : &shell, r, is_kernel ? "kernel" : "shell", error))
            return false;
    }
    image->kbless_ram_lo = kernel.ram_lo;
    image->kbless_ram_hi = kernel.ram_hi;
    image->kbless_rom_off = kernel.empty() ? 0 : kernel.rom_off;
    // A shell_entry of 0 means none was given, and the window's first address is used instead.
    image->shell_entry_phys = shell.empty() ? 0 : (shell_entry != 0 ? psx_phys(shell_entry) : shell.ram_lo);
    image->shell_ram_lo = shell.ram_lo;
    image->shell_ram_hi = shell.ram_hi;
    image->shell_rom_off = shell.empty() ? 0 : shell.rom_off;
    // Runs after the record is filled, so on failure the image already holds the rejected values.
    if (!shell.empty() && (image->shell_entry_phys < shell.ram_lo || image->shell_entry_phys >= shell.ram_hi))
        return fail(error, "the shell's entry " + hex_address(shell_entry) + " lies outside its code");
    return true;
}

}  // namespace xlat
