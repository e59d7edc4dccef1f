/* The demo's save on the memory card of slot 1: a directory entry for block 1 and the block's title
   frame, icon and data, written sector by sector through SIO0 and read back to verify. */
#ifndef CORVANE_DEMO_CARD_H
#define CORVANE_DEMO_CARD_H

#include <stdint.h>

/* What the demo keeps in its save. */
typedef struct {
    uint32_t frame;
    uint32_t angle_x;
    uint32_t angle_y;
} DemoSave;

/* Writes the save (formatting an unformatted card first) and reads it back; answers
   DEMO_CARD_NONE, DEMO_CARD_WRITTEN (written, the read-back differs) or DEMO_CARD_VERIFIED. */
uint32_t demo_card_save(const DemoSave* save);

#endif
