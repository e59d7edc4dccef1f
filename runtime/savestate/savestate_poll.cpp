// The poll at the guest core's safe points: a staged save is admitted, deferred or written; a staged
// load is checked, applied and resumed from the flat scheduler. Saving and loading leave guest code
// by non-local jumps, so nothing here holds an object with a destructor, and the blob of an
// in-memory load is freed before the resume.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_snapshot.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/interp/interp_resync.h"
#include "runtime/savestate/savestate.h"
#include "runtime/savestate/savestate_admission.h"
#include "runtime/savestate/savestate_diag.h"
#include "runtime/savestate/savestate_internal.h"

namespace {

constexpr int kKindSave = 0;
constexpr int kKindLoad = 1;
constexpr size_t kPathBytes = kSavestatePathChars + 64;

// Serves the timings in the load message only; the deferral uses savestate_now_ms, whose clock
// tests can replace.
double now_ms_precise()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void finish(bool ok)
{
    // Steps for failures as well as successes, so a reader that remembers the number can tell that
    // another operation has ended.
    g_savestate_status.generation++;
    g_savestate_status.pending = 0;
    g_savestate_status.last_ok = ok ? 1 : 0;
}

void fail_save()
{
    g_savestate_status.last_save_pc = 0;
    g_savestate_status.save_failed = 1;
    finish(false);
}

const char* defer_text(const SavestateAdmissionInput& in, const char* waiting, const char* unsafe)
{
    // Same condition as the first case of the admission table, so this text and the logged reason
    // describe the same obstacle.
    return in.hle && !in.at_boundary ? waiting : unsafe;
}

// Returns true when the save is still waiting (the load part must wait too).
bool poll_save(CPUState* cpu, uint32_t hint)
{
    const int slot = g_savestate_save_pending_slot;
    const uint32_t resolved = savestate_resolve_resume_pc(cpu, hint);
    const SavestateAdmissionInput in = savestate_admission_input(cpu, hint, resolved);
    // Not const, because an unwind that comes back is turned into a deferral below.
    int decision = savestate_admission_decide(&in);
    const char* reason = savestate_admission_reason(&in);
    const uint32_t sp = cpu != nullptr ? cpu->gpr[kPsxRegSp] : 0;
    const uint32_t ra = cpu != nullptr ? cpu->gpr[kPsxRegRa] : 0;

    if (decision == kAdmitUnwindFirst) {
        std::fprintf(stderr, "savestate: admitting slot %d at scheduler boundary (hint=0x%08X resolved=0x%08X)\n", slot, hint, resolved);
        savestate_diag("save_admission", slot, "outcome=unwind_to_flat_scheduler hint=0x%08X resolved=0x%08X sp=0x%08X ra=0x%08X", hint,
                       resolved, sp, ra);
        // The request is still staged here, so the poll at the scheduler boundary can find it and
        // write the save. Should this call return, the save is treated as deferred and the time
        // limit applies to it.
        psx_scheduler_snapshot_at(resolved);
        decision = kAdmitDefer;
    }
    if (decision == kAdmitDefer) {
        const uint64_t now = savestate_now_ms();
        // The first deferred poll for a slot starts the clock and logs once; later polls for the
        // same slot stay quiet, and a request for another slot starts a new wait.
        if (g_savestate_deferred_slot != slot) {
            g_savestate_deferred_slot = slot;
            g_savestate_deferred_since_ms = now;
            std::fprintf(stderr, "savestate: deferring slot %d — %s [%s] (hint=0x%08X resolved=0x%08X)\n", slot,
                         defer_text(in, "waiting for scheduler snapshot boundary", "no safe resume PC"), reason, hint, resolved);
            savestate_diag("save_defer", slot, "reason=%s hint=0x%08X resolved=0x%08X sp=0x%08X ra=0x%08X", reason, hint, resolved, sp, ra);
        }
        // A wait begun at 10000 ms still holds at 11999 and is given up by the first poll at 12000
        // or later. Nothing expires between polls.
        if (now - g_savestate_deferred_since_ms < kSavestateDeferTimeoutMs)
            return true;
        // Both slots are cleared so that the rejected save is not tried again and a new request
        // for the same slot gets its full waiting time.
        g_savestate_save_pending_slot = -1;
        g_savestate_deferred_slot = -1;
        savestate_set_status_detail("save rejected: no serializable scheduler boundary within 2s");
        fail_save();
        std::fprintf(stderr, "savestate: SAVE FAILED slot %d — %s [%s] (hint=0x%08X resolved=0x%08X)\n", slot,
                     defer_text(in, "no scheduler snapshot boundary", "no safe resume PC"), reason, hint, resolved);
        savestate_diag("save_reject", slot, "reason=bounded_timeout last=%s hint=0x%08X resolved=0x%08X", reason, hint, resolved);
        savestate_frontend_notify(kKindSave, slot, 0);
        return false;
    }

    // Cleared before the write, so a request is attempted once, whether the write succeeds or not.
    g_savestate_save_pending_slot = -1;
    g_savestate_deferred_slot = -1;
    if (hint == 0 && resolved != hint)
        std::fprintf(stderr, "savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot, resolved);
    char path[kPathBytes];
    if (!savestate_slot_path(slot, path, sizeof path) || cpu == nullptr) {
        fail_save();
        return false;
    }
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    // The resume PC is set in a copy; the running CPU keeps its own PC and the guest carries on
    // undisturbed after the save.
    CPUState copy = *cpu;
    copy.pc = resolved;
    uint8_t* data = nullptr;
    size_t size = 0;
    // The slot is written only if serialising worked. The buffer pointer starts as null, which
    // free accepts, so both outcomes share one clean-up.
    const bool ok = boot_state_save_buffer(&copy, bios, entry, &data, &size) && savestate_write_slot_pair(slot, data, size);
    std::free(data);
    long long bytes = 0;
    if (ok) {
        g_savestate_status.last_save_pc = resolved;
        g_savestate_status.save_failed = 0;
        savestate_set_status_detail("saved slot %d", slot + 1);
        finish(true);
        struct stat st {};
        // The size is for the log line alone; if stat fails, the save still counts and 0 bytes are
        // logged.
        if (::stat(path, &st) == 0)
            bytes = st.st_size;
    } else {
        savestate_set_status_detail("save rejected: file write failed");
        fail_save();
    }
    std::fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, resolved, path);
    savestate_diag("save_write", slot, "outcome=%s path=\"%s\" bytes=%lld pc=0x%08X sp=0x%08X ra=0x%08X return_tcb=0x%08X",
                   ok ? "success" : "failed", path, bytes, resolved, sp, ra, psx_scheduler_snapshot_return_tcb());
    savestate_frontend_notify(kKindSave, slot, ok ? 1 : 0);
    return false;
}

void load_failed_tail(int slot)
{
    g_savestate_status.load_failed = 1;
    savestate_frontend_notify(kKindLoad, slot, 0);
    finish(false);
}

// Applies the staged blob or slot file; true when the machine now holds it.
bool apply_staged(CPUState* cpu, int slot, bool* blob)
{
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    uint32_t pc = 0, sp = 0, ra = 0;
    *blob = g_savestate_blob != nullptr && g_savestate_blob_size != 0;
    // A staged blob takes precedence, and then the slot number serves only for status and
    // messages.
    if (*blob) {
        // Copied because the failure message prints the size after the blob has been dropped.
        const size_t size = g_savestate_blob_size;
        // PC and stack are read from the blob and checked first, so an unusable context is refused
        // before anything is applied to the machine.
        const bool context_ok = boot_state_peek_cpu_context_buffer(g_savestate_blob, size, &pc, &sp, &ra) && savestate_flat_context_ok(pc, sp);
        const bool ok = context_ok && cpu != nullptr && boot_state_load_buffer(g_savestate_blob, size, bios, entry, cpu);
        // Dropped on success and failure alike: a successful load resumes the guest without
        // returning here, and a blob left staged would be picked up by the next load.
        savestate_drop_blob();
        if (!ok)
            std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X, resume=0x%08X sp=0x%08X ra=0x%08X%s)\n", size, entry, pc,
                         sp, ra, context_ok ? "" : ", rejected before apply");
        return ok;
    }
    char path[kPathBytes];
    if (!savestate_slot_path(slot, path, sizeof path)) {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
        return false;
    }
    // Forgets the reason of an earlier refusal, so that the one read after a failure belongs to
    // this file.
    boot_state_clear_reject();
    const bool context_ok = boot_state_peek_cpu_context(path, &pc, &sp, &ra) && savestate_flat_context_ok(pc, sp);
    savestate_diag("load_preflight", slot, "outcome=%s path=\"%s\" pc=0x%08X sp=0x%08X ra=0x%08X", context_ok ? "accepted" : "rejected", path, pc,
                   sp, ra);
    // The preflight and the CPU test come first in the chain, so a refused file never reaches the
    // call that applies it.
    if (context_ok && cpu != nullptr && boot_state_load(path, bios, entry, cpu))
        return true;
    std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s (resume=0x%08X sp=0x%08X ra=0x%08X%s)\n", slot, path, pc, sp, ra,
                 context_ok ? "" : ", rejected before apply");
    // The player is told which check refused the file, as the container's reader named it.
    if (const char* why = boot_state_last_reject(); why[0] != '\0')
        savestate_set_status_detail("load rejected: %s", why);
    else
        savestate_set_status_detail(context_ok ? "load rejected: state apply failed" : "load rejected: invalid guest PC or stack");
    savestate_diag("load_apply", slot, "outcome=failed path=\"%s\"", path);
    return false;
}

