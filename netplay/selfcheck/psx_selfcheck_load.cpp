// The self-check's snapshot at a block boundary and its loads. A load resumes guest code from the
// scheduler's top level by a non-local jump, so nothing here holds an object with a destructor.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/selfcheck/psx_selfcheck_state.h"
#include "netplay/state/psx_netplay_bound_machine.h"

namespace {

// Register 31 is the MIPS link register, which holds the return address of a call.
constexpr int kReturnAddress = 31;
constexpr size_t kPartNames = 96;

// Has to run before the snapshot is loaded, to show what the previous run left behind. The record
// starts zeroed, so a field the host does not fill prints as 0.
void log_ambient(int pass, const char* via)
{
    PsxSelfcheckAmbient a{};
    g_sc_host->ambient(&a);
    sc_log("corvane: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
           "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu ls_sup=%d "
           "ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
           g_sc.window_no, pass, via, a.dirty_resume_pc, a.irq_resume_pc, a.irq_check_pc,
           static_cast<unsigned long long>(a.irq_check_cycle), static_cast<unsigned long long>(a.total_checks),
           a.fast_maintenance, a.code_gen, static_cast<unsigned long long>(a.guest_stores),
           static_cast<unsigned long long>(a.irqctx_seq), a.ls_suppress, a.ls_mode, a.idle_skip,
           a.overlay_libraries, a.text_diverged_pages, static_cast<unsigned long long>(a.kernel_bless_verified),
           static_cast<unsigned long long>(a.kernel_bless_mismatched));
}

int overlay_libraries()
{
    PsxSelfcheckAmbient a{};
    g_sc_host->ambient(&a);
    return a.overlay_libraries;
}

// The first replay's post-load state, against which the later replays' loads are compared.
void note_post_load(const CPUState* cpu)
{
    ScPostLoad& p = g_sc.post_load;
    sc_capture(cpu, &p.rec);
    std::memcpy(p.gpr, cpu->gpr, sizeof p.gpr);
    p.pc = cpu->pc;
    p.cycles = g_sc_host->cycle_count();
    p.host_frame = g_sc_host->host_frame();
    p.valid = 1;
    sc_log("corvane: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
           "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
           g_sc.window_no, cpu->pc, g_sc.set.span, p.rec.core, p.rec.ram, p.rec.cpu, p.rec.clk,
           static_cast<unsigned long long>(p.cycles), static_cast<unsigned long long>(p.host_frame),
           overlay_libraries(), g_sc_host->overlay_load_frozen());
}

// Tells a load that came out differently from a replay that diverged later. It only logs: a
// MISMATCH here changes none of the counters that decide the verdict.
void compare_post_load(const CPUState* cpu)
{
    const ScPostLoad& p = g_sc.post_load;
    ScFrameRecord now;
    sc_capture(cpu, &now);
    char parts[kPartNames];
    // The part names are read only when a difference was found, since otherwise the buffer may
    // never have been written; the log line prints a dash then.
    const bool differ = p.valid && sc_parts_differ(p.rec, now, parts, sizeof parts);
    const uint64_t cycles = g_sc_host->cycle_count();
    const uint64_t host_frame = g_sc_host->host_frame();
    sc_log("corvane: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
           "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
           g_sc.window_no, g_sc.pass, cpu->pc, g_sc.set.span, differ ? "MISMATCH" : "MATCH", differ ? parts : "-",
           p.rec.core, now.core, p.rec.ram, now.ram, p.rec.cpu, now.cpu, p.rec.clk, now.clk,
           static_cast<unsigned long long>(p.cycles), static_cast<unsigned long long>(cycles),
           static_cast<unsigned long long>(p.host_frame), static_cast<unsigned long long>(host_frame),
           overlay_libraries(), g_sc_host->overlay_load_frozen());
    char tag[48];
    if (differ) {
        std::snprintf(tag, sizeof tag, "win#%u post_load", g_sc.window_no);
        sc_log_gpr_diff(tag, p.gpr, cpu->gpr);
    } else if (std::memcmp(p.gpr, cpu->gpr, sizeof p.gpr) != 0) {
        std::snprintf(tag, sizeof tag, "win#%u post_load_gpr", g_sc.window_no);
        sc_log_gpr_diff(tag, p.gpr, cpu->gpr);
    }
    if (p.pc != cpu->pc)
        sc_log("corvane: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", g_sc.window_no, p.pc, cpu->pc);
}

// Clears the results of the previous window. It runs at the load for pass 1 only, so differences
// add up over the three counted passes, and priming replays leave the counters alone.
void reset_counters()
{
    g_sc.drift = 0;
    g_sc.drift_first_idx = 0;
    g_sc.drift_parts[0] = '\0';
    g_sc.cold_mismatches = 0;
    g_sc.cold_first_idx = 0;
    g_sc.mismatches = 0;
    g_sc.first_bad_idx = 0;
    g_sc.post_load.valid = 0;
}

}  // namespace

