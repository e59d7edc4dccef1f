/* The pads of ports 1 and 2, each read once per frame through SIO0. */
#ifndef CORVANE_DEMO_PAD_H
#define CORVANE_DEMO_PAD_H

#include <stdint.h>

/* Buttons, a set bit meaning pressed. */
#define PAD_SELECT 0x0001u
#define PAD_START 0x0008u
#define PAD_UP 0x0010u
#define PAD_RIGHT 0x0020u
#define PAD_DOWN 0x0040u
#define PAD_LEFT 0x0080u
#define PAD_TRIANGLE 0x1000u
#define PAD_CIRCLE 0x2000u
#define PAD_CROSS 0x4000u
#define PAD_SQUARE 0x8000u

/* The pressed buttons of the pad in `slot` (0 = port 1, 1 = port 2); 0 when no pad answers. */
uint32_t demo_pad_read(uint32_t slot);

#endif
