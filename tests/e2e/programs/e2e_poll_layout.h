/* Facts of the poll-loop fixture program that its test shares: the registers it uses and the marks
   it keeps per frame. C (guest and host) only. */
#ifndef CORVANE_E2E_POLL_LAYOUT_H
#define CORVANE_E2E_POLL_LAYOUT_H

#define FXP_I_STAT 0x1F801070u
#define FXP_I_MASK 0x1F801074u
#define FXP_IRQ_VBLANK 1u
/* Root counter 2 on the system clock, counting freely. */
#define FXP_T2_COUNT 0x1F801120u
#define FXP_T2_MODE 0x1F801124u
#define FXP_T2_SYSCLOCK_FREE 0u

/* Per frame: the counter after the settled wait, the turns of the counting wait and the counter
   after it, the byte wait's result and the counter after it. */
#define FXP_MARKS_PER_FRAME 5u
#define FXP_FRAMES 6u

#endif
