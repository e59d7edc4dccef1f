/* What the demo loads from its disc at start, and where it puts it. */
#ifndef CORVANE_DEMO_LOAD_H
#define CORVANE_DEMO_LOAD_H

#include <stdint.h>

/* VRAM places: the two frame buffers take x 0..319; the picture and the texture lie beside them. */
#define DEMO_PICTURE_X 320u
#define DEMO_PICTURE_Y 0u
#define DEMO_TEXTURE_X 640u
#define DEMO_TEXTURE_Y 0u

typedef struct {
    uint32_t texture_size;  /* texels per side, 0 when not loaded */
    uint32_t picture_shown;
    uint32_t sample_bytes;  /* in SPU RAM, 0 when not loaded */
} DemoLoaded;

/* Reads the texture, the picture and the sample from the disc and puts each in place. */
DemoLoaded demo_load_assets(void);

#endif
