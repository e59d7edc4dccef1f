/* The poll: address 0x01, command 0x42 (the pad answers its id), then the two button bytes with
   0 meaning pressed. A pad that does not ACK the address is absent. */
#include "demo_pad.h"

#include "demo_sio.h"

#define PAD_ADDRESS 0x01u
#define PAD_CMD_POLL 0x42u
#define PAD_ID_DATA 0x5Au

uint32_t demo_pad_read(uint32_t slot)
{
    uint8_t id = 0, marker = 0, lo = 0xFF, hi = 0xFF, ignored;
    demo_sio_select(slot);
    const int present = demo_sio_exchange(PAD_ADDRESS, &ignored, 1) && demo_sio_exchange(PAD_CMD_POLL, &id, 1) &&
                        demo_sio_exchange(0, &marker, 1) && demo_sio_exchange(0, &lo, 1);
    if (present)
        demo_sio_exchange(0, &hi, 0);
    demo_sio_deselect();
    if (!present || marker != PAD_ID_DATA)
        return 0;
    return (uint32_t)(uint16_t)~(lo | (hi << 8));
}
