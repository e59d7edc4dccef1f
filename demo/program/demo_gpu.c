/* Double-buffered drawing through ordering tables. The table of the frame being built is cleared by
   DMA channel 6, packets go into a pool beside it, and at the end of the frame the whole table is
   sent by DMA channel 2 while the CPU goes on to the next frame. */
#include "demo_gpu.h"

#include "demo_hw.h"

#define POOL_WORDS 16384u
#define BUFFERS 2u
#define CHCR_OTC_START (CHCR_BUSY | CHCR_TRIGGER | CHCR_STEP_BACK)
#define CHCR_LIST_START (CHCR_BUSY | CHCR_SYNC_LIST | CHCR_FROM_RAM)
/* Texture page 0 with dithering and drawing to the displayed area allowed. */
#define DRAW_MODE_DEFAULT (GP0_DRAW_MODE | 0x600u)
/* Display ranges of a 320x240 picture on an NTSC screen. */
#define H_RANGE_320 ((0x260u + 320u * 8u) << 12 | 0x260u)
#define V_RANGE_240 ((0x10u + 240u) << 10 | 0x10u)

typedef struct {
    uint32_t ot[DEMO_OT_SLOTS];
    uint32_t pool[POOL_WORDS];
    uint32_t used;
} FrameBuffer;

static FrameBuffer s_buffers[BUFFERS];
static uint32_t s_drawing;      /* index of the buffer being built */
static uint32_t s_list_pending; /* a list was sent and its frame is not shown yet */

static void wait_channel(uint32_t channel)
{
    while (IO32(DMA_CHCR(channel)) & CHCR_BUSY) {
    }
}

uint32_t demo_gpu_buffer(void) { return s_drawing; }
uint32_t demo_gpu_draw_y(void) { return s_drawing * DEMO_SCREEN_H; }

void demo_gpu_init(void)
{
    IO32(GP1) = GP1_RESET;
    IO32(GP1) = GP1_MODE_320X240;
    IO32(GP1) = GP1_H_RANGE | H_RANGE_320;
    IO32(GP1) = GP1_V_RANGE | V_RANGE_240;
    IO32(GP1) = GP1_DISPLAY_START;
    IO32(GP1) = GP1_DMA_TO_GPU;
    IO32(DMA_DPCR) = IO32(DMA_DPCR) | DPCR_ENABLE(DMA_GPU) | DPCR_ENABLE(DMA_OTC);
    s_drawing = 1;
}

uint32_t* demo_gpu_packet(uint32_t slot, uint32_t words)
{
    FrameBuffer* b = &s_buffers[s_drawing];
    if (slot >= DEMO_OT_SLOTS || b->used + words + 1 > POOL_WORDS)
        return 0;
    uint32_t* packet = b->pool + b->used;
    b->used += words + 1;
    packet[0] = (words << 24) | (b->ot[slot] & LIST_ADDR_MASK);
    b->ot[slot] = (b->ot[slot] & ~LIST_ADDR_MASK) | ((uint32_t)packet & LIST_ADDR_MASK);
    return packet + 1;
}

void demo_gpu_begin_frame(int clear, uint32_t clear_rgb)
{
    FrameBuffer* b = &s_buffers[s_drawing];
    wait_channel(DMA_OTC);
    IO32(DMA_MADR(DMA_OTC)) = (uint32_t)&b->ot[DEMO_OT_SLOTS - 1];
    IO32(DMA_BCR(DMA_OTC)) = DEMO_OT_SLOTS;
    IO32(DMA_CHCR(DMA_OTC)) = CHCR_OTC_START;
    wait_channel(DMA_OTC);
    b->used = 0;

    const uint32_t top = demo_gpu_draw_y();
    uint32_t* p = demo_gpu_packet(DEMO_OT_BACK, clear ? 7u : 4u);
    p[0] = DRAW_MODE_DEFAULT;
    p[1] = GP0_AREA_TOP_LEFT | GP0_AREA_XY(0, top);
    p[2] = GP0_AREA_BOTTOM_RIGHT | GP0_AREA_XY(DEMO_SCREEN_W - 1, top + DEMO_SCREEN_H - 1);
    p[3] = GP0_DRAW_OFFSET | GP0_OFFSET_XY(0, top);
    if (clear) {
        p[4] = GP0_FILL | (clear_rgb & 0xFFFFFFu);
        p[5] = GP0_XY(0, top);
        p[6] = GP0_XY(DEMO_SCREEN_W, DEMO_SCREEN_H);
    }
}

void demo_gpu_background(uint32_t x, uint32_t y, DemoRect r)
{
    if (r.x1 <= r.x0 || r.y1 <= r.y0)
        return;
    uint32_t* p = demo_gpu_packet(DEMO_OT_BACKGROUND, 4);
    if (p == 0)
        return;
    p[0] = GP0_COPY_VRAM;
    p[1] = GP0_XY(x + (uint32_t)r.x0, y + (uint32_t)r.y0);
    p[2] = GP0_XY((uint32_t)r.x0, demo_gpu_draw_y() + (uint32_t)r.y0);
    p[3] = GP0_XY((uint32_t)(r.x1 - r.x0), (uint32_t)(r.y1 - r.y0));
}

void demo_gpu_end_frame(void)
{
    wait_channel(DMA_GPU);
    if (s_list_pending)
        IO32(GP1) = GP1_DISPLAY_START | GP0_AREA_XY(0, (s_drawing ^ 1u) * DEMO_SCREEN_H);
    IO32(GP1) = GP1_DISPLAY_ON;
    FrameBuffer* b = &s_buffers[s_drawing];
    IO32(DMA_MADR(DMA_GPU)) = (uint32_t)&b->ot[DEMO_OT_SLOTS - 1];
    IO32(DMA_BCR(DMA_GPU)) = 0;
    IO32(DMA_CHCR(DMA_GPU)) = CHCR_LIST_START;
    s_list_pending = 1;
    s_drawing ^= 1u;
}

void demo_gpu_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* pixels)
{
    wait_channel(DMA_GPU);
    IO32(GP0) = GP0_COPY_TO_VRAM;
    IO32(GP0) = GP0_XY(x, y);
    IO32(GP0) = GP0_XY(w, h);
    const uint32_t words = (w * h + 1u) / 2u;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t lo = pixels[2u * i];
        const uint32_t hi = (2u * i + 1u < w * h) ? pixels[2u * i + 1u] : 0u;
        IO32(GP0) = lo | (hi << 16);
    }
}
