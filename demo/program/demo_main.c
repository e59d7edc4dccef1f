/* The demo's main loop. At start it sets up the devices, takes vblank and CD-ROM interrupts into
   the BIOS's chain and loads its assets from the disc; then once a frame it reads both pads, turns
   the cube, moves the second player's square, plays the sample now and then, advances the drive's
   music, saves to the card once, and draws. Pad 1: the d-pad turns the cube, Cross plays the
   sample, Start saves again. Pad 2: the d-pad moves the square. Nothing
   depends on host time: every step counts frames. The words the tests and the run script read
   stay in RAM under their symbol names (demo_state.h). */
#include <stdint.h>

#include "demo_bios.h"
#include "demo_card.h"
#include "demo_cd.h"
#include "demo_cube.h"
#include "demo_gpu.h"
#include "demo_hw.h"
#include "demo_load.h"
#include "demo_marker.h"
#include "demo_overlay.h"
#include "demo_pad.h"
#include "demo_sio.h"
#include "demo_spu.h"
#include "demo_state.h"
#include "demo_stream.h"

#define CLEAR_RGB RGB(16, 24, 48)
#define COUNTER_RGB RGB(255, 255, 255)
#define COUNTER_RIGHT (DEMO_SCREEN_W - 8)
#define COUNTER_TOP 8
#define LAMP_LEFT 8
#define LAMP_TOP 8
#define LAMP_SIZE 10
#define LAMP_STEP 14
#define LAMP_OFF RGB(70, 70, 70)
#define LAMP_MDEC RGB(60, 220, 90)
#define LAMP_XA RGB(80, 140, 255)
#define LAMP_CDDA RGB(255, 160, 40)
#define LAMP_CARD_WRITTEN RGB(240, 220, 60)
#define LAMP_CARD_VERIFIED RGB(60, 220, 90)
#define AUTO_TURN_Y 1u
#define PAD_TURN 3u
#define SAMPLE_PERIOD_FRAMES 90u
#define SAMPLE_PITCH 0x0800u   /* 22,050 Hz */
#define SAVE_FRAME 60u
#define BUFFERS 2u
/* The counter's widest extent: ten digits of four 3-pixel cells, five cells high. */
#define COUNTER_BOX_W 120
#define COUNTER_BOX_H 15

volatile uint32_t demo_frame_counter;
volatile uint32_t demo_vblank_counter;
volatile uint32_t demo_card_state;
volatile uint32_t demo_xa_sectors;
volatile uint32_t demo_cdda_reports;
volatile uint32_t demo_mdec_done;
volatile uint32_t demo_pad_buttons;
volatile uint32_t demo_pad2_buttons;
volatile uint32_t demo_angle_x;
volatile uint32_t demo_angle_y;

static uint32_t vblank_verifier(void) { return IO32(I_STAT) & IO32(I_MASK) & IRQ_VBLANK; }

static void vblank_handler(uint32_t pending)
{
    (void)pending;
    demo_vblank_counter = demo_vblank_counter + 1;
    IO32(I_STAT) = ~IRQ_VBLANK;
}

static DemoIntRecord s_vblank_record = {0, vblank_handler, vblank_verifier, 0};

/* What of the background each buffer lost when it was last drawn: the picture is copied whole into
   a buffer once, after that only where the cube, the square and the counter covered it. */
static DemoRect s_covered[BUFFERS];
static DemoRect s_marker_covered[BUFFERS];
static uint32_t s_has_background[BUFFERS];
static const DemoRect s_whole_screen = {0, 0, DEMO_SCREEN_W, DEMO_SCREEN_H};
static const DemoRect s_counter_box = {COUNTER_RIGHT - COUNTER_BOX_W, COUNTER_TOP, COUNTER_RIGHT,
                                       COUNTER_TOP + COUNTER_BOX_H};

static void restore_background(void)
{
    const uint32_t b = demo_gpu_buffer();
    if (!s_has_background[b]) {
        demo_gpu_background(DEMO_PICTURE_X, DEMO_PICTURE_Y, s_whole_screen);
        s_has_background[b] = 1;
        return;
    }
    demo_gpu_background(DEMO_PICTURE_X, DEMO_PICTURE_Y, s_covered[b]);
    demo_gpu_background(DEMO_PICTURE_X, DEMO_PICTURE_Y, s_marker_covered[b]);
    demo_gpu_background(DEMO_PICTURE_X, DEMO_PICTURE_Y, s_counter_box);
}

