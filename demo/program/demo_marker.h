/* The second player's object: a square that the pad of port 2 moves about the screen. */
#ifndef CORVANE_DEMO_MARKER_H
#define CORVANE_DEMO_MARKER_H

#include <stdint.h>

#include "demo_gpu.h"

/* Moves the square by the d-pad of `buttons` (set bit = pressed), keeping it on the screen. */
void demo_marker_move(uint32_t buttons);
/* Links the square over the rest of the frame; answers the screen rectangle it covers. */
DemoRect demo_marker_draw(void);

#endif
