// Input history: for every seat the input row of each of the last 128 ticks, confirmed rows from
// the local pad or a peer and rows predicted when a peer's input had not arrived in time.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_input_row.h"

inline constexpr int kQvoIhSeats = 8;
inline constexpr uint32_t kQvoIhWindow = 128;

struct QvoInputHistory {
    QvoInputRow rows[kQvoIhSeats][kQvoIhWindow];
    int32_t slots;
    uint32_t invented;
    uint32_t promoted;
};

void qvo_ih_reset(QvoInputHistory* h, int slots);
int qvo_ih_put(QvoInputHistory* h, int seat, const QvoInputRow* row);
int qvo_ih_get(const QvoInputHistory* h, int seat, uint32_t tick, QvoInputRow* out);
// Predicts the row of `tick` by holding the seat's last known row (at most 127 ticks back).
int qvo_ih_invent_hold_last(QvoInputHistory* h, int seat, uint32_t tick, QvoInputRow* out);
int qvo_ih_invent_idle(QvoInputHistory* h, int seat, uint32_t tick, QvoInputRow* out);
int qvo_ih_promote(QvoInputHistory* h, int seat, const QvoInputRow* row);
