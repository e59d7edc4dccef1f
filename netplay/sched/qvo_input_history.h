// Input history: for every seat the input row of each of the last 128 ticks, confirmed rows from
// the local pad or a peer and rows predicted when a peer's input had not arrived in time.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_input_contract.h"

inline constexpr int kQvoIhSeats = 8;
inline constexpr uint32_t kQvoIhWindow = 128;

struct QvoInputRow {
    uint32_t tick;
    uint16_t buttons;  // active low; 0xFFFF idle
    uint16_t stick;    // left x and y, each as its offset from the centre 0x80
    uint8_t predicted;
    uint8_t valid;
    uint8_t analog;
};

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

// The row as the correction rules compare it: cleared, then tick, buttons, the stick bytes (x in
// the low byte) and the predicted flag; a null row gives an all-zero frame.
inline void qvo_ih_frame_to_contract(const QvoInputRow* row, KNetInputContractFrame* out)
{
    if (!out)
        return;
    *out = KNetInputContractFrame{};
    if (!row)
        return;
    out->tick = row->tick;
    out->buttons = row->buttons;
    out->stick_x = int8_t(uint8_t(row->stick & 0xFF));
    out->stick_y = int8_t(uint8_t(row->stick >> 8));
    out->predicted = row->predicted ? 1 : 0;
}
