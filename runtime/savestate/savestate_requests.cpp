// Staging save and load requests; the status they update is the status file's.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/psx_scheduler.h"
#include "runtime/core/session_hooks.h"
#include "runtime/savestate/savestate.h"
#include "runtime/savestate/savestate_diag.h"
#include "runtime/savestate/savestate_internal.h"

namespace {

// Turns save and load requests into pending slot numbers that the installed polls act on later; no
// machine state is saved or applied here. Slot requests, from a player or from the protocol, pass
// one admission check, then install the polls, set the pending slot, clear the outcome flags of
// that kind of operation and record the request in the status. A load from memory takes its own
// path: it stages a private copy of the bytes and records no slot. A reset puts both pending slots
// back to -1.
enum class Kind { kSave, kLoad };

// The refusals both player requests share; true when the request may be staged.
bool admit_request(Kind kind, int slot, bool player)
{
    const char* op = kind == Kind::kSave ? "save" : "load";
    const char* reject_event = kind == Kind::kSave ? "save_reject" : "load_reject";
    // Only player requests are refused here; the protocol calls pass false, so they still go
    // through during netplay. This refusal is told on standard error alone and leaves the status
    // detail as it was.
    if (player && psx_netplay_active()) {
        std::fprintf(stderr, psx_session_local_slot() == 0 ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                                           : "savestate: netplay guest cannot save/load (host-only)\n");
        return false;
    }
    if (!savestate_configured()) {
        savestate_set_status_detail("%s rejected: storage is not configured", op);
        savestate_diag(reject_event, slot, "reason=not_configured");
        return false;
    }
    // Slots count from 0 here but from 1 in messages: with twelve slots, 11 is accepted and 12 is
    // refused as "invalid slot 13".
    if (slot < 0 || slot >= kSavestateSlotCount) {
        savestate_set_status_detail("%s rejected: invalid slot %d", op, slot + 1);
        savestate_diag(reject_event, slot, "reason=invalid_slot");
        return false;
    }
    if (kind == Kind::kLoad && !psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n");
        savestate_set_status_detail("load rejected: HLE scheduler is disabled");
        savestate_diag(reject_event, slot, "reason=hle_scheduler_disabled");
        return false;
    }
    return true;
}

void note_staged(Kind kind, int slot)
{
    savestate_set_status_detail("%s slot %d requested", kind == Kind::kSave ? "save" : "load", slot + 1);
    savestate_diag(kind == Kind::kSave ? "save_request" : "load_request", slot, "outcome=staged");
    g_savestate_status.last_slot = slot;
    g_savestate_status.pending = 1;
    g_savestate_status.last_op_is_load = kind == Kind::kLoad ? 1 : 0;
}

// A staged request is carried out by the core's polls, which this module installs as it stages.
void install_polls() { g_savestate_poll_hooks = {savestate_poll, savestate_poll_irq_return, psx_rewind_poll}; }

int stage_save(int slot, bool player)
{
    if (!admit_request(Kind::kSave, slot, player))
        return 0;
    install_polls();
    g_savestate_save_pending_slot = slot;
    g_savestate_status.save_failed = 0;
    g_savestate_status.last_save_pc = 0;
    // A fresh save must not inherit the deferral of an earlier one.
    g_savestate_deferred_slot = -1;
    note_staged(Kind::kSave, slot);
    return 1;
}

int stage_load(int slot, bool player)
{
    if (!admit_request(Kind::kLoad, slot, player))
        return 0;
    install_polls();
    g_savestate_load_pending_slot = slot;
    g_savestate_status.load_failed = 0;
    g_savestate_status.load_completed = 0;
    note_staged(Kind::kLoad, slot);
    return 1;
}

}  // namespace

int savestate_request_waiting() { return savestate_pending(); }
int savestate_request_save(int slot) { return stage_save(slot, true); }
int savestate_request_load(int slot) { return stage_load(slot, true); }
int savestate_request_save_protocol(int slot) { return stage_save(slot, false); }
int savestate_request_load_protocol(int slot)
{
    // Drops the blob even when the slot load is then refused.
    savestate_drop_blob();
    return stage_load(slot, false);
}

int savestate_request_load_blob_protocol(const uint8_t* data, size_t size)
{
    if (!savestate_configured()) {
        std::fprintf(stderr, "savestate: load_blob — not configured\n");
        return 0;
    }
    if (data == nullptr || size == 0 || size > kBootStateMaxBytes)
        return 0;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
        return 0;
    }
    // The copy is complete before the earlier blob is dropped, so a failed allocation leaves that
    // one staged, and the caller may reuse its buffer after return.
    auto* copy = static_cast<uint8_t*>(std::malloc(size));
    if (copy == nullptr) {
        std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", size);
        return 0;
    }
    std::memcpy(copy, data, size);
    savestate_drop_blob();
    g_savestate_blob = copy;
    g_savestate_blob_size = size;
    g_savestate_status.load_failed = 0;
    g_savestate_status.load_completed = 0;
    install_polls();
    // A blob has no slot number, so 0 is set simply to move the pending value off -1.
    g_savestate_load_pending_slot = 0;
    return 1;
}

void savestate_reset_requests()
{
    g_savestate_save_pending_slot = -1;
    g_savestate_load_pending_slot = -1;
    // Also frees the staged blob, so a cancelled load leaves no bytes behind.
    savestate_status_reset();
}
