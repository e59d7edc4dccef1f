/* What the demo loads from its disc at start, and where it puts it. */
#ifndef CORVANE_DEMO_LOAD_H
#define CORVANE_DEMO_LOAD_H

#include <stdint.h>

#include "demo_layout.h"

typedef struct {
    uint32_t texture_size;  /* texels per side, 0 when not loaded */
    uint32_t picture_shown;
    uint32_t sample_bytes;  /* in SPU RAM, 0 when not loaded */
} DemoLoaded;

/* Reads the texture, the picture and the sample from the disc and puts each in place. */
DemoLoaded demo_load_assets(void);

#endif
