/*
 * Records each dispatch and spots the start of the game. fntrace_record always writes the dispatch
 * tail, then either runs just the text hook or hands over to record_after_tail, which runs the
 * rarer steps in a fixed order. g_fntrace_watch sums up whether the game start or the
 * function-entry ring still needs that longer path, so code that changes the started flag, the
 * entry point or the arming has to call refresh_watch afterwards. Setting the game range clears
 * the started flag, and the next matching dispatch sets it and does the start work once.
 */
#include "runtime/core/fntrace.h"

#include <cstdlib>
#include <strings.h>

#include "runtime/core/mod_hooks.h"
#include "platform/env_switch.h"
#include "runtime/core/bail_ledger.h"
#include "runtime/core/device_events.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch_state.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/core/interrupts_checks_internal.h"
#include "runtime/core/memory.h"
#include "runtime/core/parity_trace.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/savestate_slots.h"
#include "runtime/core/debug_words.h"

DispatchTailEntry g_disp_tail[kDispTailSize];
uint64_t g_disp_tail_seq = 0;
int32_t g_insn_log_frozen = 0;
void (*g_boot_state_trigger_capture)(CPUState* cpu) = nullptr;
SpDomainRecord g_spdom_ring[kSpDomainRingSize];
uint64_t g_spdom_seq = 0;
FnTraceEntry g_fntrace_ring[kFnTraceRingSize];
uint64_t g_fntrace_seq = 0;
uint32_t g_fntrace_watch = kFnTraceWatchRing;  // the ring's switch is read at the first dispatch

namespace {

inline constexpr uint32_t kRegS3 = 19;
inline constexpr uint32_t kSpRegionMask = 0xFFFF;
// A target in the first 64 bytes of the address space, which only a runaway jump reaches.
inline constexpr uint32_t kWildTargetMask = 0x1FFFFFC0;

uint32_t s_game_entry_phys = 0;
// Stack pointer of the dispatch that last changed domain; 0 until one is seen, so the first
// dispatch sets it without writing a record.
uint32_t s_spdom_prev_sp = 0;
uint64_t s_last_flat = 0;
uint32_t s_arm_targets[kFnTraceArmMax];
uint32_t s_arm_count = 0;
uint32_t s_arm_record_all = 0;
int32_t s_boot_all = -1;  // PSX_FNTRACE_ALL, read at the first dispatch
platform::EnvSwitch s_fntrace_all_switch("PSX_FNTRACE_ALL");

// g_fntrace_watch from the words it sums up; run after every change of one of them.
void refresh_watch()
{
    const bool start = g_fntrace_game_started == 0 && s_game_entry_phys != 0;
    // The unread value -1 counts as set here, which sends the first dispatch down the longer path
    // where the switch is read.
    const bool ring = s_boot_all != 0 || s_arm_record_all != 0 || s_arm_count != 0;
    g_fntrace_watch = (start ? kFnTraceWatchStart : 0) | (ring ? kFnTraceWatchRing : 0);
}

// The entry-point test; once the game has started every call ends at its first line.
inline void mark_game_started_at(CPUState* cpu, uint32_t pc)
{
    if (g_fntrace_game_started != 0 || s_game_entry_phys == 0)
        return;
    const bool at_entry = psx_phys(pc) == s_game_entry_phys;
    const bool in_native_text =
        dirty_ram_text_image_registered() && psx_game_address_in_text(pc) && psx_game_text_native_ok(pc);
    // Either test is enough, so entering registered native text somewhere other than the entry
    // point also starts the game.
    if (!at_entry && !in_native_text)
        return;
    // Set before the work below, so a dispatch made by one of those steps would return at the
    // first test instead of starting the game again.
    g_fntrace_game_started = 1;
    refresh_watch();
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    // The drive's speed changes here, outside any I/O access.
    psx_devices_catch_up_deferred();
    g_psx_device_events.cdrom.notify_game_started();
    // Runs last, so the capture sees memory after the clearing and the drive after its notice.
    if (g_boot_state_trigger_capture != nullptr)
        g_boot_state_trigger_capture(cpu);
}

bool armed_for(uint32_t pc)
{
    if (s_arm_record_all != 0)
        return true;
    // Targets match by exact value, without folding mirrors: arming 0x80010000 does not catch a
    // dispatch to 0x00010000.
    for (uint32_t i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == pc)
            return true;
    return false;
}

void record_entry(const CPUState* cpu, uint32_t pc)
{
    const uint32_t* r = cpu->gpr;
    g_fntrace_ring[g_fntrace_seq & (kFnTraceRingSize - 1)] =
        FnTraceEntry{uint32_t(debug_frame_count()), pc, r[kPsxRegRa], r[kPsxRegA0], r[kPsxRegA1], r[kPsxRegA2],
                     r[kPsxRegA3], r[kRegS3], r[kPsxRegSp]};
    ++g_fntrace_seq;
}

inline bool arm_separator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';'; }

}  // namespace

