/* The drive answers every command with INT3 (or INT5 on an error), some later with INT2; a read
   raises INT1 per sector, CD-DA in report mode INT1 per report, the end of a track INT4. The
   handler saves and restores the drive's index register, since it may interrupt code that is
   writing parameters. Every wait is bounded and counts down (the form the runtime's idle-loop skip
   recognises): a drive that does not answer ends the wait with kind 0 instead of hanging the demo. */
#include "demo_cd.h"

#include "demo_bios.h"
#include "demo_hw.h"

#define WAIT_SPINS 8000000u
#define ANSWER_RING 4u
#define SECTOR_WORDS (CD_SECTOR_BYTES / 4u)
#define CHCR_CD_READ (CHCR_BUSY | CHCR_TRIGGER)
#define INDEX_MASK 0x03u
#define LBA_OFFSET 150u
#define SECTORS_PER_SECOND 75u
#define SECONDS_PER_MINUTE 60u
#define VOLUME_FULL 0x80u

static DemoCdAnswer s_answers[ANSWER_RING];
static volatile uint32_t s_answer_seq;   /* answers the handler stored */
static uint32_t s_answer_taken;          /* answers the calling code took or skipped */
static volatile uint32_t s_reports;
static volatile uint32_t s_data_ends;
/* What an INT1 means: a sector of a read, a report of a play, or nothing the demo wants. */
enum { INT1_DROPPED, INT1_SECTOR, INT1_REPORT };
static volatile uint32_t s_int1_meaning;
static volatile uint32_t s_read_left;    /* sectors of the current read still to come */
static volatile uint32_t s_read_failed;
static uint32_t* s_read_to;

static uint8_t to_bcd(uint32_t v) { return (uint8_t)(((v / 10u) << 4) | (v % 10u)); }
static uint32_t from_bcd(uint8_t v) { return (uint32_t)(v >> 4) * 10u + (v & 0xFu); }

static void take_response(DemoCdAnswer* a, uint32_t kind)
{
    a->kind = kind;
    a->count = 0;
    IO8(CD_INDEX) = 0;
    while ((IO8(CD_INDEX) & CD_STATUS_RESPONSE_READY) && a->count < DEMO_CD_RESPONSE_MAX)
        a->bytes[a->count++] = IO8(CD_PORT1);
}

static void take_sector(void)
{
    IO8(CD_INDEX) = 0;
    IO8(CD_PORT3) = CD_REQUEST_DATA;
    IO32(DMA_MADR(DMA_CDROM)) = (uint32_t)s_read_to;
    IO32(DMA_BCR(DMA_CDROM)) = (1u << 16) | SECTOR_WORDS;
    IO32(DMA_CHCR(DMA_CDROM)) = CHCR_CD_READ;
    while (IO32(DMA_CHCR(DMA_CDROM)) & CHCR_BUSY) {
    }
    IO8(CD_PORT3) = 0;
    s_read_to += SECTOR_WORDS;
    s_read_left = s_read_left - 1;
}

static uint32_t cd_verifier(void) { return IO32(I_STAT) & IO32(I_MASK) & IRQ_CDROM; }

static void cd_handler(uint32_t pending)
{
    (void)pending;
    const uint8_t index = IO8(CD_INDEX) & INDEX_MASK;
    IO8(CD_INDEX) = 1;
    const uint32_t kind = IO8(CD_PORT3) & CD_IRQ_KIND_MASK;
    IO32(I_STAT) = ~IRQ_CDROM;
    if (kind != 0) {
        DemoCdAnswer* a = &s_answers[s_answer_seq % ANSWER_RING];
        take_response(a, kind);
        if (kind == CD_INT_DATA_READY) {
            if (s_int1_meaning == INT1_SECTOR && s_read_left != 0)
                take_sector();
            else if (s_int1_meaning == INT1_REPORT)
                s_reports = s_reports + 1;
        } else if (kind == CD_INT_DATA_END) {
            s_data_ends = s_data_ends + 1;
        } else {
            if (kind == CD_INT_ERROR && s_read_left != 0) {
                s_read_failed = 1;
                s_read_left = 0;
            }
            s_answer_seq = s_answer_seq + 1;
        }
        IO8(CD_INDEX) = 1;
        IO8(CD_PORT3) = CD_ACK_ALL;
    }
    IO8(CD_INDEX) = index;
}

