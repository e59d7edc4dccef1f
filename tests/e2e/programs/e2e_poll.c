/* The poll-loop fixture program. A vblank handler in the BIOS's interrupt chain counts vblanks, and
   root counter 2 counts the system clock. Each frame the program waits for the next vblank in three
   loops of its own (e2e_poll_loops.S): one that settles, one that counts its turns, one that reads a
   byte; after each wait it keeps the counter's value (and what the loop gave), so RAM shows the cycle
   at which every wait ended. */
#include <stdint.h>

#include "bios_abi.h"
#include "e2e_poll_layout.h"

#define IO(address) (*(volatile uint32_t*)(address))

uint32_t bios_enq_int_rp(uint32_t priority, void* record);
void bios_exit_critical(void);
uint32_t poll_until_changed(volatile uint32_t* word, uint32_t seen);
uint32_t poll_counting(volatile uint32_t* word, uint32_t seen);
uint32_t poll_byte_until_changed(volatile uint32_t* word, uint32_t seen);

volatile uint32_t fx_vblank_count;
volatile uint32_t fx_frames;
uint32_t fx_marks[FXP_FRAMES * FXP_MARKS_PER_FRAME];

static uint32_t vblank_verifier(void) { return IO(FXP_I_STAT) & IO(FXP_I_MASK) & FXP_IRQ_VBLANK; }

static void vblank_handler(uint32_t pending)
{
    (void)pending;
    fx_vblank_count = fx_vblank_count + 1;
    IO(FXP_I_STAT) = ~FXP_IRQ_VBLANK;
}

static void* s_vblank_rp[4] = {0, (void*)vblank_handler, (void*)vblank_verifier, 0};

int main(void)
{
    IO(FXP_T2_MODE) = FXP_T2_SYSCLOCK_FREE;
    bios_enq_int_rp(0, s_vblank_rp);
    IO(FXP_I_STAT) = ~FXP_IRQ_VBLANK;
    IO(FXP_I_MASK) = FXP_IRQ_VBLANK;
    bios_exit_critical();
    uint32_t* mark = fx_marks;
    for (uint32_t frame = 0; frame < FXP_FRAMES; ++frame) {
        poll_until_changed(&fx_vblank_count, fx_vblank_count);
        *mark++ = IO(FXP_T2_COUNT);
        *mark++ = poll_counting(&fx_vblank_count, fx_vblank_count);
        *mark++ = IO(FXP_T2_COUNT);
        *mark++ = poll_byte_until_changed(&fx_vblank_count, fx_vblank_count);
        *mark++ = IO(FXP_T2_COUNT);
        fx_frames = fx_frames + 1;
    }
    for (;;) {
        poll_until_changed(&fx_vblank_count, fx_vblank_count);
    }
}
