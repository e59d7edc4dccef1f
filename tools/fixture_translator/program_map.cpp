#include "tools/fixture_translator/program_map.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/byte_io.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/disc/crc32.h"
#include "runtime/disc/sha256.h"
#include "tools/fixture/elf_file.h"
#include "tools/fixture_translator/code_discovery.h"
#include "tools/fixture_translator/hex_text.h"
#include "tools/fixture_translator/mips_decode.h"
#include "tools/fixture_translator/rom_layout.h"

namespace xlat {

namespace {

inline constexpr uint8_t kSymNoType = 0;
inline constexpr uint8_t kSymBindGlobal = 1;
inline constexpr uint8_t kSymFunc = 2;
inline constexpr uint32_t kKseg1 = 0xA0000000;

bool fail(std::string* error, const std::string& message)
{
    *error = message;
    return false;
}

struct CodeSection {
    uint32_t lo, hi;
    const std::vector<uint8_t>* bytes;
};

std::vector<CodeSection> code_sections(const fixture::ElfFile& elf)
{
    std::vector<CodeSection> sections;
    for (const fixture::ElfSection& s : elf.sections)
        if ((s.flags & fixture::kElfSectionFlagExec) != 0 && !s.bytes.empty())
            sections.push_back({s.addr, s.addr + uint32_t(s.bytes.size()), &s.bytes});
    return sections;
}

const CodeSection* section_containing(const std::vector<CodeSection>& sections, uint32_t run)
{
    for (const CodeSection& s : sections)
        if (run >= s.lo && run < s.hi)
            return &s;
    return nullptr;
}

// The functions named by the symbol table, each up to its size or the next function.
bool find_functions(const fixture::ElfFile& elf, const std::vector<CodeSection>& sections, ProgramMap* map,
                    std::string* error)
{
    std::map<uint32_t, uint32_t> sizes;  // start -> size (0 = unknown)
    for (const fixture::ElfSymbol& sym : elf.symbols) {
        if (sym.type != kSymFunc || section_containing(sections, sym.value) == nullptr)
            continue;
        if ((sym.value & 3) != 0)
            return fail(error, "function " + sym.name + " at " + hex_address(sym.value) + " is not word-aligned");
        sizes[sym.value] = std::max(sizes[sym.value], sym.size);
    }
    if (sizes.empty())
        return fail(error, "the ELF file names no function in executable code");
    for (auto it = sizes.begin(); it != sizes.end(); ++it) {
        const CodeSection* section = section_containing(sections, it->first);
        uint32_t end = section->hi;
        const auto next = std::next(it);
        if (next != sizes.end() && next->first < end)
            end = next->first;
        if (it->second != 0 && it->first + it->second < end)
            end = it->first + it->second;
        end &= ~3u;
        Function fn;
        fn.start = it->first;
        fn.end = end;
        fn.entries.push_back(fn.start);
        for (uint32_t run = fn.start; run < fn.end; run += kInsnBytes)
            fn.words.push_back(platform::le_get_u32(section->bytes->data() + (run - section->lo)));
        map->functions.push_back(std::move(fn));
    }
    return true;
}

// Hand-written code may name its routines by plain labels alone. Outside every function, the bytes
// from such a label to the next label or function are a region where code may be; only what
// control flow reaches there becomes a function.
void find_label_regions(const fixture::ElfFile& elf, const std::vector<CodeSection>& sections, ProgramMap* map)
{
    std::set<uint32_t> starts;
    for (const fixture::ElfSymbol& sym : elf.symbols)
        if (sym.type == kSymNoType && !sym.name.empty() && (sym.value & 3) == 0 &&
            section_containing(sections, sym.value) != nullptr && map->function_containing(sym.value) == nullptr)
            starts.insert(sym.value);
    std::vector<Function> regions;
    for (auto it = starts.begin(); it != starts.end(); ++it) {
        const CodeSection* section = section_containing(sections, *it);
        uint32_t end = section->hi;
        if (const auto next = std::next(it); next != starts.end() && *next < end)
            end = *next;
        for (const Function& fn : map->functions)
            if (fn.start > *it && fn.start < end)
                end = fn.start;
        end &= ~3u;
        Function fn;
        fn.start = *it;
        fn.end = end;
        fn.from_label = true;
        fn.entries.push_back(fn.start);
        for (uint32_t run = fn.start; run < fn.end; run += kInsnBytes)
            fn.words.push_back(platform::le_get_u32(section->bytes->data() + (run - section->lo)));
        regions.push_back(std::move(fn));
    }
    map->functions.insert(map->functions.end(), regions.begin(), regions.end());
    std::sort(map->functions.begin(), map->functions.end(),
              [](const Function& a, const Function& b) { return a.start < b.start; });
}

// Game code: a global label inside a function is an extra entry point of it. Local labels (loop
// heads and the like) are only branch targets.
void find_alias_entries(const fixture::ElfFile& elf, ProgramMap* map)
{
    for (const fixture::ElfSymbol& sym : elf.symbols) {
        if (sym.type != kSymNoType || sym.bind != kSymBindGlobal || (sym.value & 3) != 0 || sym.name.empty())
            continue;
        for (Function& fn : map->functions)
            if (fn.contains(sym.value) && sym.value != fn.start &&
                std::find(fn.entries.begin(), fn.entries.end(), sym.value) == fn.entries.end())
                fn.entries.push_back(sym.value);
    }
    for (Function& fn : map->functions)
        std::sort(fn.entries.begin() + 1, fn.entries.end());
}

bool find_delay_slots(ProgramMap* map, std::string* error)
{
    for (Function& fn : map->functions) {
        for (uint32_t run = fn.start; run < fn.end; run += kInsnBytes) {
            if (!fn.is_code(run) || !is_transfer(mips_decode(fn.word_at(run)).op))
                continue;
            const uint32_t slot = run + kDelaySlotBytes;
            if (slot >= fn.end)
                return fail(error, "the transfer at " + hex_address(run) + " has its delay slot outside its function");
            if (is_transfer(mips_decode(fn.word_at(slot)).op))
                return fail(error, "the delay slot at " + hex_address(slot) + " holds another transfer");
            fn.delay_slots.insert(slot);
        }
    }
    return true;
}

// A point the dispatch loop may be asked to enter: a label of the function that holds it, or, in
// BIOS code, an unknown-dispatch stub when no function does. A delay slot that code enters is a
// label of its own (the slot runs, then the instruction after it). Data words that merely look
// like code addresses label only instructions, and never a delay slot.
void mark_reachable(ProgramMap* map, uint32_t run, bool from_code)
{
    for (Function& fn : map->functions) {
        if (!fn.contains(run))
            continue;
        if (std::find(fn.entries.begin(), fn.entries.end(), run) != fn.entries.end()) {
            // An extra entry point that is also reached from code keeps its label in the alias body,
            // though the dispatch loop enters it through its alias stub.
            if (run != fn.start)
                fn.labels.insert(run);
            return;
        }
        if (!from_code && (!fn.is_code(run) || fn.delay_slots.count(run) != 0))
            return;
        fn.labels.insert(run);
        return;
    }
    if (from_code && map->mode == Mode::Bios && (run & 3) == 0)
        map->unknown_stubs.insert(run);
}

// Code that runs past the end of its function (its last instruction, or a last delay slot that
// code enters) goes on in the function at the next address, or in an unknown-dispatch stub when
// none starts there.
void find_fall_through_stubs(ProgramMap* map)
{
    for (const Function& fn : map->functions)
        if (ProgramMap::runs_past_end(fn) && map->function_entered_at(fn.end) == nullptr)
            map->unknown_stubs.insert(fn.end);
}

void find_labels(ProgramMap* map)
{
    std::vector<uint32_t> points = map->jump_table_targets;
    for (const Function& fn : map->functions) {
        for (uint32_t run = fn.start; run < fn.end; run += kInsnBytes) {
            if (!fn.is_code(run))
                continue;
            const Insn in = mips_decode(fn.word_at(run));
            // A branch checks for interrupts with either outcome as the next PC; a thread switch
            // taken at that check resumes there later through the dispatch loop.
            if (is_branch(in.op)) {
                points.push_back(branch_target(in, run));
                points.push_back(run + kInsnBytes + kDelaySlotBytes);
            }
            else if (in.op == Op::J || in.op == Op::Jal)
                points.push_back(jump_target(in, run));
            if (is_link(in.op))
                points.push_back(run + kInsnBytes + kDelaySlotBytes);  // the return point
        }
    }
    for (uint32_t run : points)
        mark_reachable(map, run, true);
}

// Words in the program's data that hold code addresses: function pointers and tables.
void scan_data_for_code_pointers(const fixture::ElfFile& elf, ProgramMap* map)
{
    for (const fixture::ElfSection& s : elf.sections) {
        if ((s.flags & fixture::kElfSectionFlagAlloc) == 0 || (s.flags & fixture::kElfSectionFlagExec) != 0 || s.bytes.empty())
            continue;
        for (size_t off = 0; off + 4 <= s.bytes.size() && off + 4 <= s.size; off += 4) {
            const uint32_t word = platform::le_get_u32(s.bytes.data() + off);
            if ((word & 3) == 0 && map->function_containing(word) != nullptr)
                mark_reachable(map, word, false);
        }
    }
}

uint32_t word_sum(const std::vector<uint8_t>& bytes)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        sum += platform::le_get_u32(bytes.data() + i);
    return sum;
}

// BIOS mode: where each piece of code sits in the ROM (a separately linked shell included), that
// the ROM holds the ELF's code there, and the image record that describes the ROM.
bool map_rom(const MapOptions& options, fixture::ElfFile* elf, std::vector<CodeSection>* sections, ProgramMap* map,
             std::string* error)
{
    if (!fixture::fixture_read_file(options.rom, &map->rom, error))
        return false;
    if (map->rom.size() != kPsxBiosRomSize)
        return fail(error, options.rom.string() + " is " + std::to_string(map->rom.size()) + " bytes, not a " +
                               std::to_string(kPsxBiosRomSize) + "-byte ROM image");
    for (const fixture::ElfSegment& seg : elf->segments)
        map->relocations.push_back({seg.vaddr, seg.vaddr + seg.mem_size, seg.paddr});
    uint32_t shell_entry = 0;
    if (!options.shell.empty()) {
        if (!rom_merge_shell(options.shell, map->rom, elf, &map->relocations, &shell_entry, error))
            return false;
        *sections = code_sections(*elf);
    }
    std::vector<ProgramMap::Relocation> code;
    for (const CodeSection& s : *sections) {
        const uint32_t rom = map->read_address(s.lo);
        const uint32_t offset = psx_phys(rom) - kPsxBiosRomBase;
        if (psx_phys(rom) < kPsxBiosRomBase || offset + (s.hi - s.lo) > map->rom.size())
            return fail(error, "code at " + hex_address(s.lo) + " is not loaded from the ROM (load address " + hex_address(rom) + ")");
        if (!std::equal(s.bytes->begin(), s.bytes->end(), map->rom.begin() + offset))
            return fail(error, "the ROM image does not hold the ELF file's code at " + hex_address(rom));
        code.push_back({s.lo, s.hi, rom});
    }
    if (!rom_fill_layout(code, shell_entry, &map->image, error))
        return false;
    PsxBiosImage& image = map->image;
    image.deliver_event_ret = 0;
    image.size = uint32_t(map->rom.size());
    image.crc32 = crc32_compute(map->rom.data(), map->rom.size());
    image.image_wordsum = word_sum(map->rom);
    uint8_t digest[kPsxSha256DigestSize];
    psx_sha256_compute(map->rom.data(), map->rom.size(), digest);
    for (uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        map->sha256_hex += pair;
    }
    image.image_id = kBiosImageId;
    image.bundled = 1;
    // The translator keys its rows exactly as the dispatch loop will look them up.
    psx_bios_layout = psx_bios_layout_for(image);
    return true;
}

}  // namespace

