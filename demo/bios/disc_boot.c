/* The disc boot of our BIOS, run from ROM after the shell when no loader has put a PS-X EXE in RAM.
   It initialises the CD-ROM drive through its registers, reads the primary volume descriptor and
   the root directory, finds SYSTEM.CNF and the executable its BOOT line names (folders allowed),
   and reads that file through DMA channel 3: its header to BIOS_BOOT_EXE_HEADER, its payload to the
   header's load address. The reset code then boots it as it boots an EXE a loader put there.
   Interrupts stay off: the drive's own interrupt flags are polled, every wait bounded. The ROM
   has no data section, so all state lives on the stack and in the sector buffer in kernel RAM. */
#include "bios_internal.h"

#define REG8(a) (*(volatile unsigned char *)(a))
#define REG32(a) (*(volatile unsigned int *)(a))

#define CD_STATUS REG8(0x1F801800) /* write: index */
#define CD_PORT1 REG8(0x1F801801)  /* command / response */
#define CD_PORT2 REG8(0x1F801802)  /* parameter / interrupt enable */
#define CD_PORT3 REG8(0x1F801803)  /* request / interrupt flags */
#define I_STAT REG32(0x1F801070)
#define DMA3_MADR REG32(0x1F8010B0)
#define DMA3_BCR REG32(0x1F8010B4)
#define DMA3_CHCR REG32(0x1F8010B8)
#define DMA_DPCR REG32(0x1F8010F0)

#define CD_STATUS_RESPONSE_READY 0x20
#define CD_IRQ_KIND_MASK 0x07
#define CD_IRQ_ALL 0x1F
#define CD_REQUEST_DATA 0x80
#define CD_MODE_DOUBLE_SPEED 0x80
#define CD_INT_DATA_READY 1
#define CD_INT_COMPLETE 2
#define CD_INT_ACKNOWLEDGE 3

#define CD_CMD_GETSTAT 0x01
#define CD_CMD_SETLOC 0x02
#define CD_CMD_READN 0x06
#define CD_CMD_PAUSE 0x09
#define CD_CMD_INIT 0x0A
#define CD_CMD_DEMUTE 0x0C
#define CD_CMD_SETMODE 0x0E

#define IRQ_CDROM 0x04
#define DPCR_CDROM_ENABLE 0x8000
#define CHCR_START_TO_RAM 0x11000000
#define CHCR_BUSY 0x01000000
#define SECTOR_BYTES 2048
#define SECTOR_WORDS (SECTOR_BYTES / 4)
#define BCR_ONE_SECTOR ((1 << 16) | SECTOR_WORDS)
/* Guest cycles are charged per poll, so this bounds each wait to well over a second of drive time. */
#define POLL_LIMIT 4000000

#define LBA_TO_MSF_OFFSET 150 /* the two-second lead-in before LBA 0 */
#define FRAMES_PER_SECOND 75
#define SECONDS_PER_MINUTE 60

/* ISO 9660. */
#define ISO_PVD_LBA 16
#define ISO_PVD_TYPE 1
#define ISO_PVD_ROOT_RECORD 156
#define ISO_REC_LENGTH 0
#define ISO_REC_EXTENT 2
#define ISO_REC_SIZE 10
#define ISO_REC_FLAGS 25
#define ISO_REC_NAME_LENGTH 32
#define ISO_REC_NAME 33
#define ISO_FLAG_DIRECTORY 0x02
#define PATH_MAX_BYTES 64
#define SYSTEM_CNF_MAX_SECTORS 1

/* Where the directory and SYSTEM.CNF sectors are read (kernel RAM below the boot header). */
#define DISC_BUFFER ((unsigned char *)0x8000E000)
/* The payload must lie between the kernel's RAM (with the boot's own buffers) and the stack the
   boot runs on: an EXE that asks for more is refused rather than loaded over either. */
#define PHYS_MASK 0x1FFFFFFF
#define LOAD_RAM_START 0x10000
#define LOAD_RAM_END 0x1F0000

struct file_ref {
    unsigned int lba;
    unsigned int size;
    unsigned int is_directory;
};

void rom_puts(const char *text);

static unsigned char bcd(unsigned int v) { return (unsigned char)((v / 10) * 16 + v % 10); }

static unsigned int le32(const unsigned char *p)
{
    return (unsigned int)p[0] | (unsigned int)p[1] << 8 | (unsigned int)p[2] << 16 | (unsigned int)p[3] << 24;
}

static void drain_response(void)
{
    int n;
    for (n = 0; (CD_STATUS & CD_STATUS_RESPONSE_READY) && n < POLL_LIMIT; ++n)
        (void)CD_PORT1;
}

