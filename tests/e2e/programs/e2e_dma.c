/* The DMA fixture program. It sets up the display through GP1, clears an ordering table with DMA
   channel 6, links three packets into its slots (a screen fill, a flat triangle and a gouraud quad),
   sends the table to the GPU as a linked list through DMA channel 2 with its DICR interrupt enabled,
   and polls CHCR until the transfer completes. It records the I_STAT DMA bit it then sees and, as it
   waits for the next frames, the number of frames drawn. */
#include <stdint.h>

#include "e2e_dma_layout.h"

#define IO(address) (*(volatile uint32_t*)(address))

uint32_t fxd_ot[FXD_OT_ENTRIES];
uint32_t fxd_packets[FXD_PACKET_WORDS];
volatile uint32_t fxd_done;
volatile uint32_t fxd_irq_seen;
volatile uint32_t fxd_polls;

static uint32_t* s_next_packet = fxd_packets;

/* Links a packet of n words into a slot: the packet takes the slot's link, the slot points at it. */
static uint32_t* add_packet(uint32_t slot, uint32_t n)
{
    uint32_t* packet = s_next_packet;
    s_next_packet += n + 1;
    packet[0] = (n << 24) | (fxd_ot[slot] & FXD_ADDR_MASK);
    fxd_ot[slot] = (fxd_ot[slot] & ~FXD_ADDR_MASK) | ((uint32_t)packet & FXD_ADDR_MASK);
    return packet + 1;
}

static void wait_idle(uint32_t chcr)
{
    while (IO(chcr) & FXD_CHCR_BUSY)
        fxd_polls = fxd_polls + 1;
}

int main(void)
{
    IO(FXD_GP1) = FXD_GP1_RESET;
    IO(FXD_GP1) = FXD_GP1_DISPLAY_ON;
    IO(FXD_GP1) = FXD_GP1_MODE_320X240;
    IO(FXD_GP1) = FXD_GP1_DISPLAY_START_0;

    IO(FXD_DMA_DPCR) = FXD_DPCR_GPU_OTC;
    IO(FXD_DMA_OTC_MADR) = (uint32_t)&fxd_ot[FXD_OT_ENTRIES - 1];
    IO(FXD_DMA_OTC_BCR) = FXD_OT_ENTRIES;
    IO(FXD_DMA_OTC_CHCR) = FXD_CHCR_OTC_START;
    wait_idle(FXD_DMA_OTC_CHCR);

    uint32_t* p = add_packet(FXD_SLOT_CLEAR, 7);
    p[0] = FXD_GP0_DRAW_MODE;
    p[1] = FXD_GP0_AREA_TOP_LEFT;
    p[2] = FXD_GP0_AREA_BOTTOM_RIGHT;
    p[3] = FXD_GP0_OFFSET_0;
    p[4] = FXD_GP0_FILL;
    p[5] = 0;
    p[6] = FXD_GP0_WH_320X240;
    p = add_packet(FXD_SLOT_TRIANGLE, 4);
    p[0] = FXD_GP0_FLAT_TRIANGLE;
    p[1] = FXD_XY(30, 20);
    p[2] = FXD_XY(200, 60);
    p[3] = FXD_XY(80, 210);
    p = add_packet(FXD_SLOT_QUAD, 8);
    p[0] = FXD_GP0_GOURAUD_QUAD;
    p[1] = FXD_XY(180, 120);
    p[2] = FXD_GREEN;
    p[3] = FXD_XY(300, 110);
    p[4] = FXD_BLUE;
    p[5] = FXD_XY(170, 230);
    p[6] = FXD_WHITE;
    p[7] = FXD_XY(310, 220);

    IO(FXD_I_STAT) = ~FXD_IRQ_DMA;
    IO(FXD_DMA_DICR) = FXD_DICR_GPU_IRQ;
    IO(FXD_DMA_GPU_MADR) = (uint32_t)&fxd_ot[FXD_OT_ENTRIES - 1];
    IO(FXD_DMA_GPU_BCR) = 0;
    IO(FXD_DMA_GPU_CHCR) = FXD_CHCR_LIST_START;
    wait_idle(FXD_DMA_GPU_CHCR);
    fxd_irq_seen = IO(FXD_I_STAT) & FXD_IRQ_DMA;
    fxd_done = 1;
    for (;;)
        fxd_polls = fxd_polls + 1;
}
