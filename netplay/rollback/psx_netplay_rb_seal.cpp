// The two exchanges between an episode's begin and its replay: each side sends its own seat's sealed
// rows until every other seat's rows are in (seal phase), then each side loads the snapshot of the
// load tick and sends the digests of the loaded state (baseline phase). The pinned baseline is a
// private copy of the snapshot the episode relies on, out of reach of ring eviction.
#include <cstdlib>
#include <cstring>

#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/state/psx_netplay_digest.h"
#include "netplay/state/psx_netplay_snap.h"
#include "runtime/core/cpu_state.h"

namespace {

// All resends in this file keep this gap. Baselines go out as eight identical copies to ride out
// packet loss, which works because accept_peer_baseline tolerates repeats.
constexpr int64_t kGapMs = 40;
constexpr int kBurst = 8;
constexpr uint8_t kReadyFlag = 1;
constexpr uint8_t kSyncBegin = 1;

// A last of 0 means never sent and is due at once, which is why the callers store 1 when the clock
// reads 0. After a send at 1000, 1039 is too early and 1040 is due.
bool due(int64_t last, int64_t now) { return last == 0 || now - last >= kGapMs; }

// Sends the digests kept in the wire state, so compute_local_baseline must have filled them for
// this episode first.
void send_baselines(uint32_t flags, int count)
{
    KNetRb* rb = g_rbh.rb;
    const RbWireState& w = g_rbh.wire;
    for (int i = 0; i < count; ++i)
        knet_session_send_rb_baseline(rb_session(), knet_rb_get_epoch_id(rb), knet_rb_get_load_tick(rb),
                                      w.local_baseline_digest, flags, w.local_baseline_av, w.local_baseline_aux);
}

// A burst of baselines, at most one per 40 ms.
bool burst(uint32_t flags)
{
    RbWireState& w = g_rbh.wire;
    const int64_t now = rb_now_ms();
    // Ready and plain bursts share this timestamp, so either kind can hold back the other. Callers
    // must treat false as nothing sent.
    if (!due(w.last_baseline_burst_ms, now))
        return false;
    w.last_baseline_burst_ms = now ? now : 1;
    send_baselines(flags, kBurst);
    return true;
}

}  // namespace

void rb_baseline_ready_burst()
{
    RbWireState& w = g_rbh.wire;
    if (!burst(kReadyFlag))
        return;
    if (!w.ready_burst_logged) {
        w.ready_burst_logged = 1;
        rb_log("corvane: rb baseline ready-ACK sent load=%u (burst=%d)\n", knet_rb_get_load_tick(g_rbh.rb), kBurst);
    }
    // Set only after a burst has really gone out. maybe_send_baseline relies on that to keep
    // trying for a follower whose first attempt fell inside the gap.
    w.local_baseline_ready_sent = 1;
}

// Carries no ready flag: it repeats the digests for a peer that may have missed them, without
// claiming that this side is ready.
void rb_baseline_rexmit_burst()
{
    RbWireState& w = g_rbh.wire;
    if (!burst(0))
        return;
    if (!w.baseline_rexmit_logged) {
        w.baseline_rexmit_logged = 1;
        rb_log("corvane: rb baseline rexmit load=%u dig=%08x ready=%d\n", knet_rb_get_load_tick(g_rbh.rb),
               w.local_baseline_digest, 0);
    }
}

namespace {

// Takes the digests of the state just loaded, so it must run after the snapshot is applied and
// before any tick advances; maybe_send_baseline checks the former. The program counter is left out
// of the core digest, so a difference there alone does not count as a mismatch.
void compute_local_baseline(const CPUState* cpu)
{
    RbWireState& w = g_rbh.wire;
    KNetRb* rb = g_rbh.rb;
    uint32_t p[kNetCoreParts];
    netplay_core_digest_parts_without_pc(cpu, p);
    // The last part serves as the core digest that the peer compares; the other parts are only
    // logged, to show which area differs.
    w.local_baseline_digest = p[kNetCoreParts - 1];
    w.local_baseline_av = netplay_av_digest();
    w.local_baseline_aux = netplay_baseline_ext_digest();
    w.local_baseline_sent = 1;
    // Also starts the clock for the ready timeout and the seal wait log in maybe_enter_replay.
    w.baseline_handshake_ms = rb_now_ms();
    const bool light = knet_rb_get_corr_flags(rb) & kKNetRbLightTip;
    const int n = light ? 1 : kBurst;
    send_baselines(0, n);
    // The first send counts as a burst, so the earliest resend comes 40 ms later.
    w.last_baseline_burst_ms = w.baseline_handshake_ms ? w.baseline_handshake_ms : 1;
    uint32_t sio[kNetSioDigestParts];
    const uint32_t sio_all = netplay_sio_digest_parts(sio);
    rb_log("corvane: rb baseline sent load=%u core=%08x av=%08x ext=%08x cd=%08x (burst=%d light=%u) parts cpu=%08x "
           "clk=%08x tim=%08x ram=%08x dirty=%08x spu=%08x mdec=%08x aux=%08x spad=%08x dma=%08x sio=%08x "
           "sioP=%08x/%08x/%08x/%08x/%08x\n",
           knet_rb_get_load_tick(rb), w.local_baseline_digest, w.local_baseline_av, w.local_baseline_aux,
           netplay_cdrom_digest(), n, unsigned(light), p[0], p[1], p[2], p[3], p[4], netplay_spu_digest(),
           netplay_mdec_digest(), netplay_aux_digest(), netplay_spad_digest(), netplay_dma_digest(), sio_all, sio[0],
           sio[1], sio[2], sio[3], sio[4]);
}

// Takes ownership of data, a heap block, and frees the old pin first. The block passed in must
// therefore not be the one already pinned.
void replace_pin(uint8_t* data, size_t size, uint32_t tick)
{
    rb_free_pin();
    g_rbh.pin_data = data;
    g_rbh.pin_size = size;
    g_rbh.pin_tick = tick;
    g_rbh.pin_valid = 1;
}

}  // namespace