void poll_load(CPUState* cpu)
{
    const int slot = g_savestate_load_pending_slot;
    // Must be cleared before the load: the resume does not return, and a request still staged
    // would load again at the resumed guest's next poll.
    g_savestate_load_pending_slot = -1;
    const double t0 = now_ms_precise();
    bool blob = false;
    if (!apply_staged(cpu, slot, &blob)) {
        load_failed_tail(slot);
        return;
    }
    const char* blob_suffix = blob ? " [blob]" : "";
    // The CPU now holds the restored registers, so this checks the very values the resume will
    // use. A null CPU cannot get here, because apply_staged fails without one.
    if (!savestate_flat_context_ok(cpu->pc, cpu->gpr[kPsxRegSp])) {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d — resume pc=0x%08X sp=0x%08X ra=0x%08X (null/undispatchable/unserializable)%s\n", slot,
                     cpu->pc, cpu->gpr[kPsxRegSp], cpu->gpr[kPsxRegRa], blob_suffix);
        load_failed_tail(slot);
        return;
    }
    const double t_applied = now_ms_precise();
    savestate_set_status_detail("loaded slot %d", slot + 1);
    savestate_diag("load_apply", slot, "outcome=success pc=0x%08X sp=0x%08X ra=0x%08X return_tcb=0x%08X", cpu->pc, cpu->gpr[kPsxRegSp],
                   cpu->gpr[kPsxRegRa], psx_scheduler_snapshot_return_tcb());
    // These adjustments work on the restored state, so they follow the apply, and they must all be
    // done before guest code runs again.
    psx_cycles_resync_after_restore(cpu);
    interp_resync_after_restore();
    interrupts_resync_after_restore();
    cdrom_resync_deadlines_after_restore();
    cdrom_accelerate_after_savestate();
    // The status and the notices to the front end are completed here because no statement after
    // the resume would be reached.
    finish(true);
    g_savestate_status.load_completed = 1;
    savestate_frontend_loaded();
    savestate_diag("load_resume", slot, "outcome=ready_for_flat_redispatch pc=0x%08X", cpu->pc);
    const double t_done = now_ms_precise();
    std::fprintf(stderr, "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n", slot, cpu->pc,
                 t_applied - t0, t_done - t_applied, t_done - t0, blob_suffix);
    savestate_frontend_notify(kKindLoad, slot, 1);
    // Leaves by a non-local jump, so anything that must be recorded or released has to come before
    // this line.
    psx_scheduler_resume_at(cpu->pc);
}

}  // namespace

