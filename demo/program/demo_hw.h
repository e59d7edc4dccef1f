/* The console's registers and command words the demo uses, named once for all its files. */
#ifndef CORVANE_DEMO_HW_H
#define CORVANE_DEMO_HW_H

#include <stdint.h>

/* The volatile cast makes every use a real bus access, in source order with the other volatile
   accesses. Polling loops such as wait_channel rely on it: without it the compiler could read a
   register once and spin on the stale value. */
#define IO32(address) (*(volatile uint32_t*)(address))
#define IO16(address) (*(volatile uint16_t*)(address))
#define IO8(address) (*(volatile uint8_t*)(address))

/* Interrupt controller. */
#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u
/* The same bit positions serve in I_STAT and in I_MASK. */
#define IRQ_VBLANK 0x001u
#define IRQ_CDROM 0x004u
#define IRQ_DMA 0x008u
#define IRQ_SIO0 0x080u

/* DMA controller: channel n's registers at DMA_BASE + 16 n. */
#define DMA_MADR(ch) (0x1F801080u + 16u * (ch))
/* The meaning follows the sync mode: a plain word count for DMA_OTC, block size low and block
   count high with CHCR_SYNC_BLOCKS, unused with CHCR_SYNC_LIST. */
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
/* Four bits per channel, the top one enabling it: channel 2 gives 0x800, channel 6 gives
   0x08000000. OR it into the old DMA_DPCR value to keep the other channels' settings. */
#define DPCR_ENABLE(ch) (0x8u << (4u * (ch)))
/* Set to start a transfer; the hardware clears it at the end, which is what waiting code polls. */
#define CHCR_BUSY 0x01000000u
#define CHCR_TRIGGER 0x10000000u
#define CHCR_FROM_RAM 0x00000001u
/* The address goes down, so a DMA_OTC transfer must be given the table's last slot, not its first. */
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
#define GP0_COPY_VRAM 0x80000000u
#define GP0_FLAT_RECT 0x60000000u
/* The masks keep a negative x from spilling into y. GP0_XY(320, 240) is 0x00F00140. */
#define GP0_XY(x, y) ((((uint32_t)(y) & 0xFFFFu) << 16) | ((uint32_t)(x) & 0xFFFFu))
#define GP0_AREA_XY(x, y) ((((uint32_t)(y) & 0x3FFu) << 10) | ((uint32_t)(x) & 0x3FFu))
/* One bit wider per axis than GP0_AREA_XY, because the offset is signed; y therefore starts at bit
   11. */
#define GP0_OFFSET_XY(x, y) ((((uint32_t)(y) & 0x7FFu) << 11) | ((uint32_t)(x) & 0x7FFu))
/* Components are not masked, so each must be 0 to 255; the top byte stays free for a command. */
#define RGB(r, g, b) (((uint32_t)(b) << 16) | ((uint32_t)(g) << 8) | (uint32_t)(r))

/* CD-ROM drive: four ports whose meaning depends on the index written to the first. */
#define CD_INDEX 0x1F801800u   /* write: index; read: status */
#define CD_PORT1 0x1F801801u   /* index 0 write: command; read: response */
#define CD_PORT2 0x1F801802u   /* index 0 write: parameter; index 1 write: interrupt enable */
#define CD_PORT3 0x1F801803u   /* index 0 write: request; index 1 read: flags, write: acknowledge */
#define CD_STATUS_PARAM_EMPTY 0x08u
#define CD_STATUS_RESPONSE_READY 0x20u
#define CD_STATUS_BUSY 0x80u
#define CD_REQUEST_DATA 0x80u
#define CD_IRQ_KIND_MASK 0x07u
#define CD_ACK_ALL 0x1Fu
#define CD_ACK_CLEAR_PARAMS 0x40u
#define CD_APPLY_VOLUME 0x20u
/* These kinds are values of a three-bit field, not flags: mask with CD_IRQ_KIND_MASK and compare
   for equality, since 3 is not 1 and 2 together. */
#define CD_INT_DATA_READY 1u
#define CD_INT_COMPLETE 2u
#define CD_INT_ACKNOWLEDGE 3u
#define CD_INT_DATA_END 4u
#define CD_INT_ERROR 5u
#define CD_CMD_GETSTAT 0x01u
#define CD_CMD_SETLOC 0x02u
#define CD_CMD_PLAY 0x03u
#define CD_CMD_READN 0x06u
#define CD_CMD_STOP 0x08u
#define CD_CMD_PAUSE 0x09u
#define CD_CMD_INIT 0x0Au
#define CD_CMD_DEMUTE 0x0Cu
#define CD_CMD_SETFILTER 0x0Du
#define CD_CMD_SETMODE 0x0Eu
#define CD_CMD_GETLOCL 0x10u
#define CD_CMD_GETLOCP 0x11u
#define CD_CMD_GETTN 0x13u
#define CD_CMD_GETTD 0x14u
#define CD_CMD_READS 0x1Bu
#define CD_MODE_CDDA 0x01u
#define CD_MODE_AUTO_PAUSE 0x02u
#define CD_MODE_REPORT 0x04u
#define CD_MODE_XA_FILTER 0x08u
#define CD_MODE_XA_ADPCM 0x40u
#define CD_MODE_DOUBLE_SPEED 0x80u
#define CD_SECTOR_BYTES 2048u

