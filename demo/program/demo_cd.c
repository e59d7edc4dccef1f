/* The drive answers every command with INT3 (or INT5 on an error), some later with INT2; a read
   raises INT1 per sector. The driver keeps no state beyond what the drive holds, so it works the
   same after a savestate load. Every wait is bounded: a drive that does not answer ends the wait
   with kind 0 instead of hanging the demo. */
#include "demo_cd.h"

#include "demo_hw.h"

#define WAIT_SPINS 4000000u
#define SECTOR_WORDS (CD_SECTOR_BYTES / 4u)
#define CHCR_CD_READ (CHCR_BUSY | CHCR_TRIGGER)
#define LBA_OFFSET 150u
#define SECTORS_PER_SECOND 75u
#define SECONDS_PER_MINUTE 60u
#define VOLUME_FULL 0x80u

static uint8_t to_bcd(uint32_t v) { return (uint8_t)(((v / 10u) << 4) | (v % 10u)); }
static uint32_t from_bcd(uint8_t v) { return (uint32_t)(v >> 4) * 10u + (v & 0xFu); }

static uint32_t irq_kind(void)
{
    IO8(CD_INDEX) = 1;
    return IO8(CD_PORT3) & CD_IRQ_KIND_MASK;
}

static void acknowledge(void)
{
    IO8(CD_INDEX) = 1;
    IO8(CD_PORT3) = CD_ACK_ALL;
}

static DemoCdAnswer take_answer(uint32_t kind)
{
    DemoCdAnswer a;
    a.kind = kind;
    a.count = 0;
    IO8(CD_INDEX) = 0;
    while ((IO8(CD_INDEX) & CD_STATUS_RESPONSE_READY) && a.count < DEMO_CD_RESPONSE_MAX)
        a.bytes[a.count++] = IO8(CD_PORT1);
    return a;
}

/* Waits for an interrupt and reads its answer, leaving it unacknowledged. */
static DemoCdAnswer wait_answer(void)
{
    for (uint32_t spin = 0; spin < WAIT_SPINS; ++spin) {
        const uint32_t kind = irq_kind();
        if (kind != 0)
            return take_answer(kind);
    }
    DemoCdAnswer none = {0, 0, {0}};
    return none;
}

DemoCdAnswer demo_cd_command(uint32_t cmd, const uint8_t* params, uint32_t count)
{
    for (uint32_t spin = 0; spin < WAIT_SPINS && (IO8(CD_INDEX) & CD_STATUS_BUSY); ++spin) {
    }
    IO8(CD_INDEX) = 1;
    IO8(CD_PORT3) = CD_ACK_ALL | CD_ACK_CLEAR_PARAMS;
    IO8(CD_INDEX) = 0;
    for (uint32_t i = 0; i < count; ++i)
        IO8(CD_PORT2) = params[i];
    IO8(CD_PORT1) = (uint8_t)cmd;
    const DemoCdAnswer a = wait_answer();
    acknowledge();
    return a;
}

DemoCdAnswer demo_cd_wait_complete(void)
{
    const DemoCdAnswer a = wait_answer();
    acknowledge();
    return a;
}

DemoCdAnswer demo_cd_poll(void)
{
    const uint32_t kind = irq_kind();
    DemoCdAnswer a = {0, 0, {0}};
    if (kind == 0)
        return a;
    a = take_answer(kind);
    acknowledge();
    return a;
}

int demo_cd_init(void)
{
    if (demo_cd_command(CD_CMD_INIT, 0, 0).kind != CD_INT_ACKNOWLEDGE)
        return 0;
    if (demo_cd_wait_complete().kind != CD_INT_COMPLETE)
        return 0;
    demo_cd_command(CD_CMD_DEMUTE, 0, 0);
    /* Left to left and right to right at full volume, nothing crossed. */
    IO8(CD_INDEX) = 2;
    IO8(CD_PORT2) = VOLUME_FULL;
    IO8(CD_PORT3) = 0;
    IO8(CD_INDEX) = 3;
    IO8(CD_PORT1) = VOLUME_FULL;
    IO8(CD_PORT2) = 0;
    IO8(CD_PORT3) = CD_APPLY_VOLUME;
    return 1;
}

int demo_cd_setloc(uint32_t lba)
{
    const uint32_t at = lba + LBA_OFFSET;
    const uint8_t msf[3] = {to_bcd(at / (SECTORS_PER_SECOND * SECONDS_PER_MINUTE)),
                            to_bcd((at / SECTORS_PER_SECOND) % SECONDS_PER_MINUTE), to_bcd(at % SECTORS_PER_SECOND)};
    return demo_cd_command(CD_CMD_SETLOC, msf, 3).kind == CD_INT_ACKNOWLEDGE;
}

int demo_cd_setmode(uint32_t mode)
{
    const uint8_t m = (uint8_t)mode;
    return demo_cd_command(CD_CMD_SETMODE, &m, 1).kind == CD_INT_ACKNOWLEDGE;
}

uint32_t demo_cd_answer_lba(const DemoCdAnswer* a)
{
    const uint32_t at = (from_bcd(a->bytes[0]) * SECONDS_PER_MINUTE + from_bcd(a->bytes[1])) * SECTORS_PER_SECOND +
                        from_bcd(a->bytes[2]);
    return at >= LBA_OFFSET ? at - LBA_OFFSET : 0;
}

static void pause_drive(void)
{
    if (demo_cd_command(CD_CMD_PAUSE, 0, 0).kind == CD_INT_ACKNOWLEDGE)
        demo_cd_wait_complete();
}

int demo_cd_read(uint32_t lba, uint32_t sectors, void* dest)
{
    if (!demo_cd_setmode(CD_MODE_DOUBLE_SPEED) || !demo_cd_setloc(lba))
        return 0;
    if (demo_cd_command(CD_CMD_READN, 0, 0).kind != CD_INT_ACKNOWLEDGE)
        return 0;
    IO32(DMA_DPCR) = IO32(DMA_DPCR) | DPCR_ENABLE(DMA_CDROM);
    uint32_t* to = (uint32_t*)dest;
    for (uint32_t s = 0; s < sectors; ++s) {
        const DemoCdAnswer a = wait_answer();
        if (a.kind != CD_INT_DATA_READY) {
            acknowledge();
            pause_drive();
            return 0;
        }
        /* The sector is taken before the acknowledge, which lets the drive present the next one. */
        IO8(CD_INDEX) = 0;
        IO8(CD_PORT3) = CD_REQUEST_DATA;
        IO32(DMA_MADR(DMA_CDROM)) = (uint32_t)to;
        IO32(DMA_BCR(DMA_CDROM)) = (1u << 16) | SECTOR_WORDS;
        IO32(DMA_CHCR(DMA_CDROM)) = CHCR_CD_READ;
        while (IO32(DMA_CHCR(DMA_CDROM)) & CHCR_BUSY) {
        }
        IO8(CD_INDEX) = 0;
        IO8(CD_PORT3) = 0;
        acknowledge();
        to += SECTOR_WORDS;
    }
    pause_drive();
    return 1;
}
