#include "netplay/sched/qvo_hash_confirm.h"

#include <cstring>

namespace {

constexpr uint32_t kNoTick = 0xFFFFFFFFu;

uint32_t pos(uint32_t tick) { return tick & (kQvoHcWindow - 1); }

bool local_holds(const QvoHashConfirm* hc, uint32_t tick)
{
    return hc->local_present[pos(tick)] && hc->local_tick[pos(tick)] == tick;
}

bool peer_holds(const QvoHashConfirm* hc, uint32_t tick)
{
    return hc->peer_present[pos(tick)] && hc->peer_tick[pos(tick)] == tick;
}

// Moves the watermark over the unbroken run of ticks both sides noted with equal digests.
void advance(QvoHashConfirm* hc)
{
    if (hc->agreed_valid && hc->agreed_through == kNoTick)
        return;
    uint32_t candidate = hc->agreed_valid ? hc->agreed_through + 1 : 0;
    while (hc->local_present[pos(candidate)]) {
        const uint32_t p = pos(candidate);
        if (!local_holds(hc, candidate) || !peer_holds(hc, candidate) || hc->local_digest[p] != hc->peer_digest[p])
            return;
        hc->agreed_through = candidate;
        hc->agreed_valid = 1;
        if (candidate == kNoTick)
            return;
        ++candidate;
    }
}

}  // namespace

void qvo_hc_reset(QvoHashConfirm* hc)
{
    if (hc)
        std::memset(hc, 0, sizeof *hc);
}

void qvo_hc_prime_after(QvoHashConfirm* hc, uint32_t tick)
{
    if (!hc)
        return;
    qvo_hc_reset(hc);
    hc->agreed_through = tick;
    hc->agreed_valid = 1;
}

void qvo_hc_note_local(QvoHashConfirm* hc, uint32_t tick, uint32_t digest)
{
    if (!hc)
        return;
    hc->local_tick[pos(tick)] = tick;
    hc->local_digest[pos(tick)] = digest;
    hc->local_present[pos(tick)] = 1;
    advance(hc);
}

void qvo_hc_note_peer(QvoHashConfirm* hc, uint32_t tick, uint32_t digest)
{
    if (!hc)
        return;
    hc->peer_tick[pos(tick)] = tick;
    hc->peer_digest[pos(tick)] = digest;
    hc->peer_present[pos(tick)] = 1;
    advance(hc);
}

uint32_t qvo_hc_resolved_through(const QvoHashConfirm* hc) { return hc && hc->agreed_valid ? hc->agreed_through : 0; }

bool qvo_hc_confirm_through(const QvoHashConfirm* hc, uint32_t tick)
{
    return hc && hc->agreed_valid && hc->agreed_through >= tick;
}

bool qvo_hc_local_digest(const QvoHashConfirm* hc, uint32_t tick, uint32_t* digest)
{
    if (!hc || !local_holds(hc, tick))
        return false;
    if (digest)
        *digest = hc->local_digest[pos(tick)];
    return true;
}

bool qvo_hc_peer_digest(const QvoHashConfirm* hc, uint32_t tick, uint32_t* digest)
{
    if (!hc || !peer_holds(hc, tick))
        return false;
    if (digest)
        *digest = hc->peer_digest[pos(tick)];
    return true;
}

int qvo_hc_peek_mismatch(const QvoHashConfirm* hc, uint32_t* tick, uint32_t* local, uint32_t* peer)
{
    if (!hc || (hc->agreed_valid && hc->agreed_through == kNoTick))
        return 0;
    const uint32_t candidate = hc->agreed_valid ? hc->agreed_through + 1 : 0;
    const uint32_t p = pos(candidate);
    if (!local_holds(hc, candidate) || !peer_holds(hc, candidate) || hc->local_digest[p] == hc->peer_digest[p])
        return 0;
    if (tick)
        *tick = candidate;
    if (local)
        *local = hc->local_digest[p];
    if (peer)
        *peer = hc->peer_digest[p];
    return 1;
}

int qvo_hc_heal_stale_gap(QvoHashConfirm* hc)
{
    if (!hc || !hc->agreed_valid || hc->agreed_through == kNoTick)
        return 0;
    // Only a tick both sides hold is left to the ordinary advance. A tick one side never received
    // (a lost frame commit) is stepped over as soon as a later tick agrees on both sides: waiting
    // for the window to overwrite it would hold the watermark back for a whole window, and an
    // episode would then load a snapshot older than the input history can replay.
    const uint32_t next = hc->agreed_through + 1;
    if (local_holds(hc, next) && peer_holds(hc, next))
        return 0;
    bool found = false;
    uint32_t highest = 0;
    for (uint32_t p = 0; p < kQvoHcWindow; ++p) {
        if (!hc->local_present[p] || !hc->peer_present[p] || hc->local_tick[p] != hc->peer_tick[p])
            continue;
        const uint32_t c = hc->local_tick[p];
        if (c <= hc->agreed_through)
            continue;
        if (hc->local_digest[p] != hc->peer_digest[p])
            return 0;
        if (!found || c > highest)
            highest = c;
        found = true;
    }
    if (!found)
        return 0;
    hc->agreed_through = highest;
    return 1;
}
