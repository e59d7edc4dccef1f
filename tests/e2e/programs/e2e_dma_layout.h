/* Facts of the DMA fixture program that its test shares: the ordering table, the DMA registers it
   writes and the packets it links. C (guest and host) only. */
#ifndef CORVANE_E2E_DMA_LAYOUT_H
#define CORVANE_E2E_DMA_LAYOUT_H

#define FXD_OT_ENTRIES 8u
#define FXD_PACKET_WORDS 64u

#define FXD_I_STAT 0x1F801070u
#define FXD_IRQ_DMA 8u
#define FXD_GP1 0x1F801814u
#define FXD_DMA_GPU_MADR 0x1F8010A0u
#define FXD_DMA_GPU_BCR 0x1F8010A4u
#define FXD_DMA_GPU_CHCR 0x1F8010A8u
#define FXD_DMA_OTC_MADR 0x1F8010E0u
#define FXD_DMA_OTC_BCR 0x1F8010E4u
#define FXD_DMA_OTC_CHCR 0x1F8010E8u
#define FXD_DMA_DPCR 0x1F8010F0u
#define FXD_DMA_DICR 0x1F8010F4u

#define FXD_DPCR_GPU_OTC 0x08000800u          /* channels 2 and 6 enabled */
#define FXD_DICR_GPU_IRQ 0x00840000u           /* master enable, channel 2 */
#define FXD_CHCR_BUSY 0x01000000u
#define FXD_CHCR_OTC_START 0x11000002u         /* start, trigger, step back */
#define FXD_CHCR_LIST_START 0x01000401u        /* start, linked list, from RAM */
#define FXD_LIST_END 0x00FFFFFFu
#define FXD_ADDR_MASK 0x00FFFFFFu

#define FXD_GP1_RESET 0x00000000u
#define FXD_GP1_DISPLAY_ON 0x03000000u
#define FXD_GP1_MODE_320X240 0x08000001u
#define FXD_GP1_DISPLAY_START_0 0x05000000u

/* The slots of the three packets (slot 7 is sent first, slot 0 last). */
#define FXD_SLOT_CLEAR 7u
#define FXD_SLOT_TRIANGLE 4u
#define FXD_SLOT_QUAD 1u

#define FXD_GP0_DRAW_MODE 0xE1000400u
#define FXD_GP0_AREA_TOP_LEFT 0xE3000000u
#define FXD_GP0_AREA_BOTTOM_RIGHT 0xE403BD3Fu
#define FXD_GP0_OFFSET_0 0xE5000000u
#define FXD_GP0_FILL 0x02203040u
#define FXD_GP0_WH_320X240 0x00F00140u
#define FXD_GP0_FLAT_TRIANGLE 0x2000C0FFu
#define FXD_GP0_GOURAUD_QUAD 0x38FF0000u
#define FXD_GREEN 0x0000FF00u
#define FXD_BLUE 0x00FF0000u
#define FXD_WHITE 0x00FFFFFFu
#define FXD_XY(x, y) (((uint32_t)(y) << 16) | (uint32_t)(x))

#endif
