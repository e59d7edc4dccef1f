/* The CD-ROM fixture: a driver of our own reads a file's sectors as a game's loader does. It seeks
   to the file's first sector (cd_file_lba, set by the host test), starts a double-speed read and,
   for every data-ready interrupt, opens the data request and pulls the sector into RAM through DMA
   channel 3, then pauses the drive. It polls I_STAT for interrupt 2 and acknowledges each interrupt
   in the drive and in I_STAT. */
#define CD_INDEX (*(volatile unsigned char *)0x1F801800)
#define CD_PORT1 (*(volatile unsigned char *)0x1F801801)
#define CD_PORT2 (*(volatile unsigned char *)0x1F801802)
#define CD_PORT3 (*(volatile unsigned char *)0x1F801803)
#define I_STAT (*(volatile unsigned int *)0x1F801070)
#define DMA3_MADR (*(volatile unsigned int *)0x1F8010B0)
#define DMA3_BCR (*(volatile unsigned int *)0x1F8010B4)
#define DMA3_CHCR (*(volatile unsigned int *)0x1F8010B8)
#define DMA_DPCR (*(volatile unsigned int *)0x1F8010F0)

#define IRQ_CDROM 0x04
#define DPCR_CDROM_ENABLE 0x8000
#define CHCR_START_TO_RAM 0x11000000
#define CHCR_BUSY 0x01000000
#define BCR_ONE_SECTOR 0x00010200 /* one block of 512 words */
#define REQUEST_DATA 0x80
#define ACK_ALL 0x1F
#define MODE_DOUBLE_SPEED 0x80
#define POLL_LIMIT 2000000

#define CMD_SETLOC 0x02
#define CMD_READN 0x06
#define CMD_PAUSE 0x09
#define CMD_SETMODE 0x0E

#define SECTORS 4
#define SECTOR_BYTES 2048

unsigned int cd_file_lba;
unsigned int cd_timeouts;
unsigned char cd_kinds[SECTORS + 8];
unsigned int cd_kind_count;
unsigned char cd_buffer[SECTORS * SECTOR_BYTES] __attribute__((aligned(4)));

static unsigned char bcd(unsigned int v) { return (unsigned char)((v / 10) * 16 + v % 10); }

/* Waits for the drive's interrupt, notes its kind, drains the response and acknowledges it. */
static unsigned int wait_irq(void)
{
    unsigned int kind;
    int n;
    for (n = 0; !(I_STAT & IRQ_CDROM); ++n)
        if (n == POLL_LIMIT) {
            ++cd_timeouts;
            return 0;
        }
    CD_INDEX = 1;
    kind = CD_PORT3 & 7;
    CD_INDEX = 0;
    while (CD_INDEX & 0x20)
        (void)CD_PORT1;
    if (cd_kind_count < sizeof cd_kinds)
        cd_kinds[cd_kind_count++] = (unsigned char)kind;
    return kind;
}

static void acknowledge(void)
{
    CD_INDEX = 1;
    CD_PORT3 = ACK_ALL;
    CD_INDEX = 0;
    I_STAT = ~IRQ_CDROM;
}

static unsigned int command(unsigned char op, const unsigned char *params, int count)
{
    unsigned int kind;
    int i;
    CD_INDEX = 0;
    for (i = 0; i < count; ++i)
        CD_PORT2 = params[i];
    CD_PORT1 = op;
    kind = wait_irq();
    acknowledge();
    return kind;
}

static void pull_sector(unsigned char *dest)
{
    int n;
    CD_INDEX = 0;
    CD_PORT3 = REQUEST_DATA;
    DMA3_MADR = (unsigned int)dest;
    DMA3_BCR = BCR_ONE_SECTOR;
    DMA3_CHCR = CHCR_START_TO_RAM;
    for (n = 0; DMA3_CHCR & CHCR_BUSY; ++n)
        if (n == POLL_LIMIT) {
            ++cd_timeouts;
            break;
        }
    CD_PORT3 = 0;
}

int main(void)
{
    unsigned char mode = MODE_DOUBLE_SPEED;
    unsigned char loc[3];
    unsigned int at = cd_file_lba + 150;
    int s;

    DMA_DPCR |= DPCR_CDROM_ENABLE;
    loc[0] = bcd(at / 4500);
    loc[1] = bcd((at / 75) % 60);
    loc[2] = bcd(at % 75);
    if (command(CMD_SETMODE, &mode, 1) != 3 || command(CMD_SETLOC, loc, 3) != 3 || command(CMD_READN, 0, 0) != 3)
        return 1;
    for (s = 0; s < SECTORS; ++s) {
        if (wait_irq() != 1)
            return 2;
        pull_sector(cd_buffer + s * SECTOR_BYTES);
        acknowledge();
    }
    if (command(CMD_PAUSE, 0, 0) != 3 || wait_irq() != 2)
        return 3;
    acknowledge();
    return cd_timeouts == 0 ? 0x600D : 4;
}