const FnTraceEntry* fntrace_ring() { return g_fntrace_ring; }
uint64_t fntrace_seq() { return g_fntrace_seq; }

void fntrace_set_game_range(uint32_t entry_pc, uint32_t /*unused*/)
{
    g_fntrace_game_started = 0;
    s_game_entry_phys = psx_phys(entry_pc);
    refresh_watch();
}

void fntrace_mark_game_started(CPUState* cpu, uint32_t pc) { mark_game_started_at(cpu, pc); }


void fntrace_set_game_started(int32_t started)
{
    // The entry point is kept, so passing 0 turns the start watch back on only if one was set.
    g_fntrace_game_started = started != 0 ? 1 : 0;
    refresh_watch();
}

namespace {

FnTraceTextHook s_text_hook = nullptr;

inline void run_text_hook(CPUState* cpu, uint32_t pc)
{
    if (s_text_hook != nullptr)
        s_text_hook(cpu, pc);
}

// A dispatch that leaves the stack domain of the one before.
void record_sp_domain(uint32_t pc, uint32_t sp, uint32_t ra)
{
    if (s_spdom_prev_sp != 0) {
        const uint32_t tcb = interrupts_current_tcb();
        const uint32_t frame = uint32_t(debug_frame_count());
        g_spdom_ring[g_spdom_seq & (kSpDomainRingSize - 1)] =
            SpDomainRecord{g_spdom_seq, psx_get_cycle_count(), s_spdom_prev_sp, sp, pc, ra, tcb, frame};
        ++g_spdom_seq;
    }
    s_spdom_prev_sp = sp;
}

// The steps of a dispatch record after the dispatch tail, in their order.
[[gnu::noinline]] void record_after_tail(CPUState* cpu, uint32_t pc, uint32_t sp, uint32_t ra)
{
    // True when the upper halves differ, that is, when sp moved to another 64 KB block. From
    // 0x801FFF00 to 0x801FE000 the XOR is 0x1F00 and nothing is recorded; to 0x8001F000 it is
    // 0x1E0F00 and a record is written.
    if ((sp ^ s_spdom_prev_sp) > kSpRegionMask)
        record_sp_domain(pc, sp, ra);
    run_text_hook(cpu, pc);
    if (parity_trace_is_armed() != 0)
        parity_trace_record(kParityDispatch, pc, ra, sp, pc, parity_cpu_read_word, cpu);
    // Only a change of the count matters, so several flattened bails between two dispatches give
    // one ledger record.
    if (g_psx_bail_flattened != s_last_flat) {
        s_last_flat = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, pc, ra);
    }
    mark_game_started_at(cpu, pc);

    // Sampled before the wild-jump test, so the wild dispatch itself can still enter the
    // function-entry ring while later ones are kept out, preserving the history that led to it.
    // For example, 0x80000010 masks to 0 and freezes the log, while 0x80000040 masks to 0x40 and
    // does not.
    const int32_t was_frozen = g_insn_log_frozen;
    if ((pc & kWildTargetMask) == 0)
        g_insn_log_frozen = 1;
    if (s_boot_all < 0) {
        // No text or a leading 0 leaves the switch off; any other text records every dispatch. The
        // refresh then drops the ring bit unless something is armed.
        s_boot_all = !s_fntrace_all_switch.text().empty() && s_fntrace_all_switch.text()[0] != '0';
        refresh_watch();
    }
    if (was_frozen == 0 && (s_boot_all != 0 || armed_for(pc)))
        record_entry(cpu, pc);
}

