// Frame-digest confirmation: pairs the local digest of each tick with the peer's and keeps the
// agreed-through watermark, the highest tick up to which every tick was seen on both sides with
// equal digests. The first tick after it whose digests differ is where a divergence begins.
#pragma once

#include <cstdint>

inline constexpr uint32_t kQvoHcWindow = 128;

struct QvoHashConfirm {
    uint32_t local_tick[kQvoHcWindow];
    uint32_t local_digest[kQvoHcWindow];
    uint8_t local_present[kQvoHcWindow];
    uint32_t peer_tick[kQvoHcWindow];
    uint32_t peer_digest[kQvoHcWindow];
    uint8_t peer_present[kQvoHcWindow];
    uint32_t agreed_through;
    uint8_t agreed_valid;
};

void qvo_hc_reset(QvoHashConfirm* hc);
// Every tick up to `tick` counts as agreed; agreement continues from tick + 1.
void qvo_hc_prime_after(QvoHashConfirm* hc, uint32_t tick);
void qvo_hc_note_local(QvoHashConfirm* hc, uint32_t tick, uint32_t digest);
void qvo_hc_note_peer(QvoHashConfirm* hc, uint32_t tick, uint32_t digest);
// The watermark, 0 while it has no value.
uint32_t qvo_hc_resolved_through(const QvoHashConfirm* hc);
bool qvo_hc_confirm_through(const QvoHashConfirm* hc, uint32_t tick);
bool qvo_hc_local_digest(const QvoHashConfirm* hc, uint32_t tick, uint32_t* digest);
bool qvo_hc_peer_digest(const QvoHashConfirm* hc, uint32_t tick, uint32_t* digest);
// 1 when both sides hold the tick after the watermark with different digests; changes nothing.
int qvo_hc_peek_mismatch(const QvoHashConfirm* hc, uint32_t* tick, uint32_t* local, uint32_t* peer);
// Moves the watermark over a gap the windows no longer cover; 1 when it moved.
int qvo_hc_heal_stale_gap(QvoHashConfirm* hc);
