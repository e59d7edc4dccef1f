/* SIO0 as a game's own controller and memory-card library drives it: one device selected at a time,
   one byte out and one in per exchange, the device's ACK pulse (seen as the port's interrupt bit)
   telling that it wants another byte. */
#ifndef CORVANE_DEMO_SIO_H
#define CORVANE_DEMO_SIO_H

#include <stdint.h>

/* The port's mode and rate, and the port reset. */
void demo_sio_init(void);
/* Selects the device of slot 0 or 1. */
void demo_sio_select(uint32_t slot);
void demo_sio_deselect(void);
/* Sends a byte and answers the device's byte in *in; returns 1 when the device then pulled ACK
   (expects more), 0 when it did not within the wait. `want_ack` 0 skips the wait (last byte). */
int demo_sio_exchange(uint8_t out, uint8_t* in, int want_ack);

#endif
