// One pad sample as netplay exchanges it.
#pragma once

#include <cstdint>

// 8 bytes in this order on the wire.
struct PsxNetPad {
    uint16_t buttons;   // active low: 0xFFFF nothing pressed
    uint8_t sticks[4];  // left x, left y, right x, right y; 0x80 centre
    uint8_t analog;
    uint8_t present;  // the sample is valid
};
