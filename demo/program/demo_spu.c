/* The sample lies in SPU RAM after the capture buffers. A transfer sets the start address, switches
   the SPU to DMA write and waits until its status shows the mode, then sends the words in blocks of
   16; the SPU goes back to the stopped mode afterwards. */
#include "demo_spu.h"

#include "demo_hw.h"

#define SAMPLE_ADDRESS 0x1000u        /* bytes into SPU RAM */
#define SAMPLE_BYTES_MAX 0x10000u
#define BLOCK_BYTES (SPU_DMA_BLOCK_WORDS * 4u)
#define MAIN_VOLUME 0x3FFFu
#define CD_VOLUME 0x7FFFu
#define VOICE_VOLUME 0x3000u
/* Fastest attack, no decay, full sustain; the sustain rises at once and the release is fast. */
#define ADSR_LO 0x000Fu
#define ADSR_HI 0x0000u
#define CHCR_SPU_WRITE (CHCR_BUSY | CHCR_SYNC_BLOCKS | CHCR_FROM_RAM)
#define WAIT_SPINS 100000u

static void set_mode(uint16_t ctrl)
{
    IO16(SPU_CTRL) = ctrl;
    for (uint32_t spin = 0; spin < WAIT_SPINS && (IO16(SPU_STAT) & SPU_STAT_MODE_MASK) != (ctrl & SPU_STAT_MODE_MASK);
         ++spin) {
    }
}

static uint16_t running_ctrl(void) { return SPU_CTRL_ENABLE | SPU_CTRL_UNMUTE | SPU_CTRL_CD_AUDIO; }

void demo_spu_init(void)
{
    set_mode(0);
    IO16(SPU_MAIN_VOL_L) = MAIN_VOLUME;
    IO16(SPU_MAIN_VOL_R) = MAIN_VOLUME;
    IO16(SPU_REVERB_VOL_L) = 0;
    IO16(SPU_REVERB_VOL_R) = 0;
    IO16(SPU_CD_VOL_L) = CD_VOLUME;
    IO16(SPU_CD_VOL_R) = CD_VOLUME;
    IO16(SPU_KEY_OFF_LO) = 0xFFFFu;
    IO16(SPU_KEY_OFF_HI) = 0x00FFu;
    IO16(SPU_TRANSFER_CTRL) = SPU_TRANSFER_NORMAL;
    set_mode(running_ctrl());
}

uint32_t demo_spu_upload_sample(const uint32_t* blocks, uint32_t bytes)
{
    const uint32_t rounded = (bytes + BLOCK_BYTES - 1u) / BLOCK_BYTES * BLOCK_BYTES;
    if (bytes == 0 || rounded > SAMPLE_BYTES_MAX)
        return 0;
    IO16(SPU_TRANSFER_ADDR) = SAMPLE_ADDRESS / SPU_ADDRESS_UNIT;
    set_mode(running_ctrl() | SPU_CTRL_MODE_DMA_WRITE);
    IO32(DMA_DPCR) = IO32(DMA_DPCR) | DPCR_ENABLE(DMA_SPU);
    IO32(DMA_MADR(DMA_SPU)) = (uint32_t)blocks;
    IO32(DMA_BCR(DMA_SPU)) = ((rounded / BLOCK_BYTES) << 16) | SPU_DMA_BLOCK_WORDS;
    IO32(DMA_CHCR(DMA_SPU)) = CHCR_SPU_WRITE;
    while (IO32(DMA_CHCR(DMA_SPU)) & CHCR_BUSY) {
    }
    set_mode(running_ctrl());
    return rounded;
}

void demo_spu_play(uint32_t pitch)
{
    const uint32_t v = DEMO_SAMPLE_VOICE;
    IO16(SPU_VOICE(v, SPU_VOICE_VOL_L)) = VOICE_VOLUME;
    IO16(SPU_VOICE(v, SPU_VOICE_VOL_R)) = VOICE_VOLUME;
    IO16(SPU_VOICE(v, SPU_VOICE_PITCH)) = (uint16_t)pitch;
    IO16(SPU_VOICE(v, SPU_VOICE_START)) = SAMPLE_ADDRESS / SPU_ADDRESS_UNIT;
    IO16(SPU_VOICE(v, SPU_VOICE_ADSR_LO)) = ADSR_LO;
    IO16(SPU_VOICE(v, SPU_VOICE_ADSR_HI)) = ADSR_HI;
    IO16(SPU_KEY_ON_LO) = (uint16_t)(1u << v);
}
