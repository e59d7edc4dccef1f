/* Decodes the picture file (see the asset generator: header, quantisation tables, scale matrix,
   decode words) with the MDEC and puts it into VRAM. */
#ifndef CORVANE_DEMO_MDEC_H
#define CORVANE_DEMO_MDEC_H

#include <stdint.h>

/* 1 once the picture is in VRAM at (x, y); 0 when the file is malformed or too large. */
int demo_mdec_show(const uint32_t* file, uint32_t bytes, uint32_t x, uint32_t y);

#endif