static void wait_vblank(void)
{
    const uint32_t seen = demo_vblank_counter;
    while (demo_vblank_counter == seen) {
    }
}

/* The d-pad turns the cube; without it the cube turns by itself. */
static void turn(uint32_t buttons)
{
    if (buttons & PAD_LEFT)
        demo_angle_y = demo_angle_y - PAD_TURN;
    if (buttons & PAD_RIGHT)
        demo_angle_y = demo_angle_y + PAD_TURN;
    if (buttons & PAD_UP)
        demo_angle_x = demo_angle_x - PAD_TURN;
    if (buttons & PAD_DOWN)
        demo_angle_x = demo_angle_x + PAD_TURN;
    if ((buttons & (PAD_LEFT | PAD_RIGHT | PAD_UP | PAD_DOWN)) == 0) {
        demo_angle_y = demo_angle_y + AUTO_TURN_Y;
        if (demo_frame_counter & 1u)
            demo_angle_x = demo_angle_x + 1u;
    }
}

static void save(void)
{
    const DemoSave s = {demo_frame_counter, demo_angle_x, demo_angle_y};
    demo_card_state = demo_card_save(&s);
}

static void lamp(uint32_t index, uint32_t rgb)
{
    demo_overlay_rect(LAMP_LEFT + (int32_t)index * LAMP_STEP, LAMP_TOP, LAMP_SIZE, LAMP_SIZE, rgb);
}

static void draw_overlay(void)
{
    demo_overlay_number(COUNTER_RIGHT, COUNTER_TOP, demo_frame_counter, COUNTER_RGB);
    lamp(0, demo_mdec_done ? LAMP_MDEC : LAMP_OFF);
    lamp(1, demo_xa_sectors ? LAMP_XA : LAMP_OFF);
    lamp(2, demo_cdda_reports ? LAMP_CDDA : LAMP_OFF);
    lamp(3, demo_card_state == DEMO_CARD_VERIFIED  ? LAMP_CARD_VERIFIED
            : demo_card_state == DEMO_CARD_WRITTEN ? LAMP_CARD_WRITTEN
                                                   : LAMP_OFF);
}

int main(void)
{
    bios_enter_critical();
    demo_gpu_init();
    demo_spu_init();
    demo_sio_init();
    bios_enq_int_rp(0, &s_vblank_record);
    demo_cd_install();
    IO32(I_STAT) = ~IRQ_VBLANK;
    IO32(I_MASK) = IRQ_VBLANK | IRQ_CDROM;
    bios_exit_critical();

    const int have_drive = demo_cd_init();
    DemoLoaded loaded = {0, 0, 0};
    if (have_drive) {
        loaded = demo_load_assets();
        demo_stream_init();
    }
    demo_cube_init(DEMO_TEXTURE_X, DEMO_TEXTURE_Y, loaded.texture_size);

    uint32_t previous = 0;
    for (;;) {
        const uint32_t buttons = demo_pad_read(0);
        const uint32_t pressed = buttons & ~previous;
        previous = buttons;
        demo_pad_buttons = buttons;
        demo_pad2_buttons = demo_pad_read(1);
        turn(buttons);
        demo_marker_move(demo_pad2_buttons);
        if (loaded.sample_bytes && ((pressed & PAD_CROSS) || demo_frame_counter % SAMPLE_PERIOD_FRAMES == 0))
            demo_spu_play(SAMPLE_PITCH);
        if (demo_frame_counter == SAVE_FRAME || (pressed & PAD_START))
            save();
        if (have_drive)
            demo_stream_frame();

        demo_gpu_begin_frame(!loaded.picture_shown, CLEAR_RGB);
        if (loaded.picture_shown)
            restore_background();
        if (loaded.texture_size)
            s_covered[demo_gpu_buffer()] = demo_cube_draw(demo_angle_x, demo_angle_y);
        s_marker_covered[demo_gpu_buffer()] = demo_marker_draw();
        draw_overlay();
        wait_vblank();
        demo_gpu_end_frame();
        demo_frame_counter = demo_frame_counter + 1;
    }
}
