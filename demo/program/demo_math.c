/*
 * Looks sines up in a quarter-wave table, mirroring and negating it for the other quarters; cosine
 * reuses the same lookup.
 */
#include "demo_math.h"

#define QUARTER (DEMO_ANGLE_TURN / 4u)

/* sin(i x 90 / 64 degrees) x 4096, rounded, for i = 0..64. */
static const int16_t s_quarter_sine[QUARTER + 1u] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
    1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
    3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
    3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096,
};

int32_t demo_sin(uint32_t angle)
{
    const uint32_t a = angle % DEMO_ANGLE_TURN;
    const uint32_t in_quarter = a % QUARTER;
    switch (a / QUARTER) {
    case 0: return s_quarter_sine[in_quarter];
    /* Falling quarters read the table backwards, so in_quarter 0 needs the 65th entry; angle 96
       gives s_quarter_sine[32] = 2896. */
    case 1: return s_quarter_sine[QUARTER - in_quarter];
    case 2: return -s_quarter_sine[in_quarter];
    default: return -s_quarter_sine[QUARTER - in_quarter];
    }
}

/* Unsigned wrap-around in the sum is harmless, as 256 divides 2^32. */
int32_t demo_cos(uint32_t angle) { return demo_sin(angle + QUARTER); }
