/* The demo's drawing: two 320x240 buffers in VRAM (one shown while the other is drawn), and per
   buffer an ordering table with a packet pool, sent to the GPU as a linked list by DMA channel 2. */
#ifndef CORVANE_DEMO_GPU_H
#define CORVANE_DEMO_GPU_H

#include <stdint.h>

#define DEMO_SCREEN_W 320
#define DEMO_SCREEN_H 240
/* Ordering-table slots: higher slots are drawn first. The back slot holds the clear. */
#define DEMO_OT_SLOTS 256u
#define DEMO_OT_BACK (DEMO_OT_SLOTS - 1u)
#define DEMO_OT_FRONT 0u
/* The background picture, drawn over the clear and under everything else. */
#define DEMO_OT_BACKGROUND (DEMO_OT_BACK - 1u)

/* Display mode and the DMA channels the demo uses. */
void demo_gpu_init(void);
/* Starts a frame in the buffer not shown: clears its ordering table and its packet pool and links
   the drawing environment into the back slot, with a screen clear unless `clear` is 0 (a
   background covers the screen). */
void demo_gpu_begin_frame(int clear, uint32_t clear_rgb);
/* Links a packet of `words` command words into `slot` and answers where to write them; 0 when the
   pool is full (the packet is then dropped). */
uint32_t* demo_gpu_packet(uint32_t slot, uint32_t words);
/* A screen rectangle, [x0, x1) x [y0, y1); empty when x1 <= x0 or y1 <= y0. */
typedef struct {
    int32_t x0, y0, x1, y1;
} DemoRect;

/* Links a copy of the part `r` of a screen-sized VRAM area at (x, y) (the background picture) to
   the same place of the buffer being drawn, into the background slot. */
void demo_gpu_background(uint32_t x, uint32_t y, DemoRect r);
/* Waits for the previous frame's list, shows that frame and sends this one's. */
void demo_gpu_end_frame(void);
/* Copies a w x h rectangle of 16-bit pixels to VRAM through GP0, waiting for the GPU first. */
void demo_gpu_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* pixels);
/* The buffer being drawn (0 or 1) and its top line (0 or 240). */
uint32_t demo_gpu_buffer(void);
uint32_t demo_gpu_draw_y(void);

#endif