// Whether any of those steps but the translation hook has something to do: most dispatches stay in
// one stack domain and find every trace and the function-entry ring off and the game started.
inline bool record_after_tail_needed(uint32_t pc, uint32_t sp)
{
    // These conditions mirror the steps of record_after_tail. A step added there needs its
    // condition here too, or the short path will skip it.
    return (sp ^ s_spdom_prev_sp) > kSpRegionMask || parity_trace_is_armed() != 0 ||
           g_psx_bail_flattened != s_last_flat || (pc & kWildTargetMask) == 0 || g_fntrace_watch != 0;
}

}  // namespace

void fntrace_record(CPUState* cpu, uint32_t pc)
{
    mod_runtime_on_dispatch(pc);
    // Read after the mod hook, so the records show the registers as that hook left them.
    const uint32_t sp = cpu->gpr[kPsxRegSp];
    const uint32_t ra = cpu->gpr[kPsxRegRa];
    DispatchTailEntry& tail = g_disp_tail[g_disp_tail_seq & (kDispTailSize - 1)];
    tail.pc = pc;
    tail.ra = ra;
    tail.sp = sp;
    ++g_disp_tail_seq;
    tail.cycle = psx_get_cycle_count();
    // Each branch runs the text hook exactly once; the longer one does so between the stack-domain
    // record and the parity trace.
    if (record_after_tail_needed(pc, sp)) [[unlikely]]
        record_after_tail(cpu, pc, sp, ra);
    else
        run_text_hook(cpu, pc);
}

void fntrace_set_text_hook(FnTraceTextHook hook) { s_text_hook = hook; }

void fntrace_arm(uint32_t v)
{
    if (v == 0) {
        fntrace_arm_clear();
        return;
    }
    if (v == kFnTraceArmAll) {
        // The target list stays as it is, so fntrace_arm_count does not show that everything is
        // being recorded.
        s_arm_record_all = 1;
        refresh_watch();
        return;
    }
    for (uint32_t i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == v)
            return;
    // With 32 targets held, a further one is dropped without notice.
    if (s_arm_count < kFnTraceArmMax)
        s_arm_targets[s_arm_count++] = v;
    refresh_watch();
}

void fntrace_arm_clear()
{
    s_arm_count = 0;
    s_arm_record_all = 0;
    refresh_watch();
}

uint32_t fntrace_arm_count() { return s_arm_count; }
uint32_t fntrace_arm_get(uint32_t i) { return i < s_arm_count ? s_arm_targets[i] : 0; }
// Only the count restarts; old entries stay in the array until overwritten, so readers must go by
// the sequence.
void fntrace_clear() { g_fntrace_seq = 0; }

void fntrace_arm_from_env(const char* name)
{
    const char* text = name != nullptr ? std::getenv(name) : nullptr;
    if (text == nullptr)
        return;
    const char* p = text;
    for (;;) {
        while (arm_separator(*p))
            ++p;
        if (*p == '\0')
            return;
        // ALL must be a whole word: "all,0x80010000" matches, while "ALLOW" falls through and is
        // skipped as not a number.
        if (strncasecmp(p, "ALL", 3) == 0 && (p[3] == '\0' || arm_separator(p[3]))) {
            s_arm_record_all = 1;
            refresh_watch();
            p += 3;
            continue;
        }
        char* end = nullptr;
        // Base 0 reads 0x as hexadecimal and a leading 0 as octal, so a bare 80010000 is taken as
        // decimal.
        const unsigned long v = std::strtoul(p, &end, 0);
        // Without digits strtoul leaves end at p; stepping over the word keeps the loop from
        // spinning on it.
        if (end == p) {
            while (*p != '\0' && !arm_separator(*p))
                ++p;
            continue;
        }
        p = end;
        // A 0 in the list clears everything armed before it, ALL included.
        fntrace_arm(uint32_t(v));
    }
}
