// Synchronised savestates and the memory-card sync. The host proposes, both compare checksums, and
// only when the guest's copy differs is the file (or the card pair) sent. Anything a peer sends is
// checked before it touches a slot file, a card or the running machine.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "netplay/knet/knet_proto.h"
#include "netplay/psx_netplay_internal.h"

namespace {

// Keeps save slots, memory cards and loads alike on both peers through one state machine in
// g_np.sync_state. np_sync_service drives it: each call takes the steps that are possible now and
// returns without waiting for the peer. The host starts each exchange with a probe and opens a
// transfer on a miss, while the guest answers and follows. A load ends in a barrier, where both
// sides apply it, exchange a ready probe and then run np_commit_load_sync once to restart the
// inputs from a common point.
constexpr size_t kCardBytes = 128 * 1024;
// The first two bytes are the presence flags of card 0 and card 1; the other two stay zero.
constexpr size_t kCardHeader = 4;
constexpr size_t kCardBlobBytes = kCardHeader + 2 * kCardBytes;  // 262,148
// Travels with size 0, which tells the question "have you applied the load?" from a load probe
// that carries a file's size and checksum.
constexpr uint32_t kReadyMarker = 0x4C4F4144;                     // "LOAD"
constexpr uint32_t kTargetMargin = 2;
// How far from this guest's tick a host's save target can lie: the host names its own tick plus a
// delay and a margin, and the two sides run at most a delay and a prediction apart; twice the
// largest of those is room enough.
constexpr int64_t kMaxSaveTargetDistance = 64;
constexpr size_t kReasonChars = 192;

// Overwritten by each build_card_blob call, for a checksum as well as for a transfer, so its
// contents last only until the next one.
std::vector<uint8_t> s_blob;

const PsxNetMachine& net_machine() { return *g_np_machine; }
KNetSession* ses() { return g_np.session; }
uint32_t sim() { return knet_session_sim_tick(g_np.session); }

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// Both peers now hold the same save: in rollback play that lifts the hold an unmatched movie end put
// on invention, as the desync line tells the player.
void save_completed()
{
    if (g_np.rollback)
        psx_netplay_rb_clear_fmv_desync_hold("netplay save complete");
}

// Builds the card pair into s_blob: presence bytes, then each card's raw image (zeros when absent).
bool build_card_blob()
{
    s_blob.assign(kCardBlobBytes, 0);
    for (int i = 0; i < 2; ++i) {
        // An export returns 0 on success. A failed one may have written part of an image, so the
        // area is zeroed again; otherwise two peers without a card could get different checksums.
        if (net_machine().card_export(i, s_blob.data() + kCardHeader + size_t(i) * kCardBytes) == 0)
            s_blob[size_t(i)] = 1;
        else
            std::memset(s_blob.data() + kCardHeader + size_t(i) * kCardBytes, 0, kCardBytes);
    }
    return true;
}

// The slot file in a malloc'd block; null when missing or empty.
struct SlotFile {
    uint8_t* data = nullptr;
    size_t size = 0;
    explicit SlotFile(int slot)
    {
        // A file that reads as empty counts as missing, so callers need to test data alone. The
        // block belongs to this object and is freed with it, which is why copying is ruled out.
        if (!net_machine().read_slot(slot, &data, &size) || size == 0) {
            std::free(data);
            data = nullptr;
            size = 0;
        }
    }
    ~SlotFile() { std::free(data); }
    SlotFile(const SlotFile&) = delete;
    SlotFile& operator=(const SlotFile&) = delete;
    uint32_t checksum() const { return knet_checksum(data, uint32_t(size)); }
    bool matches(uint32_t want_size, uint32_t want_sum) const
    {
        // The null test and the cheap size comparison come first, so the checksum is never
        // computed here over a missing file.
        return data && size == want_size && checksum() == want_sum;
    }
};

// Drops admitted, staged and live input, so nothing from before the load is played after it. It
// does not itself ask the machine to load: callers do that first, and load_completion runs it once
// more when the load is done.
void enter_load_applying(int slot)
{
    g_np.load_committed = 0;
    g_np.load_applied = 0;
    g_np.mutual_ready = 0;
    g_np.admitted = 0;
    g_np.staged_tick_valid = 0;
    g_np.staged_valid = 0;
    g_np.live_valid = 0;
    np_clear_starvation();
    g_np.sync_slot = slot;
    g_np.sync_state = kSyncLoadApplying;
}

void to_idle() { g_np.sync_state = kSyncIdle; }

// A container that a peer sent: checked against this machine before it is written or loaded.
bool peer_state_ok(const char* who, const uint8_t* data, uint32_t size)
{
    char reason[kReasonChars] = "";
    if (net_machine().check_state(data, size, reason, sizeof reason))
        return true;
    say("corvane: netplay guest %s slot=%d — refused peer state (%s)\n", who, g_np.sync_slot,
        reason[0] ? reason : "invalid");
    return false;
}

// --- The guest's answers to the host's probes.

void guest_cards_probe(uint32_t size, uint32_t checksum)
{
    uint32_t own_size = 0, own_sum = 0;
    // The checksum call has to come first, as it fills the two values compared after it. If it
    // fails, the answer is a miss.
    const int same = np_mc_blob_crc(&own_size, &own_sum) && own_size == size && own_sum == checksum;
    knet_session_state_probe_reply(ses(), same);
    if (same)
        g_np.cards_in_sync = 1;
}

// One operation carries two requests. With size 0, value is the tick at which both sides shall
// save; with any other size, the host has finished its file and value is that file's checksum.
void guest_save_probe(uint8_t slot, uint32_t size, uint32_t value)
{
    if (size == 0) {
        // A repeat of the request while the save is being coordinated must not clear save_staged,
        // or the slot would be written a second time.
        if (g_np.sync_state == kSyncSaveCoord)
            return;
        // A target far from where the match is is no host's request.
        const int64_t distance = int64_t(value) - int64_t(sim());
        // Signed 64-bit values keep a target behind the current tick from wrapping round. At tick
        // 1000, a target of 1012 gives 12 and is accepted, while 900 gives -100 and is refused.
        if (distance > kMaxSaveTargetDistance || distance < -kMaxSaveTargetDistance) {
            say("corvane: netplay guest save slot=%u — ignored a request for target sim=%u at sim=%u\n", slot, value,
                sim());
            knet_session_state_probe_finish(ses());
            return;
        }
        // No answer goes out yet; save_staging replies once the local file is written.
        g_np.sync_state = kSyncSaveCoord;
        g_np.sync_slot = slot;
        g_np.sync_target = value;
        g_np.save_staged = g_np.guest_save_acked = 0;
        say("corvane: netplay guest save slot=%u — armed target sim=%u\n", slot, value);
        return;
    }
    const SlotFile own(slot);
    if (own.matches(size, value)) {
        knet_session_state_probe_reply(ses(), 1);
        to_idle();
        say("corvane: netplay guest save slot=%u — hashes match, skip transfer\n", slot);
        save_completed();
        return;
    }
    // A miss leaves the guest in kSyncSaveXfer until finished_transfer takes the file or
    // guest_wait_without_probe gives up on it.
    knet_session_state_probe_reply(ses(), 0);
    g_np.sync_slot = slot;
    g_np.sync_state = kSyncSaveXfer;
}

// Handles two requests as well: size 0 with the marker asks whether this side has applied the
// load, and any other size announces the host's file.
void guest_load_probe(uint8_t slot, uint32_t size, uint32_t value)
{
    if (size == 0) {
        if (value != kReadyMarker)
            return;
        if (g_np.sync_state == kSyncLoadApplying) {
            // Not answering is the way to say "not yet": the host takes no reply, and the probe is
            // looked at again on a later call.
            if (net_machine().pending())
                return;
            // load_applied covers the case that load_completion has already taken the machine's
            // completion signal.
            if (!net_machine().take_load_completed() && !g_np.load_applied)
                return;
            g_np.load_applied = 1;
            g_np.sync_slot = slot;
            g_np.sync_state = kSyncLoadReady;
        } else if (!g_np.load_applied && g_np.sync_state != kSyncLoadReady) {
            return;
        }
        // The commit follows only when the reply was accepted. np_commit_load_sync ignores repeats
        // by itself, and mutual_ready keeps the line from being printed again.
        if (knet_session_state_probe_reply(ses(), 1) == 0) {
            np_commit_load_sync();
            if (!g_np.mutual_ready) {
                g_np.mutual_ready = 1;
                say("corvane: netplay load slot=%u — ready acked, waiting lockstep…\n", slot);
            }
        }
        return;
    }
    const SlotFile own(slot);
    if (own.matches(size, value)) {
        char reason[kReasonChars] = "";
        // Equal bytes do not prove that this machine can load them. A slot that matches but is
        // incompatible is answered as a miss and takes the transfer path below.
        if (net_machine().slot_compatible(slot, reason, sizeof reason)) {
            knet_session_state_probe_reply(ses(), 1);
            // A repeated probe is answered again but must not start the load twice.
            if (g_np.sync_state != kSyncLoadApplying && g_np.sync_state != kSyncLoadReady) {
                net_machine().request_load(slot);
                enter_load_applying(slot);
                say("corvane: netplay guest load slot=%u — hashes match, applying…\n", slot);
            }
            return;
        }
        say("corvane: netplay guest load slot=%u — hash matched but unloadable (%s); requesting transfer\n", slot,
            reason[0] ? reason : "incompatible");
    }
    knet_session_state_probe_reply(ses(), 0);
    g_np.sync_slot = slot;
    g_np.sync_state = kSyncLoadXfer;
    say("corvane: netplay guest load slot=%u — hash miss, waiting for transfer…\n", slot);
}

// A probe answered with a miss waits for the host's transfer. When the session closed that probe
// without one (the host played on, so it never sent the probe), there is nothing to wait for.
void guest_wait_without_probe()
{
    // Called with null outputs, take_ready only asks whether a finished transfer is waiting. Such
    // a transfer is left for finished_transfer, so the wait must not be ended here.
    if ((g_np.sync_state != kSyncLoadXfer && g_np.sync_state != kSyncSaveXfer) ||
        knet_session_state_probe_open(ses()) || knet_session_state_busy(ses()) ||
        knet_session_state_take_ready(ses(), nullptr, nullptr, nullptr, nullptr))
        return;
    say("corvane: netplay guest slot=%d — no transfer follows the probe; playing on\n", g_np.sync_slot);
    to_idle();
}

void guest_probe_answers()
{
    uint8_t op = 0, slot = 0;
    uint32_t size = 0, value = 0;
    if (!knet_session_state_probe_pending(ses(), &op, &slot, &size, &value))
        return;
    // The slot comes from the peer and picks a file, so one outside the range is dropped without
    // an answer. The card operation does not use it.
    if (slot >= kNpSlotCount && op != kOpCards)
        return;
    switch (op) {
    case kOpCards:
        if (size != 0)
            guest_cards_probe(size, value);
        break;
    case kOpSave: guest_save_probe(slot, size, value); break;
    case kOpLoad: guest_load_probe(slot, size, value); break;
    case kOpMediaKeyframe: {
        const int match = psx_netplay_rb_media_kf_probe_match(size, value);
        knet_session_state_probe_reply(ses(), match);
        say("corvane: netplay MEDIA-KF probe — %s (size=%u crc=%08x)\n", match ? "match" : "miss", size, value);
        break;
    }
    default: break;
    }
}

// --- Save staging at the target tick, and each side's write.

void save_staging()
{
    if (g_np.sync_state != kSyncSaveCoord)
        return;
    // Tested with >= and repeated on later calls, so a save that the machine declines at the
    // target tick is tried again instead of being lost.
    if (!g_np.save_staged && sim() >= g_np.sync_target && net_machine().request_save(g_np.sync_slot)) {
        g_np.save_staged = 1;
        say("corvane: netplay %s save slot=%d — staging @ sim=%u (target=%u)\n", g_np.is_host ? "host" : "guest",
            g_np.sync_slot, sim(), g_np.sync_target);
    }
    if (!g_np.save_staged || net_machine().pending())
        return;
    if (!g_np.is_host) {
        if (net_machine().take_save_failed()) {
            knet_session_state_probe_reply(ses(), 0);
            say("corvane: netplay guest save slot=%u — local write failed (no safe resume PC) — aborting\n",
                g_np.sync_slot);
            to_idle();
        } else if (!g_np.guest_save_acked && net_machine().slot_exists(g_np.sync_slot) &&
                   net_machine().last_save_pc() != 0) {
            knet_session_state_probe_reply(ses(), 1);
            // The guest stays in kSyncSaveCoord after this; the flag keeps the answer from being
            // sent on each call until the host's checksum probe moves the state on.
            g_np.guest_save_acked = 1;
            say("corvane: netplay guest save slot=%u — local write done @ target sim pc=0x%08X (frozen until hash "
                "probe)\n",
                g_np.sync_slot, net_machine().last_save_pc());
        }
        return;
    }
    if (net_machine().take_save_failed()) {
        say("corvane: netplay save slot=%d — local write failed (no safe resume PC) — aborting\n", g_np.sync_slot);
        knet_session_state_probe_finish(ses());
        to_idle();
        return;
    }
    int reply = 0;
    // The host goes on when its own file exists, has a nonzero resume address, and the guest has
    // answered. The reply is taken last on purpose: taken earlier, it would be used up while the
    // local conditions still fail.
    if (!net_machine().slot_exists(g_np.sync_slot) || net_machine().last_save_pc() == 0 ||
        !knet_session_state_probe_take_reply(ses(), &reply))
        return;
    // The probe that carried the target tick is closed before the one with size and checksum is
    // opened.
    knet_session_state_probe_finish(ses());
    const SlotFile own(g_np.sync_slot);
    // The null test comes first and cuts the condition short, so no checksum is taken of a missing
    // file.
    if (!own.data ||
        knet_session_state_probe(ses(), kOpSave, uint8_t(g_np.sync_slot), uint32_t(own.size), own.checksum()) != 0) {
        say("corvane: netplay save slot=%d — hash probe failed\n", g_np.sync_slot);
        to_idle();
        return;
    }
    g_np.sync_state = kSyncSaveProbe;
    say("corvane: netplay save slot=%d — hash probe (%u bytes, pc=0x%08X)\n", g_np.sync_slot, uint32_t(own.size),
        net_machine().last_save_pc());
}

// --- Finished transfers.

void guest_cards_ready(const uint8_t* data, uint32_t size)
{
    // The card pair has one exact size; anything else is refused whole.
    bool ok = size == kCardBlobBytes;
    if (!ok)
        say("corvane: netplay guest cards — refused peer blob (%u bytes, want %zu)\n", size, kCardBlobBytes);
    // Only cards whose presence byte is set are imported; for an absent one the guest's card is
    // left alone. The first failed import ends the loop, and cards_in_sync is then not set.
    for (int i = 0; ok && i < 2; ++i)
        if (data[i] && net_machine().card_import(i, data + kCardHeader + size_t(i) * kCardBytes) != 0)
            ok = false;
    if (ok) {
        g_np.cards_in_sync = 1;
        g_np.admitted = 0;
    }
}

void guest_save_ready(const uint8_t* data, uint32_t size)
{
    // The slot is the one noted when the probe came in, not one named by the transfer.
    const int slot = g_np.sync_slot;
    if (!peer_state_ok("save", data, size))
        return;
    if (!net_machine().write_slot(slot, data, size)) {
        say("corvane: netplay guest save slot=%u — write failed\n", slot);
        return;
    }
    // The file is read back because a write that reports success does not show what was stored.
    // Only a matching checksum counts as a completed save.
    const SlotFile back(slot);
    if (back.matches(size, knet_checksum(data, size))) {
        say("corvane: netplay guest save slot=%u — synced (%zu bytes)\n", slot, size_t(size));
        save_completed();
    } else {
        say("corvane: netplay guest save slot=%u — post-CRC mismatch\n", slot);
    }
}

// True when the load is under way (the transfer is released either way).
bool guest_load_ready(const uint8_t* data, uint32_t size)
{
    const int slot = g_np.sync_slot;
    if (!peer_state_ok("load", data, size)) {
        // Nothing was loaded; the match cannot go on in lockstep, so it ends.
        g_np.load_apply_failed = 1;
        return false;
    }
    if (!net_machine().request_load_blob(data, size)) {
        say("corvane: netplay guest load slot=%u — blob stage failed (%zu bytes, sandbox='%s')\n", slot, size_t(size),
            net_machine().save_dir());
        return false;
    }
    // The load has already been staged from the received bytes, so a failure here costs only the
    // copy in the slot file.
    if (!net_machine().write_slot(slot, data, size))
        say("corvane: netplay guest load slot=%u — sandbox mirror failed (in-memory apply continues)\n", slot);
    return true;
}

void finished_transfer()
{
    uint8_t op = 0, slot = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The handlers below read data straight from the session, so they must be done with it before
    // knet_session_state_finish releases the transfer.
    if (!knet_session_state_take_ready(ses(), &op, &slot, &data, &size))
        return;
    const int sync_slot = g_np.sync_slot;
    if (g_np.is_host) {
        if (op == kOpCards) {
            g_np.cards_in_sync = 1;
        } else if (op == kOpSave) {
            say("corvane: netplay save slot=%u — transfer complete\n", sync_slot);
            save_completed();
            }
        knet_session_state_finish(ses(), 0);
        to_idle();
        if (op == kOpLoad) {
            // The host applies its own slot file only after the guest has received the same bytes,
            // so both sides load the same state.
            net_machine().request_load(sync_slot);
            enter_load_applying(sync_slot);
            say("corvane: netplay load slot=%u — applying after transfer…\n", sync_slot);
        }
        return;
    }
    bool applying = false;
    switch (op) {
    case kOpCards: guest_cards_ready(data, size); break;
    case kOpSave: guest_save_ready(data, size); break;
    case kOpLoad: applying = guest_load_ready(data, size); break;
    case kOpMediaKeyframe: psx_netplay_rb_media_kf_on_ready(data, size); break;
    default: break;
    }
    knet_session_state_finish(ses(), 0);
    // The probe the guest answered with a miss stays open until its transfer is done.
    knet_session_state_probe_finish(ses());
    to_idle();
    // Has to come after to_idle, which would otherwise overwrite kSyncLoadApplying.
    if (applying) {
        enter_load_applying(sync_slot);
        say("corvane: netplay load slot=%u — applying after transfer…\n", sync_slot);
    }
}

// --- The load's completion on both peers.

void load_completion()
{
    if (g_np.sync_state != kSyncLoadApplying || net_machine().pending())
        return;
    const int slot = g_np.sync_slot;
    if (net_machine().take_load_failed()) {
        say("corvane: netplay load slot=%d — apply failed (incompatible or missing .pst) — aborting barrier\n", slot);
        // A finished transfer that nobody will use any more is released, or it would keep later
        // requests out through host_may_request.
        if (knet_session_state_take_ready(ses(), nullptr, nullptr, nullptr, nullptr))
            knet_session_state_finish(ses(), 0);
        to_idle();
        g_np.load_applied = g_np.mutual_ready = g_np.load_committed = 0;
        g_np.load_apply_failed = 1;
        // A commit suppresses the sending of input; a failed load turns it on again, since no
        // commit will follow for it.
        knet_session_set_input_send_suppress(ses(), 0);
        return;
    }
    if (!net_machine().take_load_completed() && !g_np.load_applied)
        return;
    // Run again to drop whatever was staged while the load was going on. It also clears
    // load_applied and sets kSyncLoadApplying, so the next two lines have to come after it.
    enter_load_applying(slot);
    g_np.load_applied = 1;
    g_np.sync_state = kSyncLoadReady;
    if (!g_np.is_host) {
        say("corvane: netplay guest load slot=%d — applied, waiting for host…\n", slot);
        return;
    }
    // Only the host opens the ready probe; the guest answers it in guest_load_probe as soon as its
    // own load is applied.
    if (knet_session_state_probe(ses(), kOpLoad, uint8_t(slot), 0, kReadyMarker) != 0) {
        say("corvane: netplay load slot=%d — ready probe failed\n", slot);
        to_idle();
        g_np.load_applied = 0;
        knet_session_set_input_send_suppress(ses(), 0);
        return;
    }
    say("corvane: netplay load slot=%d — applied, waiting for guest…\n", slot);
}

// --- The host's handling of the guest's replies.

void host_probe_replies()
{
    int match = 0;
    const int slot = g_np.sync_slot;
    switch (g_np.sync_state) {
    case kSyncCardProbe:
        if (!knet_session_state_probe_take_reply(ses(), &match))
            return;
        knet_session_state_probe_finish(ses());
        // The pair is built anew for the transfer, because the checksum sent with the probe kept
        // no copy of its own.
        if (!match && build_card_blob() &&
            knet_session_state_begin(ses(), kOpCards, 0, s_blob.data(), uint32_t(s_blob.size())) == 0) {
            g_np.sync_state = kSyncCardXfer;
            return;
        }
        // Reached on a match and also when the transfer cannot begin. The flag has to be set
        // either way, because host_may_request refuses saves and loads without it.
        g_np.cards_in_sync = 1;
        to_idle();
        return;
    case kSyncSaveProbe:
        if (!knet_session_state_probe_take_reply(ses(), &match))
            return;
        knet_session_state_probe_finish(ses());
        if (match) {
            say("corvane: netplay save slot=%d — hashes match, skip transfer\n", slot);
            to_idle();
            save_completed();
                return;
        }
        // A save without a resume address could not be continued by the guest, so it is not sent.
        if (net_machine().last_save_pc() == 0) {
            say("corvane: netplay save slot=%d — refusing null-PC transfer\n", slot);
            to_idle();
            return;
        }
        {
            const SlotFile own(slot);
            // The file is read again for the transfer; a slot that has gone missing meanwhile ends
            // the exchange in the idle state.
            if (own.data && knet_session_state_begin(ses(), kOpSave, uint8_t(slot), own.data, uint32_t(own.size)) == 0) {
                g_np.sync_state = kSyncSaveXfer;
                say("corvane: netplay save slot=%d — transferring %zu bytes to guest (pc=0x%08X)\n", slot, own.size,
                    net_machine().last_save_pc());
            } else {
                say("corvane: netplay save slot=%d — transfer begin failed\n", slot);
                to_idle();
            }
        }
        return;
    case kSyncLoadProbe:
        if (!knet_session_state_probe_take_reply(ses(), &match))
            return;
        knet_session_state_probe_finish(ses());
        if (match) {
            // Both sides hold the same file already, and the guest started its own load when it
            // answered the probe.
            net_machine().request_load(slot);
            enter_load_applying(slot);
            say("corvane: netplay load slot=%d — hashes match, applying…\n", slot);
            return;
        }
        {
            const SlotFile own(slot);
            if (own.data && knet_session_state_begin(ses(), kOpLoad, uint8_t(slot), own.data, uint32_t(own.size)) == 0) {
                g_np.sync_state = kSyncLoadXfer;
                say("corvane: netplay load slot=%d — transferring %zu bytes\n", slot, own.size);
            } else {
                to_idle();
            }
        }
        return;
    case kSyncLoadReady:
        // The state stays kSyncLoadReady after the commit, so mutual_ready is what keeps later
        // calls from taking another reply.
        if (g_np.mutual_ready || !knet_session_state_probe_take_reply(ses(), &match))
            return;
        knet_session_state_probe_finish(ses());
        np_commit_load_sync();
        g_np.mutual_ready = 1;
        say("corvane: netplay load slot=%d — mutual ready, waiting lockstep…\n", slot);
        return;
    default: return;
    }
}

void host_card_probe()
{
    // The card probe goes out once, and only while nothing else is under way, because a second
    // exchange would mix its replies with the first.
    if (!knet_session_is_running(ses()) || g_np.cards_in_sync || g_np.card_probe_sent || g_np.sync_state != kSyncIdle ||
        knet_session_state_busy(ses()) || knet_session_state_take_ready(ses(), nullptr, nullptr, nullptr, nullptr))
        return;
    uint32_t size = 0, checksum = 0;
    if (!np_mc_blob_crc(&size, &checksum) || knet_session_state_probe(ses(), kOpCards, 0, size, checksum) != 0) {
        // A probe that cannot be made is not tried again; the pair is marked as settled so that
        // saves and loads are not held back.
        g_np.cards_in_sync = 1;
        return;
    }
    g_np.card_probe_sent = 1;
    g_np.sync_state = kSyncCardProbe;
}

// The refusals both requests share; true when the host may start one.
bool host_may_request()
{
    // Requests wait for the card exchange to be settled, and a finished transfer that has not been
    // handled yet counts as busy.
    return g_np.sync_state == kSyncIdle && !knet_session_state_busy(ses()) &&
           !knet_session_state_take_ready(ses(), nullptr, nullptr, nullptr, nullptr) && g_np.cards_in_sync;
}

// A slot outside the range becomes the nearest valid one: -1 gives 0, and kNpSlotCount gives
// kNpSlotCount - 1.
int clamp_slot(int slot) { return slot < 0 ? 0 : slot >= kNpSlotCount ? kNpSlotCount - 1 : slot; }

}  // namespace

