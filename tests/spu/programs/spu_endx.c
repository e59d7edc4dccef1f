/* The SPU fixture: uploads a two-block sample from RAM through DMA channel 4, keys voice 0 on and
   polls the end flags until the loop-end block has been decoded. The host renders the SPU on its sample
   events, which run while SPUCNT's interrupt enable is set. Results land in spu_results. */
#define SPU_REG(offset) (*(volatile unsigned short*)(0xBF801C00u + (offset)))
#define DMA_REG(offset) (*(volatile unsigned int*)(0xBF801080u + (offset)))

#define VOICE0_VOL_L 0x000
#define VOICE0_VOL_R 0x002
#define VOICE0_PITCH 0x004
#define VOICE0_START 0x006
#define VOICE0_ADSR_LO 0x008
#define VOICE0_ADSR_HI 0x00A
#define VOICE0_REPEAT 0x00E
#define KEY_ON_LO 0x188
#define ENDX_LO 0x19C
#define IRQ_ADDR 0x1A4
#define TRANSFER_ADDR 0x1A6
#define TRANSFER_FIFO 0x1A8
#define SPUCNT 0x1AA

#define SPUCNT_ENABLE 0x8000
#define SPUCNT_IRQ_ENABLE 0x0040
#define SPUCNT_DMA_WRITE 0x0020

#define DMA4_MADR 0x40
#define DMA4_BCR 0x44
#define DMA4_CHCR 0x48
#define DPCR 0x70
#define DPCR_ENABLE_SPU 0x00080000u
#define CHCR_FROM_RAM_BLOCKS_START 0x01000201u
#define CHCR_BUSY 0x01000000u
#define SAMPLE_ADDR 0x1000
#define FLAG_LOOP_START 0x04
#define FLAG_LOOP_END 0x01
#define MAX_POLLS 200000
#define BLOCK_BYTES 16
#define SAMPLE_WORDS (2 * BLOCK_BYTES / 4)

enum { RESULT_ENDX_AT_KEY_ON, RESULT_ENDX_AT_END, RESULT_REPEAT, RESULT_POLLS, RESULT_DMA_POLLS, RESULT_COUNT };

unsigned int spu_results[RESULT_COUNT];

/* Two ADPCM blocks (filter 0, shift 0, constant nibbles): one that marks the loop start, one that
   ends the loop. */
static unsigned char sample[2 * BLOCK_BYTES] __attribute__((aligned(4)));

static void make_block(unsigned char* block, unsigned char flags)
{
    block[0] = 0;
    block[1] = flags;
    for (int i = 2; i < BLOCK_BYTES; ++i)
        block[i] = 0x11;
}

/* One block of SAMPLE_WORDS words from RAM to the transfer address; waits for the channel to finish. */
static unsigned int upload_by_dma(void)
{
    DMA_REG(DPCR) |= DPCR_ENABLE_SPU;
    DMA_REG(DMA4_MADR) = (unsigned int)sample;
    DMA_REG(DMA4_BCR) = (1u << 16) | SAMPLE_WORDS;
    DMA_REG(DMA4_CHCR) = CHCR_FROM_RAM_BLOCKS_START;
    unsigned int polls = 0;
    while ((DMA_REG(DMA4_CHCR) & CHCR_BUSY) != 0 && polls < MAX_POLLS)
        ++polls;
    return polls;
}

int main(void)
{
    SPU_REG(IRQ_ADDR) = 0xFFFF; /* far from the sample: no interrupt */
    make_block(sample, FLAG_LOOP_START);
    make_block(sample + BLOCK_BYTES, FLAG_LOOP_END);
    SPU_REG(SPUCNT) = SPUCNT_ENABLE | SPUCNT_IRQ_ENABLE | SPUCNT_DMA_WRITE;
    SPU_REG(TRANSFER_ADDR) = SAMPLE_ADDR / 8;
    spu_results[RESULT_DMA_POLLS] = upload_by_dma();

    SPU_REG(VOICE0_VOL_L) = 0x3FFF;
    SPU_REG(VOICE0_VOL_R) = 0x3FFF;
    SPU_REG(VOICE0_PITCH) = 0x1000;
    SPU_REG(VOICE0_START) = SAMPLE_ADDR / 8;
    SPU_REG(VOICE0_ADSR_LO) = 0x00FF;
    SPU_REG(VOICE0_ADSR_HI) = 0x0000;
    SPU_REG(KEY_ON_LO) = 1;
    spu_results[RESULT_ENDX_AT_KEY_ON] = SPU_REG(ENDX_LO);

    unsigned int polls = 0;
    while ((SPU_REG(ENDX_LO) & 1) == 0 && polls < MAX_POLLS)
        ++polls;
    spu_results[RESULT_ENDX_AT_END] = SPU_REG(ENDX_LO);
    spu_results[RESULT_REPEAT] = SPU_REG(VOICE0_REPEAT);
    spu_results[RESULT_POLLS] = polls;
    return (spu_results[RESULT_ENDX_AT_END] & 1) != 0;
}
