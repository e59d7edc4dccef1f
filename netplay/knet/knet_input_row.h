// The input row that the rollback coordinator seals and the input history stores: one seat's input of
// one tick, and the form the correction rules compare it in.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_input_contract.h"

struct QvoInputRow {
    uint32_t tick;
    uint16_t buttons;  // active low; 0xFFFF idle
    uint16_t stick;    // left x and y, each as its offset from the centre 0x80
    uint8_t predicted;
    uint8_t valid;
    uint8_t analog;
};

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
