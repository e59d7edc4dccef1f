#include "tools/fixture_translator/code_discovery.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/byte_io.h"
#include "tools/fixture_translator/mips_decode.h"

namespace xlat {

namespace {

// How far before a register jump the address computation of a jump table is looked for.
inline constexpr uint32_t kJumpTableWindow = 16;
// More entries than any table of a program this size holds: a bound for a table with no end mark.
inline constexpr uint32_t kMaxJumpTableEntries = 4096;
inline constexpr uint32_t kGprCount = 32;

Function* function_containing(ProgramMap* map, uint32_t run)
{
    for (Function& fn : map->functions)
        if (fn.contains(run))
            return &fn;
    return nullptr;
}

void mark(Function* fn, uint32_t run) { fn->code[(run - fn->start) / kInsnBytes] = 1; }

// A register's value in the straight run of code before a register jump, as far as a jump table's
// address computation needs it: a constant, a constant plus an unknown index, or a word loaded
// from a constant-based address (the table entry).
struct Value {
    enum Kind { Unknown, Constant, Indexed, TableWord } kind = Unknown;
    uint32_t value = 0;  // the constant, or the table's address
};

// The address of the jump table whose entry the register jump at jr_run jumps through, if the
// instructions before it load the target from a constant base (LUI/ADDIU/ORI, ADDU of an index,
// then LW).
std::optional<uint32_t> jump_table_address(const Function& fn, uint32_t jr_run, uint32_t reg)
{
    uint32_t first = jr_run;
    while (first > fn.start && (jr_run - first) / kInsnBytes < kJumpTableWindow) {
        const uint32_t prev = first - kInsnBytes;
        if (is_transfer(mips_decode(fn.word_at(prev)).op))
            break;
        first = prev;
        // A delay slot runs before the fall-through path too; the transfer before it ends the run.
        if (prev >= fn.start + kInsnBytes && is_transfer(mips_decode(fn.word_at(prev - kInsnBytes)).op))
            break;
    }
    std::array<Value, kGprCount> regs{};
    regs[0] = {Value::Constant, 0};
    for (uint32_t run = first; run < jr_run; run += kInsnBytes) {
        const Insn in = mips_decode(fn.word_at(run));
        const uint32_t dest = written_register(in);
        if (dest == kNoRegister || dest == 0)
            continue;
        const Value rs = regs[in.rs], rt = regs[in.rt];
        Value out;
        switch (in.op) {
        case Op::Lui:
            out = {Value::Constant, in.imm << 16};
            break;
        case Op::Addiu: case Op::Addi:
            if (rs.kind == Value::Constant || rs.kind == Value::Indexed)
                out = {rs.kind, rs.value + uint32_t(in.simm)};
            break;
        case Op::Ori:
            if (rs.kind == Value::Constant)
                out = {Value::Constant, rs.value | in.imm};
            break;
        case Op::Addu: case Op::Add:
            if (rs.kind == Value::Constant && rt.kind == Value::Constant)
                out = {Value::Constant, rs.value + rt.value};
            else if (rs.kind == Value::Constant || rt.kind == Value::Constant)
                out = {Value::Indexed, rs.kind == Value::Constant ? rs.value : rt.value};
            break;
        case Op::Lw:
            if (rs.kind == Value::Constant || rs.kind == Value::Indexed)
                out = {Value::TableWord, rs.value + uint32_t(in.simm)};
            break;
        default:
            break;
        }
        regs[dest] = out;
    }
    if (regs[reg].kind != Value::TableWord)
        return std::nullopt;
    return regs[reg].value;
}

class Discovery {
public:
    Discovery(const fixture::ElfFile& elf, ProgramMap* map) : elf_(elf), map_(map) {}

    void run()
    {
        for (Function& fn : map_->functions) {
            fn.code.assign(fn.words.size(), 0);
            if (!fn.from_label)
                work_.push_back(fn.start);
        }
        while (!work_.empty()) {
            const uint32_t seed = work_.back();
            work_.pop_back();
            trace(seed);
        }
    }

private:
    bool read_word(uint32_t address, uint32_t* out) const
    {
        for (const fixture::ElfSection& s : elf_.sections) {
            if ((s.flags & fixture::kElfSectionFlagAlloc) == 0 || address < s.addr || address - s.addr + 4 > s.bytes.size())
                continue;
            *out = platform::le_get_u32(s.bytes.data() + (address - s.addr));
            return true;
        }
        return false;
    }

    // The section that holds address, or none.
    const fixture::ElfSection* section_of(uint32_t address) const
    {
        for (const fixture::ElfSection& s : elf_.sections)
            if ((s.flags & fixture::kElfSectionFlagAlloc) != 0 && address >= s.addr && address - s.addr < s.size)
                return &s;
        return nullptr;
    }

