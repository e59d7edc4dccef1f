/* The end-to-end fixture program. It builds its drawing (a gouraud triangle and a textured sprite
   over a cleared screen, with the texture uploaded first) as GP1 and GP0 word lists in RAM and
   sends them to the ports; hooks a vblank handler into the BIOS's interrupt chain and enables the
   vblank interrupt; opens a second BIOS thread; copies a small function into RAM. Then, once per
   vblank, it switches to the worker thread and back and calls the copied function. The counters
   and the word lists stay in RAM where the test reads them. */
#include <stdint.h>

#include "bios_abi.h"
#include "e2e_layout.h"

#define IO(address) (*(volatile uint32_t*)(address))

uint32_t bios_open_thread(uint32_t pc, uint32_t sp, uint32_t gp);
uint32_t bios_change_thread(uint32_t handle);
uint32_t bios_enq_int_rp(uint32_t priority, void* record);
void bios_exit_critical(void);
extern const uint32_t fx_ram_func[];
extern const uint32_t fx_ram_func_end[];
extern char _gp[];

volatile uint32_t fx_vblank_count;
volatile uint32_t fx_worker_count;
volatile uint32_t fx_frames;
volatile uint32_t fx_interp_count;
uint32_t fx_gp1_list[FX_LIST_WORDS];
uint32_t fx_gp0_list[FX_LIST_WORDS];
static uint32_t s_worker_stack[FX_WORKER_STACK_WORDS];

static uint32_t vblank_verifier(void) { return IO(FX_I_STAT) & IO(FX_I_MASK) & FX_IRQ_VBLANK; }

static void vblank_handler(uint32_t pending)
{
    (void)pending;
    fx_vblank_count = fx_vblank_count + 1;
    IO(FX_I_STAT) = ~FX_IRQ_VBLANK;
}

static void* s_vblank_rp[4] = {0, (void*)vblank_handler, (void*)vblank_verifier, 0};

static void worker_main(void)
{
    for (;;) {
        fx_worker_count = fx_worker_count + 1;
        bios_change_thread(BIOS_THREAD_HANDLE_TAG);
    }
}

static uint32_t* put(uint32_t* at, uint32_t word)
{
    *at = word;
    return at + 1;
}

static void build_lists(void)
{
    uint32_t* p = fx_gp1_list + 1;
    p = put(p, FX_GP1_RESET);
    p = put(p, FX_GP1_DISPLAY_ON);
    p = put(p, FX_GP1_MODE_320X240);
    p = put(p, FX_GP1_DISPLAY_START_0);
    fx_gp1_list[0] = (uint32_t)(p - fx_gp1_list - 1);

    p = fx_gp0_list + 1;
    p = put(p, FX_GP0_DRAW_MODE);
    p = put(p, FX_GP0_AREA_TOP_LEFT);
    p = put(p, FX_GP0_AREA_BOTTOM_RIGHT);
    p = put(p, FX_GP0_OFFSET_0);
    p = put(p, FX_GP0_FILL_CLEAR);
    p = put(p, 0);
    p = put(p, FX_GP0_WH_320X240);
    /* The texture: a checker of two colours, two texels per word. */
    p = put(p, FX_GP0_COPY_TO_VRAM);
    p = put(p, FX_TEXTURE_VRAM_YX);
    p = put(p, (FX_TEXTURE_SIZE << 16) | FX_TEXTURE_SIZE);
    for (uint32_t y = 0; y < FX_TEXTURE_SIZE; ++y) {
        for (uint32_t x = 0; x < FX_TEXTURE_SIZE; x += 2) {
            const uint32_t a = ((x ^ y) & FX_CHECKER_BIT) ? FX_TEXEL_A : FX_TEXEL_B;
            const uint32_t b = (((x + 1) ^ y) & FX_CHECKER_BIT) ? FX_TEXEL_A : FX_TEXEL_B;
            p = put(p, a | (b << 16));
        }
    }
    p = put(p, FX_GP0_GOURAUD_TRIANGLE | FX_RED);
    p = put(p, FX_XY(20, 20));
    p = put(p, FX_GREEN);
    p = put(p, FX_XY(200, 40));
    p = put(p, FX_BLUE);
    p = put(p, FX_XY(60, 200));
    p = put(p, FX_GP0_TEXTURED_SPRITE | FX_NEUTRAL_MODULATION);
    p = put(p, FX_XY(220, 120));
    p = put(p, 0);
    p = put(p, (FX_TEXTURE_SIZE << 16) | FX_TEXTURE_SIZE);
    fx_gp0_list[0] = (uint32_t)(p - fx_gp0_list - 1);
}

static void send(const uint32_t* list, uint32_t port)
{
    for (uint32_t i = 1; i <= list[0]; ++i)
        IO(port) = list[i];
}

static void copy_ram_func(void)
{
    volatile uint32_t* to = (volatile uint32_t*)FX_RAM_FUNC_ADDRESS;
    for (const uint32_t* from = fx_ram_func; from != fx_ram_func_end; ++from)
        *to++ = *from;
}

int main(void)
{
    build_lists();
    send(fx_gp1_list, FX_GP1);
    send(fx_gp0_list, FX_GP0);
    copy_ram_func();
    bios_enq_int_rp(0, s_vblank_rp);
    const uint32_t worker = bios_open_thread((uint32_t)worker_main,
                                             (uint32_t)(s_worker_stack + FX_WORKER_STACK_WORDS - 4), (uint32_t)_gp);
    IO(FX_I_STAT) = ~FX_IRQ_VBLANK;
    IO(FX_I_MASK) = FX_IRQ_VBLANK;
    bios_exit_critical();
    uint32_t (*ram_func)(void) = (uint32_t (*)(void))FX_RAM_FUNC_ADDRESS;
    for (;;) {
        const uint32_t seen = fx_vblank_count;
        while (fx_vblank_count == seen) {
        }
        bios_change_thread(worker);
        ram_func();
        fx_frames = fx_frames + 1;
    }
}