static DemoIntRecord s_cd_record = {0, cd_handler, cd_verifier, 0};

void demo_cd_install(void)
{
    bios_enq_int_rp(0, &s_cd_record);
    IO32(DMA_DPCR) = IO32(DMA_DPCR) | DPCR_ENABLE(DMA_CDROM);
    IO32(I_STAT) = ~IRQ_CDROM;
}

uint32_t demo_cd_reports(void) { return s_reports; }
uint32_t demo_cd_data_ends(void) { return s_data_ends; }

/* The next answer the calling code has not taken. */
static DemoCdAnswer next_answer(void)
{
    for (uint32_t spin = WAIT_SPINS; spin != 0; --spin) {
        if (s_answer_seq != s_answer_taken) {
            const DemoCdAnswer a = s_answers[s_answer_taken % ANSWER_RING];
            s_answer_taken = s_answer_taken + 1;
            return a;
        }
    }
    DemoCdAnswer none = {0, 0, {0}};
    return none;
}

void demo_cd_send(uint32_t cmd, const uint8_t* params, uint32_t count)
{
    for (uint32_t spin = WAIT_SPINS; spin != 0 && (IO8(CD_INDEX) & CD_STATUS_BUSY); --spin) {
    }
    s_answer_taken = s_answer_seq;
    IO8(CD_INDEX) = 1;
    IO8(CD_PORT3) = CD_ACK_CLEAR_PARAMS;
    IO8(CD_INDEX) = 0;
    for (uint32_t i = 0; i < count; ++i)
        IO8(CD_PORT2) = params[i];
    IO8(CD_PORT1) = (uint8_t)cmd;
}

int demo_cd_answer(DemoCdAnswer* out)
{
    if (s_answer_seq == s_answer_taken)
        return 0;
    *out = s_answers[s_answer_taken % ANSWER_RING];
    s_answer_taken = s_answer_taken + 1;
    return 1;
}

DemoCdAnswer demo_cd_command(uint32_t cmd, const uint8_t* params, uint32_t count)
{
    demo_cd_send(cmd, params, count);
    return next_answer();
}

DemoCdAnswer demo_cd_wait_complete(void) { return next_answer(); }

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

void demo_cd_send_pause(void)
{
    s_int1_meaning = INT1_DROPPED;
    demo_cd_send(CD_CMD_PAUSE, 0, 0);
}

int demo_cd_read(uint32_t lba, uint32_t sectors, void* dest)
{
    s_int1_meaning = INT1_DROPPED;
    if (sectors == 0 || !demo_cd_setmode(CD_MODE_DOUBLE_SPEED) || !demo_cd_setloc(lba))
        return 0;
    s_read_to = (uint32_t*)dest;
    s_read_failed = 0;
    s_read_left = sectors;
    s_int1_meaning = INT1_SECTOR;
    if (demo_cd_command(CD_CMD_READN, 0, 0).kind != CD_INT_ACKNOWLEDGE) {
        s_int1_meaning = INT1_DROPPED;
        return 0;
    }
    for (uint32_t spin = WAIT_SPINS; spin != 0 && s_read_left != 0; --spin) {
    }
    s_int1_meaning = INT1_DROPPED;
    return s_read_left == 0 && !s_read_failed;
}

int demo_cd_play(uint8_t track_bcd)
{
    s_int1_meaning = INT1_REPORT;
    if (demo_cd_command(CD_CMD_PLAY, &track_bcd, 1).kind == CD_INT_ACKNOWLEDGE)
        return 1;
    s_int1_meaning = INT1_DROPPED;
    return 0;
}
