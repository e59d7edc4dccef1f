/* The console's registers and command words the demo uses, named once for all its files. */
#ifndef CORVANE_DEMO_HW_H
#define CORVANE_DEMO_HW_H

#include <stdint.h>

#define IO32(address) (*(volatile uint32_t*)(address))
#define IO16(address) (*(volatile uint16_t*)(address))
#define IO8(address) (*(volatile uint8_t*)(address))

/* Interrupt controller. */
#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u
#define IRQ_VBLANK 0x001u
#define IRQ_CDROM 0x004u
#define IRQ_DMA 0x008u
#define IRQ_SIO0 0x080u

/* DMA controller: channel n's registers at DMA_BASE + 16 n. */
#define DMA_MADR(ch) (0x1F801080u + 16u * (ch))
#define DMA_BCR(ch) (0x1F801084u + 16u * (ch))
#define DMA_CHCR(ch) (0x1F801088u + 16u * (ch))
#define DMA_DPCR 0x1F8010F0u
#define DMA_DICR 0x1F8010F4u
#define DMA_MDEC_IN 0u
#define DMA_MDEC_OUT 1u
#define DMA_GPU 2u
#define DMA_CDROM 3u
#define DMA_SPU 4u
#define DMA_OTC 6u
#define DPCR_ENABLE(ch) (0x8u << (4u * (ch)))
#define CHCR_BUSY 0x01000000u
#define CHCR_TRIGGER 0x10000000u
#define CHCR_FROM_RAM 0x00000001u
#define CHCR_STEP_BACK 0x00000002u
#define CHCR_SYNC_BLOCKS 0x00000200u
#define CHCR_SYNC_LIST 0x00000400u

/* GPU. */
#define GP0 0x1F801810u
#define GP1 0x1F801814u
#define GPUSTAT GP1
#define GPUSTAT_READY_FOR_DMA_BLOCK 0x10000000u
#define GP1_RESET 0x00000000u
#define GP1_DISPLAY_ON 0x03000000u
#define GP1_DMA_TO_GPU 0x04000002u
#define GP1_DISPLAY_START 0x05000000u
#define GP1_H_RANGE 0x06000000u
#define GP1_V_RANGE 0x07000000u
#define GP1_MODE_320X240 0x08000001u
#define GP0_DRAW_MODE 0xE1000000u
#define GP0_AREA_TOP_LEFT 0xE3000000u
#define GP0_AREA_BOTTOM_RIGHT 0xE4000000u
#define GP0_DRAW_OFFSET 0xE5000000u
#define GP0_FILL 0x02000000u
#define GP0_COPY_TO_VRAM 0xA0000000u
#define GP0_FLAT_RECT 0x60000000u
#define GP0_XY(x, y) ((((uint32_t)(y) & 0xFFFFu) << 16) | ((uint32_t)(x) & 0xFFFFu))
#define GP0_AREA_XY(x, y) ((((uint32_t)(y) & 0x3FFu) << 10) | ((uint32_t)(x) & 0x3FFu))
#define GP0_OFFSET_XY(x, y) ((((uint32_t)(y) & 0x7FFu) << 11) | ((uint32_t)(x) & 0x7FFu))
#define RGB(r, g, b) (((uint32_t)(b) << 16) | ((uint32_t)(g) << 8) | (uint32_t)(r))

/* Linked-list packets: the header's low 24 bits link to the next, the top 8 count the words. */
#define LIST_ADDR_MASK 0x00FFFFFFu
#define LIST_END 0x00FFFFFFu

#endif