// Takes the window's snapshot if this point can be resumed from, and starts the recording.
// Returning early without an abort keeps the phase armed, so the next poll tries again.
void sc_take_snapshot(CPUState* cpu, uint32_t hint)
{
    if (!cpu)
        return;
    const PsxNetMachine* m = g_np_machine;
    // The check is about to deliver an interrupt: a replay would take it one block later.
    if (m && m->interrupt_in_flight && m->interrupt_in_flight(cpu))
        return;
    // Possible resume addresses in order of preference; the first acceptable one wins. The
    // caller's hint comes first, and the two addresses from the machine record count as 0 when no
    // machine is bound.
    const uint32_t candidates[] = {
        hint,
        m ? np_machine_pc(m->last_irq_check_pc) : 0,
        m ? np_machine_pc(m->compiled_irq_resume_pc) : 0,
        cpu->gpr[kReturnAddress],
        cpu->pc,
    };
    uint32_t pc = 0;
    for (uint32_t candidate : candidates)
        if (np_pc_acceptable(candidate)) {
            pc = candidate;
            break;
        }
    if (pc == 0)
        return;
    // The chosen pc goes into a copy, because the game runs on from the live CPU state after the
    // snapshot and must not be moved.
    CPUState copy = *cpu;
    copy.pc = pc;
    // Frees the blob of an earlier window before snapshot_raw writes a new pointer over it.
    sc_free_snapshot();
    if (!m || !m->snapshot_raw || !m->snapshot_raw(&copy, g_sc.bios_checksum, g_sc.entry_pc, &g_sc.blob, &g_sc.blob_len)) {
        sc_free_snapshot();
        sc_abort_window("snap save failed");
        return;
    }
    // record_frame counts its index from this boundary. The vblank cycle count, host frame and pad
    // buttons are kept beside the blob, and sc_perform_load puts them back by hand after each
    // load.
    g_sc.snap_boundary = g_sc.boundary;
    g_sc.snap_csv = g_sc_host->cycles_since_vblank();
    g_sc.snap_host_frame = g_sc_host->host_frame();
    for (int seat = 0; seat < kScPorts; ++seat)
        g_sc.snap_buttons[seat] = m->pad_buttons(seat);
    psx_selfcheck_set_phase(kScRecording);
    sc_log("corvane: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
           g_sc.window_no, g_sc.snap_boundary, pc, g_sc.blob_len, g_sc.set.span, g_sc.snap_csv,
           static_cast<unsigned long long>(g_sc.snap_host_frame), pc != hint ? " (picked)" : "");
}

// Loads the snapshot, restores what was kept beside it and resumes the guest. The blob is kept on
// success, since the following passes load it again.
void sc_perform_load(const char* via)
{
    CPUState* cpu = g_sc.cpu;
    if (!cpu) {
        sc_abort_window("load with null cpu");
        return;
    }
    if (!g_sc.blob) {
        sc_abort_window("no snap blob");
        return;
    }
    // Taken back before anything else, so this request is used up even if the load fails.
    g_sc.load_after_present = 0;
    // Priming loads stay at pass 0 and counted loads go up by one, so prime 1 gives 0, 1, 2, 3.
    // The number is stored in g_sc only once the load has succeeded.
    const int pass = g_sc.warming ? 0 : g_sc.pass + 1;
    log_ambient(pass, via);
    const PsxNetMachine* m = g_np_machine;
    if (!m || !m->snapshot_load || !m->snapshot_load(g_sc.blob, g_sc.blob_len, g_sc.bios_checksum, g_sc.entry_pc, cpu)) {
        sc_abort_window("snap load failed");
        return;
    }
    for (int seat = 0; seat < kScPorts; ++seat)
        m->set_pad_buttons(seat, g_sc.snap_buttons[seat]);
    // Order matters: the resync works on the freshly loaded state, the saved counters are then
    // written over the current ones, and settle_after_load expects both to be done.
    g_sc_host->resync_after_load(cpu);
    g_sc_host->set_cycles_since_vblank(g_sc.snap_csv);
    g_sc_host->set_host_frame(g_sc.snap_host_frame);
    g_sc_host->settle_after_load();
    // Everything the replay needs, including the phase, must be in place before resume_at, since
    // no code after that call runs in the real program.
    g_sc.replay_idx = 0;
    psx_selfcheck_set_phase(kScReplaying);
    g_sc.pass = pass;
    if (g_sc.warming) {
        sc_log("corvane: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", g_sc.window_no, cpu->pc,
               g_sc.set.span, via);
    } else if (pass == 1) {
        reset_counters();
        note_post_load(cpu);
    } else {
        compare_post_load(cpu);
    }
    g_sc_host->resume_at(cpu->pc);
}