// Sends all rows of the local seat again on each call, in messages of at most
// kRbSealRowsPerMessage rows, each with the offset of its first row. If a message held 16 rows, a
// span of 40 would go out as 16, 16 and 8.
void export_local_seals()
{
    KNetRb* rb = g_rbh.rb;
    KNetSession* s = rb_session();
    if (!rb || !s)
        return;
    const int seat = int(rb_local_seat());
    QvoInputRow rows[kRbSealRowsPerMessage];
    KNetSealedRow wire[kRbSealRowsPerMessage];
    uint32_t start = 0, sent = 0, valid = 0, count = 0;
    while (knet_rb_export_seal_rows_chunk(rb, seat, start, kRbSealRowsPerMessage, rows, &count) && count != 0) {
        for (uint32_t k = 0; k < count; ++k) {
            wire[k] = KNetSealedRow{rows[k].tick, rows[k].buttons, rows[k].stick, rows[k].predicted, rows[k].valid,
                                    rows[k].analog, 0};
            valid += rows[k].valid ? 1 : 0;
        }
        knet_session_send_rb_seal_rows(s, knet_rb_get_epoch_id(rb), knet_rb_get_seal_base_tick(rb),
                                       knet_rb_get_target_tick(rb), uint8_t(seat), start, wire, int(count));
        sent += count;
        start += count;
        // A short chunk is the last one. When the span ends on a full chunk, the next export call
        // yields no rows and ends the loop.
        if (count < kRbSealRowsPerMessage)
            break;
    }
    ++g_rbh.wire.seal_exports;
    if (!g_rbh.seal_export_logged) {
        g_rbh.seal_export_logged = 1;
        rb_log("corvane: rb seal export slot=%d rows=%u valid=%u span=%u\n", seat, sent, valid,
               knet_rb_get_seal_span(rb));
    }
}

// Only the initiator repeats BEGIN, and only until the peer's baseline arrives, since that shows
// the peer has joined the episode.
void maybe_rexmit_begin()
{
    KNetRb* rb = g_rbh.rb;
    RbWireState& w = g_rbh.wire;
    if (!knet_rb_is_active(rb) || knet_rb_is_from_peer_notify(rb) || w.peer_baseline_ok)
        return;
    const uint32_t phase = knet_rb_get_phase(rb);
    if (phase != KNET_RB_SEAL && phase != KNET_RB_BASELINE)
        return;
    const int64_t now = rb_now_ms();
    if (!due(w.last_begin_rexmit_ms, now))
        return;
    w.last_begin_rexmit_ms = now ? now : 1;
    // The slot travels as a byte, so a negative value for no slot is sent as 0 instead of wrapping
    // to 255.
    const int corr = knet_rb_get_corrected_slot(rb);
    knet_session_send_rb_sync(rb_session(), knet_rb_get_epoch_id(rb), knet_rb_get_mismatch_tick(rb),
                              knet_rb_get_load_tick(rb), knet_rb_get_target_tick(rb), uint8_t(corr < 0 ? 0 : corr),
                              kSyncBegin, w.begin_flags);
    if (++w.begin_sends >= 2 && !w.begin_rexmit_logged) {
        w.begin_rexmit_logged = 1;
        rb_log("corvane: rb BEGIN rexmit epoch=%u load=%u target=%u\n", knet_rb_get_epoch_id(rb),
               knet_rb_get_load_tick(rb), knet_rb_get_target_tick(rb));
    }
}

