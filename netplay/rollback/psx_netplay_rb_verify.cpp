// The verify step at an episode's target: the machine's state there is pinned, its digests go to
// the peer in a POST, and once the peer's POST is in, equal digests hand the episode to the
// ownership decision while a difference aborts and realigns.
#include <cstdio>
#include <cstring>

#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/state/psx_netplay_digest.h"
#include "runtime/core/cpu_state.h"
#include "runtime/disc/crc32.h"

namespace {

// Shared state sits in g_rbh.wire: enter_verify_at_tip writes this side's two digests there and
// compares them with the peer_post fields, which it only reads. If the peer's post is already in,
// the outcome is settled within the same call; otherwise the function returns with the phase at
// KNET_RB_VERIFY and the local values kept. The per-group CPU checksums only reach the log, where
// they narrow a mismatch down to a register group, and play no part in the comparison.
constexpr int kCop0Split[] = {12, 13, 14};
constexpr int kGprCount = 32;

}  // namespace

// A null cpu is tolerated, but name must be a real string, since it goes to strcmp and %s.
void log_cpu_digest_split(const CPUState* cpu, const char* name)
{
    if (!cpu)
        return;
    const uint32_t gpr = ~crc32_update(kCrc32Start, cpu->gpr, sizeof cpu->gpr);
    // The running CRC passes from hi into lo and is inverted only after the second, so the order
    // of the fields is part of the value.
    uint32_t c = crc32_update(kCrc32Start, &cpu->hi, sizeof cpu->hi);
    const uint32_t hi_lo = ~crc32_update(c, &cpu->lo, sizeof cpu->lo);
    c = 0xFFFFFFFFu;
    for (int r : kCop0Split)
        c = crc32_update(c, &cpu->cop0[r], sizeof cpu->cop0[r]);
    const uint32_t cop0 = ~c;
    c = crc32_update(kCrc32Start, cpu->gte_data, sizeof cpu->gte_data);
    const uint32_t gte = ~crc32_update(c, cpu->gte_ctrl, sizeof cpu->gte_ctrl);
    rb_log("corvane: rb cpu-split %s raw_pc=%08x sticky=%08x gpr=%08x hi_lo=%08x cop0=%08x gte=%08x\n", name, cpu->pc,
           g_last_good_bb_pc, gpr, hi_lo, cop0, gte);
    // strcmp gives 0 on a match, so this returns for every name except these three, which also get
    // the full register dump.
    if (std::strcmp(name, "fin") && std::strcmp(name, "abort") && std::strcmp(name, "post"))
        return;
    // Each entry prints 13 characters (" r00=" and 8 hex digits), so 32 registers need 416 plus
    // the terminator. The 449 bytes here keep snprintf from truncating, which matters because its
    // return value moves the write position.
    char dump[kGprCount * 14 + 1];
    size_t at = 0;
    for (int r = 0; r < kGprCount; ++r)
        at += size_t(std::snprintf(dump + at, sizeof dump - at, " r%02d=%08x", r, cpu->gpr[r]));
    rb_log("corvane: rb gpr-dump %s%s\n", name, dump);
}

void enter_verify_at_tip(uint32_t tip)
{
    KNetRb* rb = g_rbh.rb;
    KNetSession* s = rb_session();
    if (!rb || !s)
        return;
    // A failed pin is only logged; the digests are still taken and posted.
    if (!pin_baseline_from_cpu(tip))
        rb_log("corvane: rb verify tip pin FAILED tip=%u\n", tip);
    RbWireState& w = g_rbh.wire;
    w.post_av = netplay_av_digest();
    if (const CPUState* cpu = rb_cpu()) {
        log_cpu_digest_split(cpu, "post");
        uint32_t p[kNetCoreParts];
        netplay_core_digest_parts_without_pc(cpu, p);
        uint32_t sio[kNetSioDigestParts];
        const uint32_t sio_all = netplay_sio_digest_parts(sio);
        // Only the last part is posted and compared; the others are just logged.
        w.local_post_core = p[kNetCoreParts - 1];
        rb_log("corvane: rb post parts core=%08x aux=%08x (wire dig_m=%08x) dig=%08x | cpu=%08x clk=%08x tim=%08x "
               "ram=%08x dirty=%08x spad=%08x dma=%08x sio=%08x sioP=%08x/%08x/%08x/%08x/%08x\n",
               w.local_post_core, netplay_aux_digest(), w.local_post_core, netplay_master_digest_of_core(p[kNetCoreParts - 1]), p[0], p[1],
               p[2], p[3], p[4], netplay_spad_digest(), netplay_dma_digest(), sio_all, sio[0], sio[1], sio[2], sio[3],
               sio[4]);
    } else {
        // Without a CPU the post still goes out, with 0 as its core digest.
        w.local_post_core = 0;
    }
    w.post_target = tip;
    knet_rb_set_phase(rb, KNET_RB_VERIFY);
    w.verify_wait_ms = rb_now_ms();
    knet_session_send_rb_post(s, knet_rb_get_epoch_id(rb), tip, w.local_post_core, w.post_av, 1);
    w.local_post_sent = 1;
    w.post_verify_logged = 0;
    rb_log("corvane: rb post sent tip=%u dig_m=%08x av=%08x cd=%08x (peer_ok=%d)\n", tip, w.local_post_core, w.post_av,
           netplay_cdrom_digest(), int(w.peer_post_ok));
    if (!w.peer_post_ok)
        return;
    // Both digests must match; equal cores with differing av values still abort.
    if (w.peer_post_core == w.local_post_core && w.peer_post_av == w.post_av) {
        rb_phase_hooks().post_match(knet_rb_get_target_tick(rb));
        return;
    }
    char reason[96];
    // The core is tested first, so when both differ the reason names only the core.
    if (w.peer_post_core != w.local_post_core)
        std::snprintf(reason, sizeof reason, "post core diverge local=%08x peer=%08x", w.local_post_core,
                      w.peer_post_core);
    else
        std::snprintf(reason, sizeof reason, "post av diverge local=%08x peer=%08x", w.post_av, w.peer_post_av);
    knet_rb_on_post_diverge(rb);
    abort_episode_realign(reason);
}
