/* Facts of the end-to-end fixture program that its test shares: where the copied function goes, the
   sizes of its lists, the I/O registers and the GPU words it sends. C (guest and host) only. */
#ifndef CORVANE_E2E_LAYOUT_H
#define CORVANE_E2E_LAYOUT_H

/* Outside the game text, so the copied code is never translated code. */
#define FX_RAM_FUNC_ADDRESS 0x80100000u
#define FX_LIST_WORDS 192u
#define FX_WORKER_STACK_WORDS 256u

#define FX_I_STAT 0x1F801070u
#define FX_I_MASK 0x1F801074u
#define FX_IRQ_VBLANK 1u
#define FX_GP0 0x1F801810u
#define FX_GP1 0x1F801814u

#define FX_GP1_RESET 0x00000000u
#define FX_GP1_DISPLAY_ON 0x03000000u
#define FX_GP1_MODE_320X240 0x08000001u
#define FX_GP1_DISPLAY_START_0 0x05000000u

/* Texture page at VRAM x 640 (page 10), 15-bit direct texels, drawing to the displayed area. */
#define FX_GP0_DRAW_MODE 0xE100050Au
#define FX_GP0_AREA_TOP_LEFT 0xE3000000u
#define FX_GP0_AREA_BOTTOM_RIGHT 0xE403BD3Fu   /* (319, 239) */
#define FX_GP0_OFFSET_0 0xE5000000u
#define FX_GP0_FILL_CLEAR 0x02202020u
#define FX_GP0_WH_320X240 0x00F00140u
#define FX_GP0_COPY_TO_VRAM 0xA0000000u
#define FX_TEXTURE_VRAM_YX 0x00000280u          /* (640, 0) */
#define FX_TEXTURE_SIZE 16u
#define FX_CHECKER_BIT 4u
#define FX_TEXEL_A 0x7C1Fu
#define FX_TEXEL_B 0x03E0u
#define FX_GP0_GOURAUD_TRIANGLE 0x30000000u
#define FX_GP0_TEXTURED_SPRITE 0x64000000u
#define FX_RED 0x000000FFu
#define FX_GREEN 0x0000FF00u
#define FX_BLUE 0x00FF0000u
#define FX_NEUTRAL_MODULATION 0x00808080u
#define FX_XY(x, y) (((uint32_t)(y) << 16) | (uint32_t)(x))

#endif
