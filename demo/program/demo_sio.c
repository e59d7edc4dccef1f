/* The port's interrupt stays masked at the interrupt controller: the driver polls the status bits
   and clears the request itself, at the port and in I_STAT. A device answers a byte about 1,100
   cycles after it went out, so the driver first waits most of that time in a register-only loop
   (cheap for the machine to run and recognised by its idle-loop skip) and polls only after it. */
#include "demo_sio.h"

#include "demo_hw.h"

#define RX_SPINS 2000u
#define ACK_SPINS 2000u
#define SELECT_SETTLE_TURNS 40u
#define BYTE_TIME_TURNS 420u   /* three cycles a turn: just past the answer and its ACK */

static uint16_t s_ctrl;

static void delay_turns(uint32_t turns)
{
    for (uint32_t n = turns; n != 0; --n)
        __asm__ volatile("");
}

void demo_sio_init(void)
{
    IO16(SIO_CTRL) = SIO_CTRL_RESET;
    IO16(SIO_MODE) = SIO_MODE_8N1_X64;
    IO16(SIO_BAUD) = SIO_BAUD_250K;
    IO16(SIO_CTRL) = 0;
    s_ctrl = 0;
}

void demo_sio_select(uint32_t slot)
{
    s_ctrl = SIO_CTRL_TX_ENABLE | SIO_CTRL_SELECT | SIO_CTRL_ACK_IRQ | (slot ? SIO_CTRL_SLOT2 : 0);
    IO16(SIO_CTRL) = s_ctrl;
    /* The device needs a moment after select before the first byte. */
    delay_turns(SELECT_SETTLE_TURNS);
}

void demo_sio_deselect(void)
{
    s_ctrl = 0;
    IO16(SIO_CTRL) = 0;
}

int demo_sio_exchange(uint8_t out, uint8_t* in, int want_ack)
{
    IO8(SIO_DATA) = out;
    delay_turns(BYTE_TIME_TURNS);
    uint32_t spin = 0;
    while (!(IO16(SIO_STAT) & SIO_STAT_RX_READY) && spin < RX_SPINS)
        ++spin;
    *in = IO8(SIO_DATA);
    if (!want_ack)
        return 0;
    for (spin = 0; spin < ACK_SPINS; ++spin) {
        if (IO16(SIO_STAT) & SIO_STAT_IRQ) {
            IO16(SIO_CTRL) = s_ctrl | SIO_CTRL_ACKNOWLEDGE;
            IO32(I_STAT) = ~IRQ_SIO0;
            return 1;
        }
    }
    return 0;
}
