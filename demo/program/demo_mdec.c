/* The tables go to the decoder's command port by the CPU; the decode words go in by DMA channel 0
   while DMA channel 1 takes the 15-bit pixels out, 16x16 macroblocks column by column, top to
   bottom, which are then copied to VRAM one macroblock at a time. */
#include "demo_mdec.h"

#include "demo_gpu.h"
#include "demo_hw.h"

#define HEADER_WORDS 4u
#define TABLE_WORDS 32u   /* 128 bytes of quantisation or scale values */
#define MACROBLOCK 16u
#define MACROBLOCK_WORDS (MACROBLOCK * MACROBLOCK / 2u)
#define PICTURE_PIXELS_MAX (320u * 240u)
#define DMA_SINGLE_BLOCK_MAX 0xFFFFu
#define CHCR_MDEC_IN (CHCR_BUSY | CHCR_SYNC_BLOCKS | CHCR_FROM_RAM)
#define CHCR_MDEC_OUT (CHCR_BUSY | CHCR_SYNC_BLOCKS)

static uint32_t s_pixels[PICTURE_PIXELS_MAX / 2u];

static void send_table(uint32_t command, const uint32_t* words)
{
    IO32(MDEC0) = command;
    for (uint32_t i = 0; i < TABLE_WORDS; ++i)
        IO32(MDEC0) = words[i];
}

int demo_mdec_show(const uint32_t* file, uint32_t bytes, uint32_t x, uint32_t y)
{
    if (bytes < 4u * (HEADER_WORDS + 2u * TABLE_WORDS))
        return 0;
    const uint32_t width = file[0], height = file[1], words = file[2];
    if (width == 0 || height == 0 || width % MACROBLOCK || height % MACROBLOCK || width * height > PICTURE_PIXELS_MAX ||
        words == 0 || words > DMA_SINGLE_BLOCK_MAX || bytes < 4u * (HEADER_WORDS + 2u * TABLE_WORDS + words))
        return 0;
    const uint32_t* quant = file + HEADER_WORDS;
    const uint32_t* scale = quant + TABLE_WORDS;
    const uint32_t* decode = scale + TABLE_WORDS;

    IO32(MDEC1) = MDEC_CTRL_RESET;
    IO32(MDEC1) = MDEC_CTRL_DMA_IN_OUT;
    send_table(MDEC_CMD_QUANT_COLOUR, quant);
    send_table(MDEC_CMD_SCALE, scale);

    const uint32_t out_words = width * height / 2u;
    IO32(DMA_DPCR) = IO32(DMA_DPCR) | DPCR_ENABLE(DMA_MDEC_IN) | DPCR_ENABLE(DMA_MDEC_OUT);
    IO32(DMA_MADR(DMA_MDEC_OUT)) = (uint32_t)s_pixels;
    IO32(DMA_BCR(DMA_MDEC_OUT)) = ((out_words / MDEC_DMA_BLOCK_WORDS) << 16) | MDEC_DMA_BLOCK_WORDS;
    IO32(DMA_CHCR(DMA_MDEC_OUT)) = CHCR_MDEC_OUT;
    IO32(DMA_MADR(DMA_MDEC_IN)) = (uint32_t)decode;
    IO32(DMA_BCR(DMA_MDEC_IN)) = (1u << 16) | words;
    IO32(DMA_CHCR(DMA_MDEC_IN)) = CHCR_MDEC_IN;
    while ((IO32(DMA_CHCR(DMA_MDEC_IN)) | IO32(DMA_CHCR(DMA_MDEC_OUT))) & CHCR_BUSY) {
    }

    const uint16_t* block = (const uint16_t*)s_pixels;
    for (uint32_t col = 0; col < width / MACROBLOCK; ++col) {
        for (uint32_t row = 0; row < height / MACROBLOCK; ++row) {
            demo_gpu_upload(x + col * MACROBLOCK, y + row * MACROBLOCK, MACROBLOCK, MACROBLOCK, block);
            block += 2u * MACROBLOCK_WORDS;
        }
    }
    return 1;
}
