/* The demo's main loop: a vblank handler in the BIOS's interrupt chain counts vertical blanks, and
   once per blank the loop builds the next frame and sends it. The words the tests and the run
   script read stay in RAM under their symbol names. */
#include <stdint.h>

#include "demo_bios.h"
#include "demo_gpu.h"
#include "demo_hw.h"
#include "demo_overlay.h"
#include "demo_state.h"

#define CLEAR_RGB RGB(16, 24, 48)
#define COUNTER_RGB RGB(255, 255, 255)
#define COUNTER_RIGHT (DEMO_SCREEN_W - 8)
#define COUNTER_TOP 8

volatile uint32_t demo_frame_counter;
volatile uint32_t demo_vblank_counter;
volatile uint32_t demo_card_state;
volatile uint32_t demo_xa_sectors;
volatile uint32_t demo_cdda_reports;
volatile uint32_t demo_mdec_done;

static uint32_t vblank_verifier(void) { return IO32(I_STAT) & IO32(I_MASK) & IRQ_VBLANK; }

static void vblank_handler(uint32_t pending)
{
    (void)pending;
    demo_vblank_counter = demo_vblank_counter + 1;
    IO32(I_STAT) = ~IRQ_VBLANK;
}

static DemoIntRecord s_vblank_record = {0, vblank_handler, vblank_verifier, 0};

static void wait_vblank(void)
{
    const uint32_t seen = demo_vblank_counter;
    while (demo_vblank_counter == seen) {
    }
}

int main(void)
{
    bios_enter_critical();
    demo_gpu_init();
    bios_enq_int_rp(0, &s_vblank_record);
    IO32(I_STAT) = ~IRQ_VBLANK;
    IO32(I_MASK) = IO32(I_MASK) | IRQ_VBLANK;
    bios_exit_critical();

    for (;;) {
        demo_gpu_begin_frame(CLEAR_RGB);
        demo_overlay_number(COUNTER_RIGHT, COUNTER_TOP, demo_frame_counter, COUNTER_RGB);
        wait_vblank();
        demo_gpu_end_frame();
        demo_frame_counter = demo_frame_counter + 1;
    }
}