int np_mc_blob_crc(uint32_t* size, uint32_t* checksum)
{
    // On failure both outputs are left unwritten, so callers test the result first. On success the
    // size is 262,148 with or without cards; a difference between peers shows in the checksum
    // alone.
    if (!g_np_machine || !build_card_blob())
        return 0;
    *size = uint32_t(s_blob.size());
    *checksum = knet_checksum(s_blob.data(), *size);
    return 1;
}

void np_sync_service()
{
    if (!g_np_machine || !knet_session_is_running(ses()))
        return;
    if (!g_np.is_host) {
        // Probes are answered first, so a save armed here can be staged in this same call if its
        // tick has come.
        guest_probe_answers();
        guest_wait_without_probe();
    }
    save_staging();
    // Comes before load_completion, so a load started by a finished transfer is already in
    // kSyncLoadApplying when that looks at it.
    finished_transfer();
    load_completion();
    if (g_np.is_host) {
        host_probe_replies();
        // Last, when the steps before it may have brought the state back to idle.
        host_card_probe();
    }
}

void np_commit_load_sync()
{
    // Runs once per load: load_committed turns repeats away until enter_load_applying clears it
    // for the next one.
    if (g_np.load_committed || !g_np.session)
        return;
    // Suppressed before the resync, so that no input goes out while the queues are being rebuilt.
    knet_session_set_input_send_suppress(ses(), 1);
    knet_session_hard_resync(ses());
    uint8_t payload[kNpPayloadBytes];
    np_build_payload(g_np.staged_valid ? &g_np.staged_pad : nullptr, payload);
    // After the resync the frames covered by the input delay have no input yet; they are filled
    // with the pad staged last, or with what np_build_payload makes of null.
    knet_session_prime_delay_inputs(ses(), payload, kNpPayloadBytes);
    KNetInputFrame frame{};
    std::memcpy(frame.payload, payload, kNpPayloadBytes);
    frame.length = kNpPayloadBytes;
    frame.valid = 1;
    // The pad goes through the payload form and back, so the staged value is what decoding the
    // primed input gives.
    np_frame_to_pad(&frame, &g_np.staged_pad);
    g_np.staged_valid = 1;
    qvo_hc_reset(&g_np.hc);
    np_reset_digest_state();
    np_reconcile_reset();
    g_np.load_committed = 1;
    g_np.admitted = 0;
    g_np.staged_tick_valid = 0;
    if (g_np.rollback)
        psx_netplay_rb_clear_fmv_desync_hold("netplay load sync");
}