    // The entries of a jump table: the words from its address on that are code addresses in the
    // section of the function that jumps through it. Hand-written code may jump past its own end into
    // text under a label of its own, so an entry may lie in any function or labelled region there;
    // each entry is traced as a seed of the region that holds it.
    void add_jump_table(const Function& fn, uint32_t table)
    {
        const fixture::ElfSection* text = section_of(fn.start);
        uint32_t word = 0;
        for (uint32_t i = 0; i < kMaxJumpTableEntries && read_word(table + i * 4, &word); ++i) {
            if ((word & 3) != 0 || section_of(word) != text || function_containing(map_, word) == nullptr)
                break;
            map_->jump_table_targets.push_back(word);
            work_.push_back(word);
        }
    }

    // Follows control flow from seed until it runs past the function's end (the next address is
    // queued), meets code already traced, or reaches a transfer (whose successors are queued).
    void trace(uint32_t seed)
    {
        Function* fn = function_containing(map_, seed);
        if (fn == nullptr || (seed & 3) != 0)
            return;
        uint32_t run = seed;
        // Entered at the delay slot of a traced transfer: the slot runs, then the next instruction.
        if (fn->is_code(run)) {
            const bool slot = run >= fn->start + kInsnBytes && fn->is_code(run - kInsnBytes) &&
                              is_transfer(mips_decode(fn->word_at(run - kInsnBytes)).op);
            if (!slot)
                return;
            run += kInsnBytes;
        }
        for (; fn->contains(run) && !fn->is_code(run); run += kInsnBytes) {
            mark(fn, run);
            // An undecodable word that control flow reaches is an instruction all the same: it raises
            // the guest's exception, whose handler may resume after it.
            const Insn in = mips_decode(fn->word_at(run));
            if (!is_transfer(in.op))
                continue;
            const uint32_t slot = run + kDelaySlotBytes;
            if (fn->contains(slot))
                mark(fn, slot);
            const uint32_t after = slot + kInsnBytes;
            if (is_branch(in.op)) {
                work_.push_back(branch_target(in, run));
                work_.push_back(after);
            } else if (in.op == Op::J || in.op == Op::Jal) {
                work_.push_back(jump_target(in, run));
            } else if (in.rs != kRegRa) {
                if (const std::optional<uint32_t> table = jump_table_address(*fn, run, in.rs))
                    add_jump_table(*fn, *table);
            }
            if (is_link(in.op))
                work_.push_back(after);
            return;
        }
        // The code goes on in the function or labelled region that holds the next address: an
        // entered delay slot, for one, goes on at the instruction after it.
        if (!fn->contains(run))
            work_.push_back(run);
    }

    const fixture::ElfFile& elf_;
    ProgramMap* map_;
    std::vector<uint32_t> work_;
};

// A function ends after its last instruction; the data behind it belongs to nothing. A region
// behind a label starts at its first instruction.
void trim(Function* fn)
{
    if (fn->from_label) {
        size_t first = 0;
        while (first < fn->code.size() && fn->code[first] == 0)
            ++first;
        fn->words.erase(fn->words.begin(), fn->words.begin() + first);
        fn->code.erase(fn->code.begin(), fn->code.begin() + first);
        fn->start += uint32_t(first) * kInsnBytes;
        fn->entries.front() = fn->start;
    }
    size_t words = fn->code.size();
    while (words > 1 && fn->code[words - 1] == 0)
        --words;
    fn->words.resize(words);
    fn->code.resize(words);
    fn->end = fn->start + uint32_t(words) * kInsnBytes;
}

}  // namespace

void discover_code(const fixture::ElfFile& elf, ProgramMap* map)
{
    Discovery(elf, map).run();
    // A region behind a label that control flow never reaches holds no code.
    map->functions.erase(std::remove_if(map->functions.begin(), map->functions.end(),
                                        [](const Function& fn) {
                                            return fn.from_label &&
                                                   std::find(fn.code.begin(), fn.code.end(), 1) == fn.code.end();
                                        }),
                         map->functions.end());
    for (Function& fn : map->functions) {
        // An extra entry point named by a label that control flow never reaches is a data label.
        fn.entries.erase(std::remove_if(fn.entries.begin() + 1, fn.entries.end(),
                                        [&fn](uint32_t run) { return !fn.is_code(run); }),
                         fn.entries.end());
        trim(&fn);
    }
    std::sort(map->jump_table_targets.begin(), map->jump_table_targets.end());
    map->jump_table_targets.erase(std::unique(map->jump_table_targets.begin(), map->jump_table_targets.end()),
                                  map->jump_table_targets.end());
}

}  // namespace xlat