/* MDEC. */
#define MDEC0 0x1F801820u  /* write: command and parameters; read: output */
#define MDEC1 0x1F801824u  /* write: control; read: status */
#define MDEC_CTRL_RESET 0x80000000u
#define MDEC_CTRL_DMA_IN_OUT 0x60000000u
#define MDEC_CMD_QUANT_COLOUR 0x40000001u
#define MDEC_CMD_SCALE 0x60000000u
#define MDEC_DMA_BLOCK_WORDS 32u

/* SPU. */
#define SPU_VOICE_BASE 0x1F801C00u
/* SPU_VOICE(1, SPU_VOICE_PITCH) is 0x1F801C14; these are halfword registers. */
#define SPU_VOICE(v, reg) (SPU_VOICE_BASE + 16u * (v) + (reg))
#define SPU_VOICE_VOL_L 0x0u
#define SPU_VOICE_VOL_R 0x2u
#define SPU_VOICE_PITCH 0x4u
#define SPU_VOICE_START 0x6u
#define SPU_VOICE_ADSR_LO 0x8u
#define SPU_VOICE_ADSR_HI 0xAu
#define SPU_VOICE_REPEAT 0xEu
#define SPU_MAIN_VOL_L 0x1F801D80u
#define SPU_MAIN_VOL_R 0x1F801D82u
#define SPU_REVERB_VOL_L 0x1F801D84u
#define SPU_REVERB_VOL_R 0x1F801D86u
#define SPU_KEY_ON_LO 0x1F801D88u
#define SPU_KEY_ON_HI 0x1F801D8Au
#define SPU_KEY_OFF_LO 0x1F801D8Cu
#define SPU_KEY_OFF_HI 0x1F801D8Eu
#define SPU_TRANSFER_ADDR 0x1F801DA6u
#define SPU_CTRL 0x1F801DAAu
#define SPU_TRANSFER_CTRL 0x1F801DACu
#define SPU_STAT 0x1F801DAEu
#define SPU_CD_VOL_L 0x1F801DB0u
#define SPU_CD_VOL_R 0x1F801DB2u
#define SPU_CTRL_ENABLE 0x8000u
#define SPU_CTRL_UNMUTE 0x4000u
#define SPU_CTRL_CD_AUDIO 0x0001u
/* A two-bit field: clear it before setting a mode, or old bits mix into the new one. */
#define SPU_CTRL_MODE_MASK 0x0030u
#define SPU_CTRL_MODE_DMA_WRITE 0x0020u
#define SPU_STAT_MODE_MASK 0x003Fu
#define SPU_STAT_BUSY 0x0400u
#define SPU_TRANSFER_NORMAL 0x0004u
/* Sound RAM addresses are written divided by this: byte 0x1000 as 0x200. */
#define SPU_ADDRESS_UNIT 8u
#define SPU_DMA_BLOCK_WORDS 16u

/* SIO0: pads and memory cards. */
#define SIO_DATA 0x1F801040u
#define SIO_STAT 0x1F801044u
#define SIO_MODE 0x1F801048u
#define SIO_CTRL 0x1F80104Au
#define SIO_BAUD 0x1F80104Eu
#define SIO_STAT_TX_READY 0x0001u
#define SIO_STAT_RX_READY 0x0002u
#define SIO_STAT_TX_DONE 0x0004u
#define SIO_STAT_IRQ 0x0200u
#define SIO_CTRL_TX_ENABLE 0x0001u
#define SIO_CTRL_SELECT 0x0002u
#define SIO_CTRL_ACKNOWLEDGE 0x0010u
#define SIO_CTRL_RESET 0x0040u
/* Enables the interrupt on a device's acknowledge signal; SIO_CTRL_ACKNOWLEDGE is the bit that
   clears a pending one. */
#define SIO_CTRL_ACK_IRQ 0x1000u
#define SIO_CTRL_SLOT2 0x2000u
#define SIO_MODE_8N1_X64 0x000Du
/* 33.8688 MHz divided by 0x88 (136) is about 249 kHz. */
#define SIO_BAUD_250K 0x0088u

/* Linked-list packets: the header's low 24 bits link to the next, the top 8 count the words. */
#define LIST_ADDR_MASK 0x00FFFFFFu
/* Equal to the mask, so an end marker survives masking when demo_gpu_packet copies a slot's link
   into a new packet's header. */
#define LIST_END 0x00FFFFFFu

#endif
