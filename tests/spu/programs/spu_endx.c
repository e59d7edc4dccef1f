/* The SPU fixture: uploads a two-block sample through the transfer FIFO, keys voice 0 on and polls
   the end flags until the loop-end block has been decoded. The host renders the SPU on its sample
   events, which run while SPUCNT's interrupt enable is set. Results land in spu_results. */
#define SPU_REG(offset) (*(volatile unsigned short*)(0xBF801C00u + (offset)))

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
#define SPUCNT_MANUAL_WRITE 0x0010
#define SAMPLE_ADDR 0x1000
#define FLAG_LOOP_START 0x04
#define FLAG_LOOP_END 0x01
#define MAX_POLLS 200000

enum { RESULT_ENDX_AT_KEY_ON, RESULT_ENDX_AT_END, RESULT_REPEAT, RESULT_POLLS, RESULT_COUNT };

unsigned int spu_results[RESULT_COUNT];
unsigned int spu_main_result;

static void upload_block(unsigned char flags)
{
    SPU_REG(TRANSFER_FIFO) = (unsigned short)(flags << 8); /* filter 0, shift 0; then the flags */
    for (int i = 0; i < 7; ++i)
        SPU_REG(TRANSFER_FIFO) = 0x1111;
}

int main(void)
{
    SPU_REG(IRQ_ADDR) = 0xFFFF; /* far from the sample: no interrupt */
    SPU_REG(SPUCNT) = SPUCNT_ENABLE | SPUCNT_IRQ_ENABLE | SPUCNT_MANUAL_WRITE;
    SPU_REG(TRANSFER_ADDR) = SAMPLE_ADDR / 8;
    upload_block(FLAG_LOOP_START);
    upload_block(FLAG_LOOP_END);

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
