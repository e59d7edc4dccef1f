#include "tools/fixture_translator/emit_body.h"

#include <algorithm>
#include <set>

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_timing.h"
#include "tools/fixture_translator/hex_text.h"
#include "tools/fixture_translator/mips_decode.h"
#include "tools/fixture_translator/static_board.h"

namespace xlat {

namespace {

inline constexpr uint32_t kKseg0 = 0x80000000;
inline constexpr uint32_t kIcacheLineBytes = 16;
// Guest exception codes the body raises, SR's coprocessor-usable bits (28 to 31) and Cause's
// coprocessor field (bits 28 and 29).
inline constexpr uint32_t kExcReserved = 10;
inline constexpr uint32_t kExcCopUnusable = 11;
inline constexpr uint32_t kSrCuShift = 28;
inline constexpr uint32_t kCauseCeShift = 28;
inline constexpr uint32_t kCauseCeMask = 3u << kCauseCeShift;
// Instructions after a load whose scoreboard is seldom quiet: the one that commits the load and
// those whose own cycles a RAM load's wait absorbs (later ones form runs, most often quiet again).
inline constexpr uint32_t kLoadWindow = 1 + kPsxRamLoadWait;
// The window of a load whose register no instruction in it names.
inline constexpr uint32_t kShortLoadWindow = 2;

// The two BIOS routines that restore a saved register context, by dispatch key.
inline constexpr uint32_t kRestoreStateKernelKey = 0x296C;
inline constexpr uint32_t kRestoreStateRomKey = 0x1FC066EC;

// GTE registers whose stored word already is the value MFC2/CFC2 and SWC2 read: MAC0-MAC3,
// SZ1-SZ3, SXY0-SXY2 and RGB0-RGB2 among the data registers, the far colour among the control ones.
bool gte_data_read_direct(uint32_t reg)
{
    return (reg >= 12 && reg <= 14) || (reg >= 17 && reg <= 22) || (reg >= 24 && reg <= 27);
}
bool gte_ctrl_read_direct(uint32_t reg) { return reg >= 21 && reg <= 23; }
// LWC2 writes these data registers (VXY0, VXY1, VXY2, RGBC) directly.
bool gte_data_write_direct(uint32_t reg) { return reg == 0 || reg == 2 || reg == 4 || reg == 6; }

std::string gpr(uint32_t reg) { return "cpu->gpr[" + std::to_string(reg) + "]"; }
std::string label(uint32_t run) { return "L_" + hex8(run); }

std::string game_name(uint32_t run) { return "func_" + hex8(kKseg0 | psx_phys(run)); }

// How an instruction's cycle step is written: inline, or as a member of a run whose steps were made
// at once when they were quiet (else each member makes its whole step out of line in turn).
enum class StepForm { Inline, Merged };

// The part an instruction can take in a run of instructions whose steps are worked out at
// translation time: pure instructions change nothing but registers, HI/LO and the multiply/divide
// ready cycle (none of which a step reads); a RAM load reads RAM directly, its timing known; a
// store makes its step first and may then read or move the count, so the run writes what it
// changed before the store and goes on after it (a store changes no field of the scoreboard); a
// closing instruction makes its step first and may then read or move the count or the scoreboard
// (MFHI/MFLO, transfers, BIOS code's and merging stores), so it ends the run.
enum class RunRole { None, Pure, RamLoad, Store, Closing };

// Writes one body: the statements of each instruction in program order, with blocks, labels and
// control transfers.
class BodyWriter {
public:
    BodyWriter(const ProgramMap& map, const Function& fn, Declarations* decls)
        : map_(map), fn_(fn), decls_(decls), bios_(map.mode == Mode::Bios), alias_(fn.is_alias_host())
    {
    }

    bool write(std::string* out, std::string* error);

private:
    void line(const std::string& text) { out_ += std::string(indent_ * 4, ' ') + text + "\n"; }
    // The way out of the body: its exit label (an alias body leaves by a plain return).
    std::string leave()
    {
        if (alias_)
            return "return;";
        exit_used_ = true;
        return "goto L_exit;";
    }
    // The PC the traps and the store mark receive: BIOS code passes its ROM label address.
    uint32_t trap_pc(uint32_t run) const { return bios_ ? map_.bios_label(run) : run; }
    uint32_t resume_value(uint32_t run) const { return bios_ ? map_.bios_label(run) : run; }
    bool inside(uint32_t run) const { return fn_.contains(run); }

    void find_blocks();
    uint32_t block_length(uint32_t start) const;
    void write_prologue();
    uint32_t write_instruction(uint32_t run);
    void write_statements(uint32_t run, StepForm form);
    uint32_t load_window(uint32_t run, uint32_t rt) const;
    void write_operation(uint32_t run, const Insn& in, StepForm form);
    bool needs_fetch(uint32_t run) const { return map_.read_address(run) % kIcacheLineBytes == 0; }
    // Whether the instruction at run begins with a fetch: at a block start or a line crossing.
    bool fetches_at(uint32_t run, bool block_start) const { return block_start || needs_fetch(run); }
    void write_fetch(uint32_t run, bool block_start);
    void write_step(uint32_t mask, StepForm form);
    void write_store_step(uint32_t mask);
    std::string full_step(uint32_t mask) const;
    void note_board_written();
    void write_board_stores(const StaticBoard& b);
    void end_run_step();
    void write_run_fetch(uint32_t run);
    RunRole run_role(const Insn& in) const;
    bool run_crosses_fetches() const { return map_.mode == Mode::Game; }
    void board_member(StaticBoard* b, uint32_t run) const;
    uint32_t steps_to_quiet(uint32_t from) const;
    bool slot_joins_run(uint32_t slot) const;
    uint32_t quiet_run_length(uint32_t start, uint32_t* steps) const;
    void write_slot_entry(uint32_t slot);
    void write_transfer(uint32_t run, const Insn& in, StepForm form);
    void write_alu(const Insn& in, uint32_t run, StepForm form);
    void write_load(const Insn& in, uint32_t run, StepForm form);
    void write_run_load(const Insn& in, const std::string& args);
    void write_store(const Insn& in, uint32_t run, StepForm form);
    // The guest exception with this code at run: EPC, the mode stack, Cause, the vector; then leave.
    void write_exception(uint32_t run, uint32_t code);
    std::string address_expr(const Insn& in) const;
    void write_fall_through();
    bool is_poll_loop(uint32_t run, const Insn& in) const;

