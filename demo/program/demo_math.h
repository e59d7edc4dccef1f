/* Fixed-point trigonometry: angles of 256 steps per turn, results in 4.12 (4,096 = 1.0). */
#ifndef CORVANE_DEMO_MATH_H
#define CORVANE_DEMO_MATH_H

#include <stdint.h>

#define DEMO_ANGLE_TURN 256u
#define DEMO_ONE 4096

int32_t demo_sin(uint32_t angle);
int32_t demo_cos(uint32_t angle);

#endif