/* The kind of the drive's next interrupt, 0 when none came in time. The response is drained and
   the interrupt left flagged until acknowledge(). */
static unsigned int wait_irq(void)
{
    unsigned int kind = 0;
    int n;
    CD_STATUS = 1;
    for (n = 0; n < POLL_LIMIT; ++n) {
        kind = CD_PORT3 & CD_IRQ_KIND_MASK;
        if (kind != 0)
            break;
    }
    CD_STATUS = 0;
    drain_response();
    return kind;
}

static void acknowledge(void)
{
    CD_STATUS = 1;
    CD_PORT3 = CD_IRQ_ALL;
    CD_STATUS = 0;
    I_STAT = ~IRQ_CDROM;
}

/* Sends a command and takes its first response; 1 when the drive acknowledged it. */
static int command(unsigned char op, const unsigned char *params, int count)
{
    unsigned int kind;
    int i;
    CD_STATUS = 0;
    for (i = 0; i < count; ++i)
        CD_PORT2 = params[i];
    CD_PORT1 = op;
    kind = wait_irq();
    acknowledge();
    return kind == CD_INT_ACKNOWLEDGE;
}

/* A command with a second response (Init, Pause): 1 when both came as they should. */
static int command_complete(unsigned char op)
{
    unsigned int kind;
    if (!command(op, 0, 0))
        return 0;
    kind = wait_irq();
    acknowledge();
    return kind == CD_INT_COMPLETE;
}

static int pull_sector(unsigned char *dest)
{
    int n;
    CD_STATUS = 0;
    CD_PORT3 = CD_REQUEST_DATA;
    DMA3_MADR = (unsigned int)dest;
    DMA3_BCR = BCR_ONE_SECTOR;
    DMA3_CHCR = CHCR_START_TO_RAM;
    for (n = 0; (DMA3_CHCR & CHCR_BUSY) && n < POLL_LIMIT; ++n)
        ;
    CD_PORT3 = 0;
    return n < POLL_LIMIT;
}

static int cd_init(void)
{
    unsigned char mode = CD_MODE_DOUBLE_SPEED;
    DMA_DPCR |= DPCR_CDROM_ENABLE;
    CD_STATUS = 1;
    CD_PORT3 = CD_IRQ_ALL;
    CD_PORT2 = CD_IRQ_ALL;
    CD_STATUS = 0;
    I_STAT = ~IRQ_CDROM;
    return command(CD_CMD_GETSTAT, 0, 0) && command_complete(CD_CMD_INIT) && command(CD_CMD_DEMUTE, 0, 0) &&
           command(CD_CMD_SETMODE, &mode, 1);
}

/* Reads `count` sectors from `lba` into dest, one DMA transfer per data-ready interrupt. */
static int read_sectors(unsigned int lba, unsigned int count, unsigned char *dest)
{
    unsigned int at = lba + LBA_TO_MSF_OFFSET;
    unsigned char loc[3];
    unsigned int s;
    int ok = 1;
    if (count == 0)
        return 1;
    loc[0] = bcd(at / (FRAMES_PER_SECOND * SECONDS_PER_MINUTE));
    loc[1] = bcd((at / FRAMES_PER_SECOND) % SECONDS_PER_MINUTE);
    loc[2] = bcd(at % FRAMES_PER_SECOND);
    if (!command(CD_CMD_SETLOC, loc, 3) || !command(CD_CMD_READN, 0, 0))
        return 0;
    for (s = 0; s < count && ok; ++s) {
        ok = wait_irq() == CD_INT_DATA_READY && pull_sector(dest + s * SECTOR_BYTES);
        acknowledge();
    }
    return command_complete(CD_CMD_PAUSE) && ok;
}

static unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? (unsigned char)(c - 'a' + 'A') : c; }

/* The entry `name` (length len, compared without case and without its ";1") of the directory at
   dir, read sector by sector into the buffer. */
static int find_entry(const struct file_ref *dir, const char *name, unsigned int len, struct file_ref *out)
{
    unsigned int done;
    for (done = 0; done < dir->size; done += SECTOR_BYTES) {
        unsigned int pos = 0;
        if (!read_sectors(dir->lba + done / SECTOR_BYTES, 1, DISC_BUFFER))
            return 0;
        while (pos < SECTOR_BYTES && DISC_BUFFER[pos + ISO_REC_LENGTH] != 0) {
            const unsigned char *rec = DISC_BUFFER + pos;
            unsigned int stored = rec[ISO_REC_NAME_LENGTH], rec_len = 0, i;
            while (rec_len < stored && rec[ISO_REC_NAME + rec_len] != ';')
                ++rec_len;
            for (i = 0; i < len && i < rec_len && upper(rec[ISO_REC_NAME + i]) == upper((unsigned char)name[i]); ++i)
                ;
            if (i == len && rec_len == len) {
                out->lba = le32(rec + ISO_REC_EXTENT);
                out->size = le32(rec + ISO_REC_SIZE);
                out->is_directory = (rec[ISO_REC_FLAGS] & ISO_FLAG_DIRECTORY) != 0;
                return 1;
            }
            pos += rec[ISO_REC_LENGTH];
        }
    }
    return 0;
}

