/* The 3D object: a textured cube transformed, lit and depth-sorted by the GTE. */
#ifndef CORVANE_DEMO_CUBE_H
#define CORVANE_DEMO_CUBE_H

#include <stdint.h>

#include "demo_gpu.h"

/* The GTE's screen, projection and lighting set-up; the texture lies at VRAM (tex_x, tex_y). */
void demo_cube_init(uint32_t tex_x, uint32_t tex_y, uint32_t tex_size);
/* Links the cube's visible faces into the ordering table, rotated by the two angles (256 per turn);
   answers the screen rectangle they cover. */
DemoRect demo_cube_draw(uint32_t angle_x, uint32_t angle_y);

#endif
