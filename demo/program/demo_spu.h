/* The SPU as the demo uses it: the main and CD input volumes, one sample uploaded by DMA channel 4,
   and a voice that plays it. */
#ifndef CORVANE_DEMO_SPU_H
#define CORVANE_DEMO_SPU_H

#include <stdint.h>

#define DEMO_SAMPLE_VOICE 1u  /* voice 1: its output is captured, so it can be watched */

/* Resets the SPU and turns it on with the CD input mixed in. */
void demo_spu_init(void);
/* Uploads a sample of SPU ADPCM blocks; answers the bytes uploaded, 0 when the sample does not fit. */
uint32_t demo_spu_upload_sample(const uint32_t* blocks, uint32_t bytes);
/* Keys the sample voice on at a pitch (4,096 = 44,100 Hz). */
void demo_spu_play(uint32_t pitch);

#endif