/* Walks a path of '\'-separated names from the root. */
static int find_path(const struct file_ref *root, const char *path, struct file_ref *out)
{
    struct file_ref at = *root;
    while (*path != '\0') {
        unsigned int len = 0;
        while (path[len] != '\0' && path[len] != '\\')
            ++len;
        if (len > 0) {
            if (!find_entry(&at, path, len, &at))
                return 0;
        }
        path += len;
        if (*path == '\\')
            ++path;
    }
    *out = at;
    return !out->is_directory;
}

/* The path after "cdrom:" on the BOOT line of SYSTEM.CNF, into path (up to ';', a blank or the end
   of the line). */
static int boot_path(const unsigned char *cnf, unsigned int size, char *path)
{
    unsigned int i, n = 0;
    for (i = 0; i + 6 <= size; ++i) {
        if (upper(cnf[i]) == 'C' && upper(cnf[i + 1]) == 'D' && upper(cnf[i + 2]) == 'R' && upper(cnf[i + 3]) == 'O' &&
            upper(cnf[i + 4]) == 'M' && cnf[i + 5] == ':')
            break;
    }
    for (i += 6; i < size && n + 1 < PATH_MAX_BYTES; ++i) {
        unsigned char c = cnf[i];
        if (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            break;
        path[n++] = (char)c;
    }
    path[n] = '\0';
    return n > 0;
}

static int fail(const char *why)
{
    rom_puts(why);
    return 1;
}

/* Loads the boot executable; 0 on success. */
int rom_boot_disc(void)
{
    struct file_ref root, cnf, exe;
    char path[PATH_MAX_BYTES];
    unsigned char *header = (unsigned char *)BIOS_BOOT_EXE_HEADER;
    unsigned int payload_sectors, load;

    rom_puts("corvane test bios: booting from the disc\n");
    if (!cd_init())
        return fail("corvane test bios: the CD-ROM drive does not answer\n");
    if (!read_sectors(ISO_PVD_LBA, 1, DISC_BUFFER) || DISC_BUFFER[0] != ISO_PVD_TYPE || DISC_BUFFER[1] != 'C' ||
        DISC_BUFFER[2] != 'D' || DISC_BUFFER[3] != '0' || DISC_BUFFER[4] != '0' || DISC_BUFFER[5] != '1')
        return fail("corvane test bios: no ISO 9660 volume on the disc\n");
    root.lba = le32(DISC_BUFFER + ISO_PVD_ROOT_RECORD + ISO_REC_EXTENT);
    root.size = le32(DISC_BUFFER + ISO_PVD_ROOT_RECORD + ISO_REC_SIZE);
    root.is_directory = 1;
    if (!find_path(&root, "SYSTEM.CNF", &cnf) || cnf.size > SYSTEM_CNF_MAX_SECTORS * SECTOR_BYTES ||
        !read_sectors(cnf.lba, SYSTEM_CNF_MAX_SECTORS, DISC_BUFFER))
        return fail("corvane test bios: no SYSTEM.CNF on the disc\n");
    if (!boot_path(DISC_BUFFER, cnf.size, path))
        return fail("corvane test bios: SYSTEM.CNF names no boot file\n");
    if (!find_path(&root, path, &exe) || exe.size <= SECTOR_BYTES || !read_sectors(exe.lba, 1, header) ||
        le32(header) != EXE_MAGIC_LO || le32(header + 4) != EXE_MAGIC_HI)
        return fail("corvane test bios: the boot file is not a PS-X EXE\n");
    payload_sectors = (le32(header + EXE_SIZE) + SECTOR_BYTES - 1) / SECTOR_BYTES;
    load = le32(header + EXE_LOAD_ADDRESS);
    if (payload_sectors + 1 > (exe.size + SECTOR_BYTES - 1) / SECTOR_BYTES || (load & PHYS_MASK) < LOAD_RAM_START ||
        (load & PHYS_MASK) > LOAD_RAM_END || payload_sectors > (LOAD_RAM_END - (load & PHYS_MASK)) / SECTOR_BYTES)
        return fail("corvane test bios: the boot file does not fit in RAM\n");
    if (!read_sectors(exe.lba + 1, payload_sectors, (unsigned char *)load))
        return fail("corvane test bios: the boot file could not be read\n");
    return 0;
}
