/* Facts of the demo that its tests share: where its assets lie in VRAM. C (guest and host). */
#ifndef CORVANE_DEMO_LAYOUT_H
#define CORVANE_DEMO_LAYOUT_H

/* The two frame buffers take x 0..319 (y 0..239 and 240..479); the picture and the texture lie
   beside them. */
#define DEMO_PICTURE_X 320u
#define DEMO_PICTURE_Y 0u
#define DEMO_TEXTURE_X 640u
#define DEMO_TEXTURE_Y 0u

#endif