    const ProgramMap& map_;
    const Function& fn_;
    Declarations* decls_;
    const bool bios_;
    const bool alias_;
    std::string out_;
    int indent_ = 1;
    bool exit_used_ = false;
    bool quiet_used_ = false;
    uint32_t after_load_ = 0;  // instructions left in the window of the last load written
    // The run being written: its board after the steps written so far, the board as CPUState last
    // took it, and the steps still to come.
    StaticBoard board_{};
    StaticBoard board_written_{};
    uint32_t run_steps_left_ = 0;
    std::set<uint32_t> block_starts_;
    std::set<uint32_t> c_labels_;
    std::set<uint32_t> slot_entries_;  // delay slots entered directly: each is a block of its own
};

void BodyWriter::find_blocks()
{
    block_starts_.insert(fn_.start);
    for (uint32_t run : fn_.labels)
        (fn_.delay_slots.count(run) != 0 ? slot_entries_ : block_starts_).insert(run);
    for (uint32_t run : fn_.entries)
        block_starts_.insert(run);
    c_labels_ = fn_.labels;
    if (alias_)
        c_labels_.insert(fn_.entries.begin(), fn_.entries.end());
    for (uint32_t run = fn_.start; run < fn_.end; run += kInsnBytes) {
        const Insn in = mips_decode(fn_.word_at(run));
        if (!fn_.is_code(run) || !is_transfer(in.op))
            continue;
        const uint32_t after = run + kInsnBytes + kDelaySlotBytes;
        if (after < fn_.end)
            block_starts_.insert(after);
        // Branches and jumps inside the function continue at their block; calls always leave.
        if ((is_branch(in.op) && !is_link(in.op)) || in.op == Op::J) {
            const uint32_t target = in.op == Op::J ? jump_target(in, run) : branch_target(in, run);
            if (inside(target)) {
                c_labels_.insert(target);
                if (fn_.delay_slots.count(target) != 0)
                    slot_entries_.insert(target);
            }
        }
    }
    // A slot entered directly goes on at the instruction after it.
    for (uint32_t slot : slot_entries_)
        if (slot + kInsnBytes < fn_.end)
            c_labels_.insert(slot + kInsnBytes);
}

uint32_t BodyWriter::block_length(uint32_t start) const
{
    uint32_t count = 0;
    for (uint32_t run = start; run < fn_.end; run += kInsnBytes) {
        if (run != start && block_starts_.count(run) != 0)
            break;
        ++count;
        if (is_transfer(mips_decode(fn_.word_at(run)).op))
            return count + 1;  // with its delay slot
    }
    return count;
}

void BodyWriter::write_prologue()
{
    const uint32_t own = fn_.start;
    const bool has_labels = !fn_.labels.empty();
    if (bios_ || (!alias_ && !has_labels))
        line("g_psx_last_fn_entry = " + hex_literal(own) + ";");
    if (!alias_)
        line("++g_psx_cyc_bb_defer;");
    if (has_labels) {
        line("if (cpu->pc != 0) {");
        ++indent_;
        line("const uint32_t resume = cpu->pc;");
        line("cpu->pc = 0;");
        line("switch (resume) {");
        for (uint32_t run : fn_.labels)
            line("case " + hex_literal(resume_value(run)) + ": goto " + label(run) + ";");
        // A shard reports a resume point it does not hold and returns at once.
        if (map_.mode == Mode::Overlay)
            line("default: psx_native_bad_entry(cpu, " + hex_literal(kKseg0 | psx_phys(own)) + ", resume); " + leave());
        else
            line("default: break;");
        line("}");
        --indent_;
        line("}");
        if (!bios_ && !alias_)
            line("g_psx_last_fn_entry = " + hex_literal(own) + ";");
    }
    if (alias_) {
        line("switch (entry_pc) {");
        for (uint32_t run : fn_.entries)
            line("case " + hex_literal(run) + ": goto " + label(run) + ";");
        line("default: return;");
        line("}");
    }
}

std::string BodyWriter::address_expr(const Insn& in) const
{
    if (in.rs == 0)
        return hex_literal(uint32_t(in.simm));
    return gpr(in.rs) + " + " + hex_literal(uint32_t(in.simm));
}

void BodyWriter::write_fetch(uint32_t run, bool block_start)
{
    if (fetches_at(run, block_start))
        line("psx_icache_fetch(cpu, " + hex_literal(run) + ");");
}

void BodyWriter::write_step(uint32_t mask, StepForm form)
{
    if (form == StepForm::Inline) {
        line(std::string(after_load_ > 0 ? "psx_cyc_step_any" : "psx_cyc_step") + "(cpu, " + hex_literal(mask) + ");");
        return;
    }
    const std::string step = full_step(mask);
    board_step(&board_, mask);
    if (--run_steps_left_ != 0) {
        line("if (!quiet) " + step);
        return;
    }
    // The last step of the run writes what the run changed, before the instruction's own work.
    if (board_stores(board_, board_written_).empty()) {
        line("if (!quiet) " + step);
        return;
    }
    line("if (quiet) {");
    write_board_stores(board_);
    line("} else {");
    line("    " + step);
    line("}");
}

// The step of a store inside a run: what the run changed is written before the store, and the run
// goes on from there.
void BodyWriter::write_store_step(uint32_t mask)
{
    const std::string step = full_step(mask);
    board_step(&board_, mask);
    --run_steps_left_;
    line("if (quiet) {");
    write_board_stores(board_);
    line("} else {");
    line("    " + step);
    line("}");
    note_board_written();
}

// A member of a run that is not worked out makes its whole step, as outside a run.
std::string BodyWriter::full_step(uint32_t mask) const
{
    return std::string(after_load_ > 0 ? "psx_cyc_step_any" : "psx_cyc_step_slow") + "(cpu, " + hex_literal(mask) + ");";
}

// CPUState and the batch took the board as it stands.
void BodyWriter::note_board_written()
{
    board_.charged = 0;
    board_written_ = board_;
}

void BodyWriter::write_board_stores(const StaticBoard& b)
{
    ++indent_;
    for (const std::string& store : board_stores(b, board_written_))
        line(store);
    --indent_;
}

// After a load that was the last step of its run.
void BodyWriter::end_run_step()
{
    if (--run_steps_left_ != 0 || board_stores(board_, board_written_).empty())
        return;
    line("if (quiet) {");
    write_board_stores(board_);
    line("}");
}

// A fetch inside a run: a hit changes nothing (a worked-out run with fetches began with the cache
// decided by its tags); before a miss, or when the run is not worked out, the run's changes are
// written and the fetch is made in full.
void BodyWriter::write_run_fetch(uint32_t run)
{
    line("if (quiet && !psx_icache_tag_hit(" + hex_literal(run) + ")) {");
    write_board_stores(board_);
    line("    quiet = false;");
    line("}");
    line("if (!quiet) psx_icache_fetch(cpu, " + hex_literal(run) + ");");
}

// The first register a load's step clears named overlaps from: byte loads leave register 0's.
uint32_t load_first_reg(const Insn& in) { return in.op == Op::Lb || in.op == Op::Lbu ? 1 : 0; }

RunRole BodyWriter::run_role(const Insn& in) const
{
    if (is_transfer(in.op))
        return RunRole::Closing;
    switch (in.op) {
    case Op::Sb: case Op::Sh: case Op::Sw: case Op::Swl: case Op::Swr:
        return map_.mode == Mode::Game ? RunRole::Store : RunRole::Closing;
    case Op::Mfhi: case Op::Mflo:
        return RunRole::Closing;
    case Op::Add: case Op::Addi: case Op::Sub:
        return bios_ ? RunRole::None : RunRole::Pure;  // BIOS code may trap between its step and its result
    case Op::Mthi: case Op::Mtlo: case Op::Mult: case Op::Multu: case Op::Div: case Op::Divu:
        return RunRole::Pure;
    // Game code's loads into general registers: BIOS code may trap on the address, a shard charges
    // every step in its place.
    case Op::Lw: case Op::Lh: case Op::Lhu: case Op::Lb: case Op::Lbu: case Op::Lwl: case Op::Lwr:
        return map_.mode == Mode::Game ? RunRole::RamLoad : RunRole::None;
    default:
        return is_alu(in.op) ? RunRole::Pure : RunRole::None;
    }
}

// A delay slot joins its transfer's run when no fetch comes between the two steps.
bool BodyWriter::slot_joins_run(uint32_t slot) const
{
    const Insn in = mips_decode(fn_.word_at(slot));
    const RunRole role = run_role(in);
    return !needs_fetch(slot) && !is_transfer(in.op) && role != RunRole::None && role != RunRole::RamLoad;
}

// The instructions from start on whose steps can be made at once (steps gets their number, a joined
// delay slot counted): no label, block start or fetch between them, pure ones up to the first
// closing one.
uint32_t BodyWriter::quiet_run_length(uint32_t start, uint32_t* steps) const
{
    uint32_t count = 0;
    *steps = 0;
    for (uint32_t run = start; run < fn_.end; run += kInsnBytes) {
        if (run != start && (c_labels_.count(run) != 0 || block_starts_.count(run) != 0 ||
                             (needs_fetch(run) && !run_crosses_fetches()) || !fn_.is_code(run) ||
                             fn_.delay_slots.count(run) != 0))
            break;
        const Insn in = mips_decode(fn_.word_at(run));
        const RunRole role = run_role(in);
        if (role == RunRole::None)
            break;
        ++count;
        ++*steps;
        if (role == RunRole::Closing) {
            if (is_transfer(in.op) && slot_joins_run(run + kDelaySlotBytes))
                ++*steps;
            break;
        }
    }
    return count;
}

// Writes the instruction at run, or the quiet run it starts; gives the address after what it wrote.
uint32_t BodyWriter::write_instruction(uint32_t run)
{
    if (c_labels_.count(run) != 0)
        out_ += label(run) + ":;\n";
    if (block_starts_.count(run) != 0 && !bios_)
        line("if (g_psx_precise_slice != 0 && psx_slice_block_impl(cpu, " + hex_literal(run) + ", " +
             std::to_string(block_length(run)) + ", 0) != 0) " + leave());
    const bool block_start = block_starts_.count(run) != 0;
    uint32_t steps = 0;
    const uint32_t count = after_load_ > 0 ? 1 : quiet_run_length(run, &steps);
    if (steps < 2) {
        write_fetch(run, block_start);
        write_statements(run, StepForm::Inline);
        return run + kInsnBytes;
    }
    // One flag for all runs of the body, assigned before its members read it: labels come only
    // before a run, so nothing enters one in its middle. The run is worked out here first, for the
    // cycles it charges in all.
    const uint32_t end = run + count * kInsnBytes;
    StaticBoard whole = board_begin();
    bool loads = false, fetches = false;
    for (uint32_t r = run; r < end; r += kInsnBytes) {
        board_member(&whole, r);
        loads = loads || run_role(mips_decode(fn_.word_at(r))) == RunRole::RamLoad;
        fetches = fetches || (r != run && needs_fetch(r));
    }
    quiet_used_ = true;
    const std::string quiet_run =
        "psx_cyc_quiet_run(cpu, " + std::to_string(whole.charged) + "u, " + (loads ? "true" : "false") + ")";
    if (fetches && fetches_at(run, block_start)) {
        // The run's first fetch tested in place: a hit leaves the cache decided by its tags, which
        // the run's later fetches need, so only a miss asks about the cache's mode again.
        line("if (psx_icache_plain() && psx_icache_tag_hit(" + hex_literal(run) + ")) {");
        line("    quiet = " + quiet_run + ";");
        line("} else {");
        line("    psx_icache_fetch_miss(cpu, " + hex_literal(run) + ");");
        line("    quiet = " + quiet_run + " && psx_icache_plain();");
        line("}");
    } else {
        write_fetch(run, block_start);
        line("quiet = " + quiet_run + (fetches ? " && psx_icache_plain()" : "") + ";");
    }
    board_ = board_begin();
    board_written_ = board_;
    run_steps_left_ = steps;
    for (uint32_t r = run; r < end; r += kInsnBytes) {
        if (r != run && needs_fetch(r))
            write_run_fetch(r);
        write_statements(r, StepForm::Merged);
    }
    // Where the run leaves an overlap running, the instructions after it step one at a time until
    // it would have run out, so that the next run begins where the scoreboard is most often quiet.
    after_load_ = std::max(after_load_, steps_to_quiet(end));
    return end;
}

// How many instructions from `from` on the board of the run just written needs to be quiet again
// (at most a load's window), were the run worked out.
uint32_t BodyWriter::steps_to_quiet(uint32_t from) const
{
    StaticBoard b = board_;
    uint32_t n = 0;
    for (uint32_t run = from; !board_quiet(b) && n < kLoadWindow && run < fn_.end && fn_.is_code(run);
         run += kInsnBytes, ++n) {
        const Insn in = mips_decode(fn_.word_at(run));
        if (is_load(in.op))
            board_ram_load(&b, in.rt, base_mask(in), load_first_reg(in));
        else
            board_step(&b, step_mask(in));
    }
    return n;
}

// The steps of the run member at run on the board (a transfer's with those of a delay slot that
// joins the run).
void BodyWriter::board_member(StaticBoard* b, uint32_t run) const
{
    const Insn in = mips_decode(fn_.word_at(run));
    if (run_role(in) == RunRole::RamLoad) {
        board_ram_load(b, in.rt, base_mask(in), load_first_reg(in));
        return;
    }
    board_step(b, step_mask(in));
    if (is_transfer(in.op) && slot_joins_run(run + kDelaySlotBytes))
        board_step(b, step_mask(mips_decode(fn_.word_at(run + kDelaySlotBytes))));
}

// A delay slot that code enters directly: a block of one instruction, then the code after it.
void BodyWriter::write_slot_entry(uint32_t slot)
{
    out_ += label(slot) + ":;\n";
    if (!bios_)
        line("if (g_psx_precise_slice != 0 && psx_slice_block_impl(cpu, " + hex_literal(slot) + ", 1, 0) != 0) " +
             leave());
    write_fetch(slot, true);
    write_statements(slot, StepForm::Inline);
    const uint32_t after = slot + kInsnBytes;
    if (after < fn_.end)
        line("goto " + label(after) + ";");
    else
        write_fall_through();
}

void BodyWriter::write_statements(uint32_t run, StepForm form)
{
    const Insn in = mips_decode(fn_.word_at(run));
    write_operation(run, in, form);
    after_load_ = is_load(in.op) ? load_window(run, in.rt) : after_load_ > 0 ? after_load_ - 1 : 0;
}

// The window of a load at run into rt: up to the instruction after the commit that names rt, which
// ends the overlap, when one comes before the wait is used up; else the commit and the next one.
uint32_t BodyWriter::load_window(uint32_t run, uint32_t rt) const
{
    for (uint32_t i = 2; rt != 0 && i <= kLoadWindow; ++i) {
        const uint32_t next = run + i * kInsnBytes;
        if (next >= fn_.end || !fn_.is_code(next))
            break;
        const Insn later = mips_decode(fn_.word_at(next));
        if (is_load(later.op))
            break;
        if (((step_mask(later) >> rt) & 1) != 0)
            return i;
    }
    return kShortLoadWindow;
}

void BodyWriter::write_operation(uint32_t run, const Insn& in, StepForm form)
{
    const std::string step0 = "psx_cyc_step(cpu, 0x00000000u);";
    if (is_transfer(in.op)) {
        write_transfer(run, in, form);
        return;
    }
    if (is_load(in.op) || in.op == Op::Lwc2) {
        write_load(in, run, form);
        return;
    }
    switch (in.op) {
    case Op::Invalid:
        write_exception(run, kExcReserved);
        return;
    case Op::CopNone:
        line(step0);
        return;
    case Op::CopAbsent: {
        const uint32_t cop = coprocessor_number(in.word);
        line(step0);
        line("if (((cpu->cop0[12] >> " + std::to_string(kSrCuShift + cop) + ") & 1u) == 0) {");
        ++indent_;
        line("cpu->cop0[13] = (cpu->cop0[13] & ~" + hex_literal(kCauseCeMask) + ") | " + hex_literal(cop << kCauseCeShift) + ";");
        write_exception(run, kExcCopUnusable);
        --indent_;
        line("}");
        return;
    }
    case Op::Sb: case Op::Sh: case Op::Sw: case Op::Swl: case Op::Swr: case Op::Swc2:
        write_store(in, run, form);
        return;
    case Op::Mfhi: case Op::Mflo:
        write_step(step_mask(in), form);
        if (in.rd != 0)
            line(gpr(in.rd) + " = cpu->" + (in.op == Op::Mfhi ? "hi" : "lo") + ";");
        line("psx_muldiv_stall(cpu);");
        return;
    case Op::Mfc0:
        line(step0);
        if (in.rt != 0)
            line(gpr(in.rt) + " = cpu->cop0[" + std::to_string(in.rd) + "];");
        line("cpu->ld_pending_delay = 0;");
        line("cpu->ld_pending_target = " + std::to_string(in.rt) + ";");
        return;
    case Op::Mtc0:
        line(step0);
        line("cpu->cop0[" + std::to_string(in.rd) + "] = " + gpr(in.rt) + ";");
        return;
    case Op::Rfe:
        line(step0);
        line("cpu->cop0[12] = (cpu->cop0[12] & ~0xFu) | ((cpu->cop0[12] >> 2) & 0xFu);");
        line("psx_rfe_mark_escape();");
        return;
    case Op::Mfc2: case Op::Cfc2: {
        const bool ctrl = in.op == Op::Cfc2;
        const bool direct = ctrl ? gte_ctrl_read_direct(in.rd) : gte_data_read_direct(in.rd);
        const std::string read = direct ? std::string("cpu->") + (ctrl ? "gte_ctrl[" : "gte_data[") + std::to_string(in.rd) + "]"
                                        : std::string(ctrl ? "gte_read_ctrl" : "gte_read_data") + "(cpu, " + std::to_string(in.rd) + ")";
        line(step0);
        line("psx_gte_read(cpu, " + std::to_string(in.rt) + ");");
        if (in.rt != 0)
            line(gpr(in.rt) + " = " + read + ";");
        else if (!direct)
            line("(void)" + read + ";");
        return;
    }
    case Op::Mtc2: case Op::Ctc2:
        line(step0);
        line("psx_gte_stall(cpu);");
        line(std::string(in.op == Op::Ctc2 ? "gte_write_ctrl" : "gte_write_data") + "(cpu, " + std::to_string(in.rd) +
             ", " + gpr(in.rt) + ");");
        return;
    case Op::Cop2Cmd:
        line(step0);
        line("gte_execute(cpu, " + hex_literal(in.word & 0x1FFFFFF) + ");");
        return;
    case Op::Syscall:
        line(step0);
        if (bios_) {
            line("cpu->pc = " + hex_literal(map_.bios_label(run)) + ";");
            line("if (psx_syscall(cpu, " + gpr(kPsxRegV0) + ") != 0) " + leave());
        } else {
            line("(void)psx_syscall(cpu, " + hex_literal(code_field(in.word)) + ");");
        }
        return;
    case Op::Break:
        line(step0);
        line("psx_break(cpu, " + hex_literal(code_field(in.word)) + ", " + hex_literal(trap_pc(run)) + ");");
        return;
    default:
        write_alu(in, run, form);
        return;
    }
}

void BodyWriter::write_alu(const Insn& in, uint32_t run, StepForm form)
{
    write_step(step_mask(in), form);
    const std::string rs = gpr(in.rs), rt = gpr(in.rt);
    const std::string sh = std::to_string(in.shamt);
    const std::string simm = hex_literal(uint32_t(in.simm));
    const std::string imm = hex_literal(in.imm);
    // BIOS code traps signed overflow before the destination is written.
    if (bios_ && (in.op == Op::Add || in.op == Op::Addi || in.op == Op::Sub)) {
        const uint32_t dest = in.op == Op::Addi ? in.rt : in.rd;
        const std::string b = in.op == Op::Addi ? simm : rt;
        const bool sub = in.op == Op::Sub;
        line("{");
        ++indent_;
        line("const uint32_t x = " + rs + ", y = " + b + ";");
        line(std::string("const uint32_t r = x ") + (sub ? "-" : "+") + " y;");
        line(std::string("if ((") + (sub ? "(x ^ y) & (x ^ r)" : "(x ^ r) & (y ^ r)") + ") >> 31) {");
        line("    cpu->pc = " + hex_literal(map_.bios_label(run)) + ";");
        line("    psx_arith_overflow(cpu);");
        line("    " + leave());
        line("}");
        if (dest != 0)
            line(gpr(dest) + " = r;");
        --indent_;
        line("}");
        return;
    }
    switch (in.op) {
    case Op::Mult: case Op::Multu: {
        const bool s = in.op == Op::Mult;
        line("{");
        ++indent_;
        line("const uint32_t m = " + rs + ";");
        if (s)
            line("const uint64_t p = uint64_t(int64_t(int32_t(m)) * int64_t(int32_t(" + rt + ")));");
        else
            line("const uint64_t p = uint64_t(m) * uint64_t(" + rt + ");");
        line("cpu->hi = uint32_t(p >> 32);");
        line("cpu->lo = uint32_t(p);");
        line(std::string("psx_muldiv_set(cpu, ") + (s ? "psx_mult_latency_s(m)" : "psx_mult_latency_u(m)") + ");");
        --indent_;
        line("}");
        return;
    }
    case Op::Div:
        line("{");
        ++indent_;
        line("const int32_t n = int32_t(" + rs + "), d = int32_t(" + rt + ");");
        line("if (d == 0) {");
        line("    cpu->hi = uint32_t(n);");
        line("    cpu->lo = n >= 0 ? 0xFFFFFFFFu : 0x00000001u;");
        line("} else if (uint32_t(n) == 0x80000000u && d == -1) {");
        line("    cpu->lo = 0x80000000u;");
        line("    cpu->hi = 0;");
        line("} else {");
        line("    cpu->lo = uint32_t(n / d);");
        line("    cpu->hi = uint32_t(n % d);");
        line("}");
        line("psx_muldiv_set(cpu, kPsxDivLatency);");
        --indent_;
        line("}");
        return;
    case Op::Divu:
        line("{");
        ++indent_;
        line("const uint32_t n = " + rs + ", d = " + rt + ";");
        line("cpu->lo = d == 0 ? 0xFFFFFFFFu : n / d;");
        line("cpu->hi = d == 0 ? n : n % d;");
        line("psx_muldiv_set(cpu, kPsxDivLatency);");
        --indent_;
        line("}");
        return;
    case Op::Mthi:
        line("cpu->hi = " + rs + ";");
        return;
    case Op::Mtlo:
        line("cpu->lo = " + rs + ";");
        return;
    default:
        break;
    }
    std::string value;
    uint32_t dest = in.rd;
    switch (in.op) {
    case Op::Sll: value = rt + " << " + sh; break;
    case Op::Srl: value = rt + " >> " + sh; break;
    case Op::Sra: value = "uint32_t(int32_t(" + rt + ") >> " + sh + ")"; break;
    case Op::Sllv: value = rt + " << (" + rs + " & 31)"; break;
    case Op::Srlv: value = rt + " >> (" + rs + " & 31)"; break;
    case Op::Srav: value = "uint32_t(int32_t(" + rt + ") >> (" + rs + " & 31))"; break;
    case Op::Add: case Op::Addu: value = rs + " + " + rt; break;
    case Op::Sub: case Op::Subu: value = rs + " - " + rt; break;
    case Op::And: value = rs + " & " + rt; break;
    case Op::Or: value = rs + " | " + rt; break;
    case Op::Xor: value = rs + " ^ " + rt; break;
    case Op::Nor: value = "~(" + rs + " | " + rt + ")"; break;
    case Op::Slt: value = "int32_t(" + rs + ") < int32_t(" + rt + ") ? 1u : 0u"; break;
    case Op::Sltu: value = rs + " < " + rt + " ? 1u : 0u"; break;
    default:
        dest = in.rt;
        switch (in.op) {
        case Op::Addi: case Op::Addiu: value = rs + " + " + simm; break;
        case Op::Slti: value = "int32_t(" + rs + ") < " + std::to_string(in.simm) + " ? 1u : 0u"; break;
        case Op::Sltiu: value = rs + " < " + simm + " ? 1u : 0u"; break;
        case Op::Andi: value = rs + " & " + imm; break;
        case Op::Ori: value = rs + " | " + imm; break;
        case Op::Xori: value = rs + " ^ " + imm; break;
        case Op::Lui: value = hex_literal(in.imm << 16); break;
        default: return;
        }
    }
    if (dest != 0)
        line(gpr(dest) + " = " + value + ";");
}

void BodyWriter::write_load(const Insn& in, uint32_t run, StepForm form)
{
    line("{");
    ++indent_;
    line("const uint32_t a = " + address_expr(in) + ";");
    if (in.op == Op::Lwc2) {
        line("psx_cyc_step(cpu, 0x00000000u);");
        line("psx_gte_stall(cpu);");
        line("const uint32_t v = psx_cyc_lwc2_read(cpu, a);");
        if (gte_data_write_direct(in.rt))
            line("cpu->gte_data[" + std::to_string(in.rt) + "] = v;");
        else
            line("gte_write_data(cpu, " + std::to_string(in.rt) + ", v);");
        --indent_;
        line("}");
        return;
    }
    const uint32_t align = in.op == Op::Lw ? 3 : (in.op == Op::Lh || in.op == Op::Lhu) ? 1 : 0;
    if (bios_ && align != 0 && in.rs != 0) {
        line("if ((a & " + std::to_string(align) + "u) != 0) {");
        line("    psx_unaligned_access(cpu, a, " + hex_literal(trap_pc(run)) + ");");
        line("    " + leave());
        line("}");
    }
    const std::string args = "(cpu, a, " + std::to_string(in.rt) + ", " + hex_literal(base_mask(in)) + ")";
    if (form == StepForm::Merged) {
        write_run_load(in, args);
        --indent_;
        line("}");
        end_run_step();
        return;
    }
    std::string value;
    switch (in.op) {
    case Op::Lw: value = "psx_cyc_load_word" + args; break;
    case Op::Lh: value = "uint32_t(int32_t(int16_t(psx_cyc_load_half" + args + ")))"; break;
    case Op::Lhu: value = "(psx_cyc_load_half" + args + " & 0xFFFFu)"; break;
    case Op::Lb: value = "uint32_t(int32_t(int8_t(psx_cyc_load_byte" + args + ")))"; break;
    case Op::Lbu: value = "(psx_cyc_load_byte" + args + " & 0xFFu)"; break;
    default: {
        const std::string fn = in.op == Op::Lwl ? "psx_lwl" : "psx_lwr";
        value = fn + "(cpu, a, " + gpr(in.rt) + ", " + std::to_string(in.rt) + ", " + hex_literal(base_mask(in)) + ")";
    }
    }
    line(in.rt != 0 ? gpr(in.rt) + " = " + value + ";" : "(void)" + value + ";");
    --indent_;
    line("}");
}

// A RAM load in a run: worked out, RAM is read directly (a byte load first commits the batch, as
// its full path does, after the run's changes are written); otherwise (the run not worked out, or
// the address not plain RAM) the run's changes so far are written and the load is made in full.
void BodyWriter::write_run_load(const Insn& in, const std::string& args)
{
    const bool byte = in.op == Op::Lb || in.op == Op::Lbu;
    const bool half = in.op == Op::Lh || in.op == Op::Lhu;
    // LWL and LWR merge the aligned word into the register as it stands.
    const bool merge = in.op == Op::Lwl || in.op == Op::Lwr;
    const std::string merge_fn = in.op == Op::Lwl ? "psx_lwl" : "psx_lwr";
    const std::string address = merge ? "(a & ~3u)" : "a";
    std::string direct, full;
    if (merge) {
        direct = merge_fn + "_merge(a, " + gpr(in.rt) + ", memory_ram_load_word(" + address + " & kPsxRamOffsetMask))";
        full = merge_fn + "(cpu, a, " + gpr(in.rt) + ", " + std::to_string(in.rt) + ", " + hex_literal(base_mask(in)) + ")";
    } else {
        direct = byte ? "g_psx_ram[a & kPsxRamOffsetMask]"
                      : std::string(half ? "memory_ram_load_half" : "memory_ram_load_word") + "(a & kPsxRamOffsetMask)";
        full = std::string(byte ? "psx_cyc_load_byte" : half ? "psx_cyc_load_half" : "psx_cyc_load_word") + args;
    }
    const auto value = [&](const std::string& read) {
        switch (in.op) {
        case Op::Lh: return "uint32_t(int32_t(int16_t(" + read + ")))";
        case Op::Lhu: return "(" + read + " & 0xFFFFu)";
        case Op::Lb: return "uint32_t(int32_t(int8_t(" + read + ")))";
        case Op::Lbu: return "(" + read + " & 0xFFu)";
        default: return read;
        }
    };
    const auto assign = [&](const std::string& read) {
        return in.rt != 0 ? gpr(in.rt) + " = " + value(read) + ";" : "(void)" + read + ";";
    };
    const StaticBoard before = board_;
    board_ram_load(&board_, in.rt, base_mask(in), load_first_reg(in));
    const bool reads = in.rt != 0 || byte;
    if (reads) {
        line(std::string("if (quiet && ") + (byte ? "psx_cyc_byte_direct(a)" : "psx_cyc_ram_fast_path(" + address + ")") +
             ") {");
        if (byte) {
            write_board_stores(board_);
            line("    psx_cyc_add_now(psx_cyc_take_batch());");
        }
        if (in.rt != 0)
            line("    " + assign(direct));
        line("} else {");
    } else {
        line("if (!quiet || !psx_cyc_ram_fast_path(" + address + ")) {");
    }
    ++indent_;
    if (board_stores(before, board_written_).empty()) {
        line("quiet = false;");
    } else {
        line("if (quiet) {");
        write_board_stores(before);
        line("    quiet = false;");
        line("}");
    }
    line(assign(full));
    --indent_;
    line("}");
    // What a byte load committed is in CPUState and the count.
    if (byte)
        note_board_written();
}

void BodyWriter::write_store(const Insn& in, uint32_t run, StepForm form)
{
    line("{");
    ++indent_;
    line("const uint32_t a = " + address_expr(in) + ";");
    if (in.op == Op::Swc2) {
        const std::string read = gte_data_read_direct(in.rt) ? "cpu->gte_data[" + std::to_string(in.rt) + "]"
                                                             : "gte_read_data(cpu, " + std::to_string(in.rt) + ")";
        line("psx_cyc_step(cpu, 0x00000000u);");
        line("psx_gte_stall(cpu);");
        line("g_debug_last_store_pc = " + hex_literal(trap_pc(run)) + ";");
        line("const uint32_t v = " + read + ";");
        line("cpu->write_word(a, v);");
        line("gte_precision_store_word(a, " + std::to_string(in.rt) + ");");
        --indent_;
        line("}");
        return;
    }
    if (form == StepForm::Merged && run_role(in) == RunRole::Store)
        write_store_step(step_mask(in));
    else
        write_step(step_mask(in), form);
    const uint32_t align = in.op == Op::Sw ? 3 : in.op == Op::Sh ? 1 : 0;
    if (bios_ && align != 0 && in.rs != 0) {
        line("if ((a & " + std::to_string(align) + "u) != 0) {");
        line("    psx_unaligned_access(cpu, a, " + hex_literal(trap_pc(run)) + ");");
        line("    " + leave());
        line("}");
    }
    line("g_debug_last_store_pc = " + hex_literal(trap_pc(run)) + ";");
    switch (in.op) {
    case Op::Sw: line("cpu->write_word(a, " + gpr(in.rt) + ");"); break;
    case Op::Sh: line("cpu->write_half(a, " + gpr(in.rt) + ");"); break;
    case Op::Sb: line("cpu->write_byte(a, " + gpr(in.rt) + ");"); break;
    case Op::Swl: line("psx_swl(cpu, a, " + gpr(in.rt) + ");"); break;
    default: line("psx_swr(cpu, a, " + gpr(in.rt) + ");"); break;
    }
    --indent_;
    line("}");
}

void BodyWriter::write_exception(uint32_t run, uint32_t code)
{
    line("cpu->cop0[14] = " + hex_literal(run) + ";");
    line("cpu->cop0[12] = (cpu->cop0[12] & ~0x3Fu) | ((cpu->cop0[12] << 2) & 0x3Cu);");
    line("cpu->cop0[13] = (cpu->cop0[13] & 0x7FFFFF83u) | (" + std::to_string(code) + "u << 2);");
    line("cpu->pc = (cpu->cop0[12] & (1u << 22)) != 0 ? 0xBFC00180u : 0x80000080u;");
    line(leave());
}

void BodyWriter::write_transfer(uint32_t run, const Insn& in, StepForm form)
{
    const uint32_t ret = run + kInsnBytes + kDelaySlotBytes;
    const uint32_t link_reg = in.op == Op::Jalr ? in.rd : kRegRa;
    const bool links = is_link(in.op) && link_reg != 0;
    line("{");
    ++indent_;
    write_step(step_mask(in), form);
    if (is_branch(in.op)) {
        line("const uint32_t s = " + gpr(in.rs) + ";");
        if (in.op == Op::Beq || in.op == Op::Bne)
            line("const uint32_t t = " + gpr(in.rt) + ";");
    } else if (in.op == Op::Jr || in.op == Op::Jalr) {
        line("const uint32_t target = " + gpr(in.rs) + ";");
    }
    const std::string link = gpr(link_reg) + " = " + hex_literal(ret) + ";";
    if (links)
        line(link);
    // The delay slot, with its own fetch, step and statements.
    const uint32_t slot = run + kDelaySlotBytes;
    line("{");
    ++indent_;
    write_fetch(slot, false);
    write_statements(slot, form == StepForm::Merged && slot_joins_run(slot) ? form : StepForm::Inline);
    --indent_;
    line("}");
    if (links)
        line(link);
    if (is_branch(in.op)) {
        const uint32_t target = branch_target(in, run);
        std::string cond;
        switch (in.op) {
        case Op::Beq: cond = "s == t"; break;
        case Op::Bne: cond = "s != t"; break;
        case Op::Blez: cond = "int32_t(s) <= 0"; break;
        case Op::Bgtz: cond = "int32_t(s) > 0"; break;
        case Op::Bltz: case Op::Bltzal: cond = "int32_t(s) < 0"; break;
        default: cond = "int32_t(s) >= 0"; break;
        }
        line("const bool taken = " + cond + ";");
        line("psx_cyc_batch_flush();");
        line("psx_check_interrupts_at(cpu, taken ? " + hex_literal(target) + " : " + hex_literal(ret) + ");");
        if (inside(target) && !is_link(in.op) && is_poll_loop(run, in))
            line("if (taken) { psx_poll_loop_turn(cpu, " + hex_literal(target) + "); goto " + label(target) + "; }");
        else if (inside(target) && !is_link(in.op))
            line("if (taken) goto " + label(target) + ";");
        else
            line("if (taken) { cpu->pc = " + hex_literal(target) + "; " + leave() + " }");
    } else if (in.op == Op::J || in.op == Op::Jal) {
        const uint32_t target = jump_target(in, run);
        line("psx_cyc_batch_flush();");
        line("psx_check_interrupts_at(cpu, " + hex_literal(target) + ");");
        if (in.op == Op::J && inside(target)) {
            line("goto " + label(target) + ";");
        } else {
            line("cpu->pc = " + hex_literal(target) + ";");
            line(leave());
        }
    } else {
        line("psx_cyc_batch_flush();");
        line("psx_check_interrupts_at(cpu, target);");
        line("cpu->pc = target;");
        const uint32_t key = bios_ ? map_.bios_key(fn_.start) : 0;
        if (bios_ && in.op == Op::Jr && in.rs == kRegRa && (key == kRestoreStateKernelKey || key == kRestoreStateRomKey))
            line("psx_restore_state_escape();");
        line(leave());
    }
    --indent_;
    line("}");
}

// An instruction a loop that only polls may hold: a load into a general register with a register
// base (so it may reach RAM), or an ALU operation on registers and immediates.
bool polls_only(const Insn& in)
{
    return is_load(in.op) ? in.rs != 0 : is_alu(in.op);
}

// Game code's branch at run closes a loop that only polls: one block from the branch target to the
// delay slot, branching back to its own start, with nothing in it but polls_only instructions.
bool BodyWriter::is_poll_loop(uint32_t run, const Insn& in) const
{
    const uint32_t target = branch_target(in, run);
    const uint32_t slot = run + kDelaySlotBytes;
    if (map_.mode != Mode::Game || !is_branch(in.op) || is_link(in.op) || target > run || !inside(target) ||
        !inside(slot) || fn_.delay_slots.count(target) != 0)
        return false;
    for (uint32_t r = target; r <= slot; r += kInsnBytes) {
        if (!fn_.is_code(r) || (r != target && block_starts_.count(r) != 0))
            return false;
        if (r != run && !polls_only(mips_decode(fn_.word_at(r))))
            return false;
    }
    return true;
}

void BodyWriter::write_fall_through()
{
    const std::string next = entry_name(map_, fn_.end);
    (*decls_)[next] = entry_declaration(map_, fn_.end);
    line(next + "(cpu);");
    line(leave());
}

bool BodyWriter::write(std::string* out, std::string* error)
{
    // Undecodable words occur only in game code, where they raise the guest's exception.
    for (uint32_t run = fn_.start; bios_ && run < fn_.end; run += kInsnBytes) {
        if (fn_.is_code(run) && mips_decode(fn_.word_at(run)).op == Op::Invalid) {
            *error = "BIOS code holds the undecodable word " + hex_address(fn_.word_at(run)) + " at " + hex_address(run);
            return false;
        }
    }
    // A shard reaches the runtime only through its service table, which has no trap service: such
    // code stays with the interpreter.
    for (uint32_t run = fn_.start; map_.mode == Mode::Overlay && run < fn_.end; run += kInsnBytes) {
        if (fn_.is_code(run) && mips_decode(fn_.word_at(run)).op == Op::Break) {
            *error = "a shard cannot hold the instruction " + hex_address(fn_.word_at(run)) + " at " + hex_address(run);
            return false;
        }
    }
    find_blocks();
    write_prologue();
    const size_t after_prologue = out_.size();
    // Data words are not written; a delay slot is written with its transfer.
    for (uint32_t run = fn_.start; run < fn_.end;)
        run = fn_.is_code(run) && fn_.delay_slots.count(run) == 0 ? write_instruction(run) : run + kInsnBytes;
    if (ProgramMap::falls_off_end(fn_))
        write_fall_through();
    for (uint32_t slot : slot_entries_)
        write_slot_entry(slot);
    // Declared without a value, so that the resume switch may jump past it.
    if (quiet_used_)
        out_.insert(after_prologue, std::string(indent_ * 4, ' ') + "bool quiet;\n");
    if (exit_used_) {
        out_ += "L_exit:\n";
        line("psx_cyc_bb_defer_end();");
    }
    const std::string name = body_name(map_, fn_);
    *out += alias_ ? "void " + name + "(CPUState* cpu, uint32_t entry_pc)\n{\n" : "void " + name + "(CPUState* cpu)\n{\n";
    *out += out_;
    *out += "}\n\n";
    return true;
}

}  // namespace

std::string body_name(const ProgramMap& map, const Function& fn)
{
    if (map.mode == Mode::Bios)
        return "OpenBIOS_func_" + hex8(map.bios_key(fn.start));
    if (fn.is_alias_host())
        return "psx_alias_body_" + hex8(kKseg0 | psx_phys(fn.start));
    return game_name(fn.start);
}

std::string entry_name(const ProgramMap& map, uint32_t run)
{
    if (map.mode == Mode::Bios)
        return "OpenBIOS_func_" + hex8(map.bios_key(run));
    return game_name(run);
}

std::string continuation_name(const ProgramMap& map, const Function& fn, uint32_t label_run)
{
    return body_name(map, fn) + "_cont_" + hex8(map.bios_label(label_run));
}

std::string entry_declaration(const ProgramMap& map, uint32_t run)
{
    return "void " + entry_name(map, run) + "(CPUState* cpu);";
}

bool emit_body(const ProgramMap& map, const Function& fn, Declarations* decls, std::string* out, std::string* error)
{
    BodyWriter writer(map, fn, decls);
    return writer.write(out, error);
}

void emit_entry_stubs(const ProgramMap& map, const Function& fn, Declarations* decls, std::string* out)
{
    const std::string body = body_name(map, fn);
    if (map.mode == Mode::Bios) {
        (*decls)[body] = "void " + body + "(CPUState* cpu);";
        for (uint32_t run : fn.labels) {
            *out += "void " + continuation_name(map, fn, run) + "(CPUState* cpu)\n{\n";
            *out += "    cpu->pc = " + hex_literal(map.bios_label(run)) + ";\n";
            *out += "    " + body + "(cpu);\n}\n\n";
        }
        return;
    }
    if (!fn.is_alias_host())
        return;
    (*decls)[body] = "void " + body + "(CPUState* cpu, uint32_t entry_pc);";
    for (uint32_t run : fn.entries) {
        *out += "void " + entry_name(map, run) + "(CPUState* cpu)\n{\n";
        *out += "    g_psx_last_fn_entry = " + hex_literal(run) + ";\n";
        *out += "    " + body + "(cpu, " + hex_literal(run) + ");\n}\n\n";
    }
}

void emit_unknown_stub(const ProgramMap& map, uint32_t run, std::string* out)
{
    const bool bios = map.mode == Mode::Bios;
    const uint32_t guest = bios ? map.bios_label(run) : (kKseg0 | psx_phys(run));
    const uint32_t phys = bios ? map.bios_key(run) : psx_phys(run);
    *out += "void " + entry_name(map, run) + "(CPUState* cpu)\n{\n";
    *out += "    psx_unknown_dispatch(cpu, " + hex_literal(guest) + ", " + hex_literal(phys) + ");\n}\n\n";
}

}  // namespace xlat