// Returns 0 only when no netplay is running. A 1 means that the request was dealt with here, also
// when it was refused, as on the guest or during another exchange.
int psx_netplay_request_save(int slot)
{
    if (!psx_netplay_is_running())
        return 0;
    if (!g_np.is_host || !host_may_request())
        return 1;
    slot = clamp_slot(slot);
    const uint32_t now = sim();
    // Both peers write at the same future tick. At tick 1000 with a delay of 5 the target is 1000
    // + 5 + 2 = 1007, which leaves the probe time to arrive before the guest gets there.
    const uint32_t target = now + uint32_t(psx_netplay_input_delay()) + kTargetMargin;
    if (knet_session_state_probe(ses(), kOpSave, uint8_t(slot), 0, target) != 0)
        return 1;
    // The state changes only after the probe was accepted, so a failed one leaves the host idle
    // and free to try again.
    g_np.sync_slot = slot;
    g_np.sync_target = target;
    g_np.sync_state = kSyncSaveCoord;
    g_np.save_staged = g_np.guest_save_acked = 0;
    say("corvane: netplay save slot=%d — coordinating local writes (target sim=%u, now=%u)…\n", slot, target, now);
    return 1;
}

int psx_netplay_request_load(int slot)
{
    if (!psx_netplay_is_running())
        return 0;
    if (!g_np.is_host || !host_may_request())
        return 1;
    slot = clamp_slot(slot);
    char reason[kReasonChars] = "";
    // The host tests its own file before it sends anything, so the guest is not drawn into a load
    // that the host could not apply.
    if (!net_machine().slot_compatible(slot, reason, sizeof reason)) {
        say("corvane: netplay load slot=%d refused — %s (resave with this build: Shift+F%d)\n", slot,
            reason[0] ? reason : "incompatible", slot + 1);
        return 1;
    }
    const SlotFile own(slot);
    if (!own.data || knet_session_state_probe(ses(), kOpLoad, uint8_t(slot), uint32_t(own.size), own.checksum()) != 0)
        return 1;
    g_np.sync_slot = slot;
    g_np.sync_state = kSyncLoadProbe;
    // Marks of an earlier load are cleared, or the ready step could take this one for already
    // applied.
    g_np.load_applied = 0;
    g_np.load_apply_failed = 0;
    say("corvane: netplay load slot=%d — hash probe (%u bytes)\n", slot, uint32_t(own.size));
    return 1;
}
