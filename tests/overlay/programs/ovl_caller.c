/* A program that loads code from its disc at run time and calls it, as a game calls an overlay: it
   reads OVL/CODE.BIN by CD-ROM DMA into RAM outside its own text, pauses the drive, and then once
   a frame calls the two functions the file holds with a fixed table of arguments. The results of
   the first round (certainly interpreted, nothing native exists yet) and of the latest round stay
   in RAM under their symbol names; a round whose results differ from the first round's is
   counted. */
#include <stdint.h>

#include "demo_bios.h"
#include "demo_cd.h"
#include "demo_hw.h"
#include "demo_iso.h"

#define OVL_ADDR 0x80100000u
#define OVL_CAPACITY (16u * 1024u)
#define OVL_SUM_OFFSET 0x00u /* v0 = n + (n - 1) + ... + 1, also stored at out */
#define OVL_MUL_OFFSET 0x40u /* v0 = a * b + 7 */
#define OVL_CASES 4u
#define UNTOUCHED 0xA5A5A5A5u

typedef uint32_t (*SumFn)(uint32_t n, uint32_t* out);
typedef uint32_t (*MulFn)(uint32_t a, uint32_t b);

typedef struct {
    uint32_t v0;
    uint32_t stored;
} OvlResult;

typedef struct {
    uint32_t offset;
    uint32_t a, b;
} OvlCase;

static const OvlCase s_cases[OVL_CASES] = {
    {OVL_SUM_OFFSET, 10u, 0u},
    {OVL_SUM_OFFSET, 0u, 0u}, /* the loop skipped */
    {OVL_MUL_OFFSET, 6u, 7u},
    {OVL_MUL_OFFSET, 0xFFFFFFFFu, 3u},
};

volatile uint32_t ovl_bytes;      /* bytes of the file read, 0 when it could not be */
volatile uint32_t ovl_rounds;     /* rounds of calls made */
volatile uint32_t ovl_mismatches; /* rounds whose results differed from the first round's */
OvlResult ovl_first[OVL_CASES];
OvlResult ovl_last[OVL_CASES];
static uint32_t s_stored;

static uint32_t load_overlay(void)
{
    DemoFile file;
    if (!demo_cd_init() || !demo_iso_find("OVL/CODE.BIN", &file))
        return 0;
    const uint32_t bytes = demo_iso_read(&file, (void*)OVL_ADDR, OVL_CAPACITY);
    /* The drive would go on reading; a paused drive ends the disc load. */
    demo_cd_command(CD_CMD_PAUSE, 0, 0);
    demo_cd_wait_complete();
    return bytes;
}

static OvlResult call_case(const OvlCase* c)
{
    OvlResult r;
    s_stored = UNTOUCHED;
    if (c->offset == OVL_SUM_OFFSET)
        r.v0 = ((SumFn)(OVL_ADDR + OVL_SUM_OFFSET))(c->a, &s_stored);
    else
        r.v0 = ((MulFn)(OVL_ADDR + OVL_MUL_OFFSET))(c->a, c->b);
    r.stored = s_stored;
    return r;
}

/* The vblank interrupt stays masked: its status bit is polled and acknowledged here. */
static void wait_vblank(void)
{
    IO32(I_STAT) = ~IRQ_VBLANK;
    while ((IO32(I_STAT) & IRQ_VBLANK) == 0) {
    }
}

int main(void)
{
    bios_enter_critical();
    demo_cd_install();
    IO32(I_MASK) = IRQ_CDROM;
    bios_exit_critical();

    ovl_bytes = load_overlay();
    if (ovl_bytes == 0) {
        for (;;)
            wait_vblank();
    }
    for (;;) {
        uint32_t differs = 0;
        for (uint32_t i = 0; i < OVL_CASES; ++i) {
            const OvlResult r = call_case(&s_cases[i]);
            if (ovl_rounds == 0)
                ovl_first[i] = r;
            differs |= (r.v0 != ovl_first[i].v0) | (r.stored != ovl_first[i].stored);
            ovl_last[i] = r;
        }
        ovl_mismatches = ovl_mismatches + differs;
        ovl_rounds = ovl_rounds + 1;
        wait_vblank();
    }
}