void savestate_poll(CPUState* cpu, uint32_t hint_pc)
{
    // A save that is still waiting holds back the load, which would otherwise replace the very
    // state the save is meant to capture. Once the save is written or rejected, a staged load
    // follows in the same poll.
    if (g_savestate_save_pending_slot >= 0 && poll_save(cpu, hint_pc))
        return;
    if (g_savestate_load_pending_slot >= 0)
        poll_load(cpu);
}

void savestate_poll_irq_return(CPUState* cpu, uint32_t resolved_pc)
{
    // Leaves the request staged on every path: this function writes nothing itself, it only brings
    // execution to the scheduler, where savestate_poll can take the save.
    if (g_savestate_save_pending_slot < 0 || cpu == nullptr || resolved_pc == 0 || (resolved_pc & 3) != 0)
        return;
    // Unlike the unwind in the ordinary poll, this check also accepts a stack in the scratchpad.
    if (!savestate_flat_context_ok(resolved_pc, cpu->gpr[kPsxRegSp]) || !psx_scheduler_disk_snapshot_ready())
        return;
    savestate_diag("save_admission", g_savestate_save_pending_slot,
                   "outcome=irq_return_to_flat_scheduler resolved=0x%08X sp=0x%08X ra=0x%08X return_tcb=0x%08X", resolved_pc,
                   cpu->gpr[kPsxRegSp], cpu->gpr[kPsxRegRa], psx_scheduler_snapshot_return_tcb());
    psx_scheduler_snapshot_at(resolved_pc);
}
