/* The drive's sound while the demo runs: the XA file streamed to the SPU's CD input, then track 2
   played as CD-DA with position reports, then the XA file again, and so on. Advanced once a frame. */
#ifndef CORVANE_DEMO_STREAM_H
#define CORVANE_DEMO_STREAM_H

#include <stdint.h>

/* Looks up the XA file; without it only the CD-DA track plays. */
void demo_stream_init(void);
void demo_stream_frame(void);

#endif