const Function* ProgramMap::function_containing(uint32_t run) const
{
    for (const Function& fn : functions)
        if (fn.contains(run))
            return &fn;
    return nullptr;
}

const Function* ProgramMap::function_entered_at(uint32_t run) const
{
    const Function* fn = function_containing(run);
    if (fn == nullptr || std::find(fn->entries.begin(), fn->entries.end(), run) == fn->entries.end())
        return nullptr;
    return fn;
}

bool ProgramMap::falls_off_end(const Function& fn)
{
    if (fn.words.size() < 2 || !fn.is_code(fn.end - 2 * kInsnBytes))
        return true;
    const Op last_transfer = mips_decode(fn.words[fn.words.size() - 2]).op;
    const bool always_leaves = last_transfer == Op::J || last_transfer == Op::Jal || last_transfer == Op::Jr ||
                               last_transfer == Op::Jalr;
    return !always_leaves;
}

bool ProgramMap::runs_past_end(const Function& fn)
{
    const uint32_t last = fn.end - kInsnBytes;
    return falls_off_end(fn) || (fn.labels.count(last) != 0 && fn.delay_slots.count(last) != 0);
}

uint32_t ProgramMap::read_address(uint32_t run) const
{
    for (const Relocation& r : relocations)
        if (run >= r.run_lo && run < r.run_hi)
            return r.rom_lo + (run - r.run_lo);
    return run;
}

