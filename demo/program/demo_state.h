/* The demo's progress words, read from RAM by its tests and the run script under these names. */
#ifndef CORVANE_DEMO_STATE_H
#define CORVANE_DEMO_STATE_H

#include <stdint.h>

/* demo_card_state */
#define DEMO_CARD_NONE 0u
#define DEMO_CARD_WRITTEN 1u
#define DEMO_CARD_VERIFIED 2u

extern volatile uint32_t demo_frame_counter;   /* frames drawn */
extern volatile uint32_t demo_vblank_counter;  /* vertical blanks taken */
extern volatile uint32_t demo_card_state;
extern volatile uint32_t demo_xa_sectors;      /* XA sectors of the stream the drive played */
extern volatile uint32_t demo_cdda_reports;    /* position reports of the CD-DA track */
extern volatile uint32_t demo_mdec_done;       /* 1 once the picture is decoded and in VRAM */
extern volatile uint32_t demo_pad_buttons;     /* port 1's buttons this frame, set bit = pressed */
extern volatile uint32_t demo_pad2_buttons;    /* port 2's */
extern volatile uint32_t demo_angle_x;         /* the cube's turn, 256 per revolution */
extern volatile uint32_t demo_angle_y;
extern volatile uint32_t demo_marker_x;        /* the second player's square, its top left on screen */
extern volatile uint32_t demo_marker_y;

#endif