// Opens the baseline phase by clearing the local progress and asking for a load of the load tick;
// the load itself happens elsewhere. The peer's baseline fields are not cleared here, so one that
// has already been accepted still counts.
void enter_awaiting_baseline()
{
    KNetRb* rb = g_rbh.rb;
    RbWireState& w = g_rbh.wire;
    knet_rb_set_phase(rb, KNET_RB_BASELINE);
    w.baseline_phase_ms = rb_now_ms();
    w.local_baseline_sent = 0;
    w.local_baseline_digest = 0;
    w.local_baseline_ready_sent = 0;
    g_rbh.episode_snap_applied = 0;
    g_rbh.pending_resume_valid = 0;
    g_rbh.empty_span_verify_pending = 0;
    w.wait_peer_bl_logged = 0;
    w.baseline_rexmit_logged = 0;
    g_rbh.pending_load_valid = 1;
    g_rbh.pending_load_tick = knet_rb_get_load_tick(rb);
    g_rbh.live_realign_pending = 0;
    rb_log("corvane: rb episode load_tick=%u (snap pending)\n", g_rbh.pending_load_tick);
    // Must come last. Accepting the stash calls maybe_send_baseline, which holds off only because
    // pending_load_valid is already set; otherwise it could send digests of a state not yet
    // replaced by the snapshot.
    if (g_rbh.baseline_stash.valid)
        apply_stashed_baseline();
}

// Meant to be called repeatedly; every send inside is limited by time or by a flag. It does
// nothing until the snapshot is applied. The first pass after that sends the local baseline, and
// later ones resend whatever the peer still seems to lack.
void maybe_send_baseline()
{
    KNetRb* rb = g_rbh.rb;
    RbWireState& w = g_rbh.wire;
    const CPUState* cpu = rb_cpu();
    if (!rb_session() || !cpu || !rb || !g_rbh.episode_snap_applied || g_rbh.pending_load_valid)
        return;
    const int64_t now = rb_now_ms();
    // Rows are repeated even after the baselines are exchanged, because the peer cannot start
    // replay with one missing. Its POST shows that it got through, and ends the repeats.
    if (knet_rb_inputs_sealed(rb) && !w.peer_post_ok && due(w.last_seal_export_ms, now)) {
        const bool first = w.last_seal_export_ms == 0;
        w.last_seal_export_ms = now ? now : 1;
        export_local_seals();
        if (!first && !w.seal_rexmit_logged) {
            w.seal_rexmit_logged = 1;
            rb_log("corvane: rb seal rexmit base=%u span=%u\n", knet_rb_get_seal_base_tick(rb),
                   knet_rb_get_seal_span(rb));
        }
    }
    maybe_rexmit_begin();
    if (!w.local_baseline_sent) {
        compute_local_baseline(cpu);
        return;
    }
    if (!w.peer_baseline_ok) {
        if (!w.wait_peer_bl_logged) {
            w.wait_peer_bl_logged = 1;
            rb_log("corvane: rb waiting peer baseline (local core=%08x)\n", w.local_baseline_digest);
        }
        rb_baseline_rexmit_burst();
        return;
    }
    const uint32_t phase = knet_rb_get_phase(rb);
    // The follower keeps repeating ready into replay, since the initiator aborts if it never sees
    // one. In other phases it sends only if no ready burst has gone out yet.
    if (knet_rb_is_from_peer_notify(rb)) {
        if (phase == KNET_RB_BASELINE || phase == KNET_RB_REPLAY || !w.local_baseline_ready_sent)
            rb_baseline_ready_burst();
        return;
    }
    // The initiator's ready is the follower's GO and is repeated until the follower's POST
    // arrives. The range check relies on the numeric order of the phase constants.
    if (w.peer_baseline_ready) {
        if (!w.peer_post_ok && phase >= KNET_RB_BASELINE && phase <= KNET_RB_VERIFY)
            rb_baseline_ready_burst();
        return;
    }
    // Reached by an initiator that has the peer's baseline but not its ready flag: the peer may
    // still lack this side's digests.
    rb_baseline_rexmit_burst();
}