uint32_t ProgramMap::bios_key(uint32_t run) const { return psx_dispatch_key(run); }

uint32_t ProgramMap::bios_label(uint32_t run) const
{
    if (function_containing(run) != nullptr)
        return kKseg1 | psx_phys(read_address(run));
    const uint32_t key = bios_key(run);
    if (key >= psx_bios_layout.kernel_ram_lo && key < psx_bios_layout.kernel_ram_hi)
        return kKseg1 | (key + psx_bios_layout.kernel_key_offset);
    if (key >= kPsxBiosRomBase)
        return kKseg1 | key;
    return run;
}

bool program_map_finish(ProgramMap* map, std::string* error)
{
    if (!find_delay_slots(map, error))
        return false;
    find_labels(map);
    find_fall_through_stubs(map);
    return true;
}

bool program_map_build(const MapOptions& options, ProgramMap* out, std::string* error)
{
    fixture::ElfFile elf;
    if (!fixture::elf_read_file(options.elf, &elf, error))
        return false;
    ProgramMap map;
    map.mode = options.mode;
    std::vector<CodeSection> sections = code_sections(elf);
    if (sections.empty())
        return fail(error, options.elf.string() + " has no executable code");
    if (options.mode == Mode::Bios && !map_rom(options, &elf, &sections, &map, error))
        return false;
    if (!find_functions(elf, sections, &map, error))
        return false;
    find_label_regions(elf, sections, &map);
    if (options.mode == Mode::Game)
        find_alias_entries(elf, &map);
    discover_code(elf, &map);
    // Data words label only instructions, never delay slots, so they cannot change which code runs
    // past its function's end.
    if (!program_map_finish(&map, error))
        return false;
    scan_data_for_code_pointers(elf, &map);
    *out = std::move(map);
    out->image.sha256 = out->sha256_hex.c_str();
    return true;
}

}  // namespace xlat
