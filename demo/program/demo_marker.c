/* The square starts in the lower left, away from the cube, and stays where the pad left it. Its
   place is kept in RAM (demo_state.h), so a move shows in the picture and in the machine's state. */
#include "demo_marker.h"

#include "demo_hw.h"
#include "demo_overlay.h"
#include "demo_pad.h"
#include "demo_state.h"

#define MARKER_SIZE 12
#define MARKER_STEP 2u
#define MARKER_START_X 24u
#define MARKER_START_Y 192u
#define MARKER_MAX_X ((uint32_t)(DEMO_SCREEN_W - MARKER_SIZE))
#define MARKER_MAX_Y ((uint32_t)(DEMO_SCREEN_H - MARKER_SIZE))
#define MARKER_RGB RGB(240, 80, 200)

volatile uint32_t demo_marker_x = MARKER_START_X;
volatile uint32_t demo_marker_y = MARKER_START_Y;

/* One step towards 0 or towards `max`, stopping at the edge. */
static uint32_t step(uint32_t at, int towards_zero, uint32_t max)
{
    if (towards_zero)
        return at > MARKER_STEP ? at - MARKER_STEP : 0u;
    return at + MARKER_STEP < max ? at + MARKER_STEP : max;
}

void demo_marker_move(uint32_t buttons)
{
    if (buttons & PAD_LEFT)
        demo_marker_x = step(demo_marker_x, 1, MARKER_MAX_X);
    if (buttons & PAD_RIGHT)
        demo_marker_x = step(demo_marker_x, 0, MARKER_MAX_X);
    if (buttons & PAD_UP)
        demo_marker_y = step(demo_marker_y, 1, MARKER_MAX_Y);
    if (buttons & PAD_DOWN)
        demo_marker_y = step(demo_marker_y, 0, MARKER_MAX_Y);
}

DemoRect demo_marker_draw(void)
{
    const int32_t x = (int32_t)demo_marker_x, y = (int32_t)demo_marker_y;
    demo_overlay_rect(x, y, MARKER_SIZE, MARKER_SIZE, MARKER_RGB);
    const DemoRect covered = {x, y, x + MARKER_SIZE, y + MARKER_SIZE};
    return covered;
}