// Can be called for every copy of a burst. It does not check epoch or load, so the caller must
// have matched them to the current episode; apply_stashed_baseline does so for the epoch.
void accept_peer_baseline(uint32_t epoch, uint32_t load, uint32_t core, uint32_t flags, uint32_t av, uint32_t ext)
{
    RbWireState& w = g_rbh.wire;
    w.peer_baseline_ok = 1;
    w.peer_baseline_digest = core;
    w.peer_baseline_av = av;
    w.peer_baseline_aux = ext;
    const bool ready = (flags & kReadyFlag) != 0;
    // Ready is only ever set here, so a plain copy arriving late does not undo it.
    if (ready) {
        w.peer_baseline_ready = 1;
        if (!w.peer_ready_logged) {
            w.peer_ready_logged = 1;
            rb_log("corvane: rb peer baseline ready-ACK received load=%u\n", load);
        }
    }
    const uint32_t seen[5] = {epoch, load, core, av, ext};
    if (!w.peer_bl_logged_valid || std::memcmp(seen, w.peer_bl_logged, sizeof seen) != 0) {
        w.peer_bl_logged_valid = 1;
        std::memcpy(w.peer_bl_logged, seen, sizeof seen);
        rb_log("corvane: rb peer baseline epoch=%u load=%u core=%08x av=%08x ext=%08x ready=%u (local_applied=%d "
               "phase=%d)\n",
               epoch, load, core, av, ext, unsigned(ready), int(g_rbh.episode_snap_applied),
               int(knet_rb_get_phase(g_rbh.rb)));
    }
    // The order matters: this may send the local baseline, which the replay gate requires, so both
    // steps can complete in one call.
    maybe_send_baseline();
    rb_phase_hooks().enter_replay();
}

void apply_stashed_baseline()
{
    RbBaselineStash& st = g_rbh.baseline_stash;
    // A stash from another epoch is left in place, not applied or dropped.
    if (!st.valid || !knet_rb_is_active(g_rbh.rb) || st.epoch != knet_rb_get_epoch_id(g_rbh.rb))
        return;
    // Copied out and cleared first, so that nothing called while accepting it can apply it a
    // second time.
    const RbBaselineStash b = st;
    st = RbBaselineStash{};
    rb_log("corvane: rb baseline unstash epoch=%u dig=%08x ready=%u\n", b.epoch, b.core, b.flags & kReadyFlag);
    accept_peer_baseline(b.epoch, b.load, b.core, b.flags, b.av, b.extra);
}

// Copies the ring's blob, because the ring may evict its own. If the tick is absent or the
// allocation fails, the previous pin stays in force.
void pin_baseline_from_ring(uint32_t t)
{
    size_t size = 0;
    const uint8_t* blob = netplay_snap_ring_peek_container(g_rbh.snaps, t, &size);
    if (!blob || size == 0)
        return;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy)
        return;
    std::memcpy(copy, blob, size);
    replace_pin(copy, size, t);
    rb_log("corvane: rb baseline pinned tick=%u bytes=%zu\n", t, size);
}

// Builds the pin from the live CPU state instead of the ring. Every failing exit comes before
// replace_pin, so false means that the old pin and the ring are unchanged.
bool pin_baseline_from_cpu(uint32_t t)
{
    CPUState* cpu = rb_cpu();
    const PsxRbBinding& b = g_rbh.b;
    if (!g_rbh.bound || !cpu || !b.integrity_bios || !b.integrity_entry || !g_np_machine ||
        !g_np_machine->snapshot_raw)
        return false;
    const uint32_t pc = pick_snap_resume_pc(cpu, 0);
    if (pc == 0)
        return false;
    // The resume address goes into a copy, so the running CPU keeps its own program counter.
    CPUState copy = *cpu;
    copy.pc = pc;
    uint8_t* data = nullptr;
    size_t size = 0;
    // A call that reports success but yields no data counts as failure too. Freeing is harmless
    // when data is still null.
    if (!g_np_machine->snapshot_raw(&copy, *b.integrity_bios, *b.integrity_entry, &data, &size) || !data || !size) {
        std::free(data);
        return false;
    }
    // The pin owns data from here on, so it must not be freed below.
    replace_pin(data, size, t);
    uint32_t dropped = 0;
    // The ring gets the same state as the pin, and its entries for later ticks are dropped, since
    // they were taken before this refresh and may not follow from it.
    if (g_rbh.snaps) {
        netplay_snap_ring_save(g_rbh.snaps, t, &copy, *b.integrity_bios, *b.integrity_entry);
        dropped = uint32_t(qvo_snap_ring_drop_after(g_rbh.snaps, t));
    }
    // Only ever raised: pinning an older tick leaves a later mark as it is.
    if (g_rbh.auth_snap_through < t)
        g_rbh.auth_snap_through = t;
    const uint32_t core = netplay_core_digest_without_pc(&copy);
    // A diagnostic only. If an audit of the same tick recorded another digest the skew is logged,
    // but the pin stays and the call still succeeds.
    if (g_rbh.audit_valid && g_rbh.audit_sim == t && g_rbh.audit_core != core)
        rb_log("corvane: rb PIN-SKEW tick=%u pin_core=%08x fin_core=%08x live_pc=0x%08x snap_pc=0x%08x — pc "
               "substitution shifts digest at save\n",
               t, core, g_rbh.audit_core, cpu->pc, pc);
    rb_log("corvane: rb baseline pinned from CPU tick=%u bytes=%zu core=%08x (ring refresh; dropped_after=%u)\n", t,
           size, core, dropped);
    return true;
}
