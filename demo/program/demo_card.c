/* A sector read is 0x81 'R', two id bytes, the address, the card's two acknowledge bytes and its
   echo of the address, 128 data bytes, their checksum and the end byte 'G'; a write is 0x81 'W', the
   id bytes, the address, 128 data bytes and their checksum, then the two acknowledge bytes and 'G'.
   The checksum is the XOR of the address bytes and the data. */
#include "demo_card.h"

#include "demo_sio.h"
#include "demo_state.h"

#define CARD_SLOT 0u
#define CARD_ADDRESS 0x81u
#define CARD_CMD_READ 0x52u
#define CARD_CMD_WRITE 0x57u
#define CARD_END_GOOD 0x47u
#define SECTOR_BYTES 128u
/* The last byte of a frame, 127, holds the XOR of the bytes before it. */
#define FRAME_CHECKSUM (SECTOR_BYTES - 1u)
#define DIRECTORY_ENTRIES 15u
#define BLOCK_SECTORS 64u
#define BLOCK_BYTES (BLOCK_SECTORS * SECTOR_BYTES)
/* Block 1 is described by directory frame 1 and starts at sector 64, so this number serves both as
   a sector and, times 64, as the block's first sector. */
#define SAVE_BLOCK 1u
#define ENTRY_FIRST_BLOCK 0x51u
#define ENTRY_FREE 0xA0u
#define ENTRY_NAME 10u
#define TITLE_ICON_ONE_FRAME 0x11u
#define TITLE_TEXT 4u
#define TITLE_CLUT 0x60u
#define SAVE_MAGIC0 0x56524F43u  /* "CORV" */
#define SAVE_MAGIC1 0x4F4D4544u  /* "DEMO" */

/* s_sector holds the frame being built or last written, s_check the one last read. They are
   separate so that a read-back can be compared with what was sent. */
static uint8_t s_sector[SECTOR_BYTES];
static uint8_t s_check[SECTOR_BYTES];

static const char s_file_name[] = "BASZZZ-12345DEMO";
static const char s_title[] = "Corvane demo";

/* Guards a transfer, not a stored frame: the address is included, so the same data gives a
   different sum at another sector. seal_frame() makes the sum stored inside a frame. */
static uint8_t checksum(uint32_t sector, const uint8_t* data)
{
    uint8_t sum = (uint8_t)(sector >> 8) ^ (uint8_t)sector;
    for (uint32_t i = 0; i < SECTOR_BYTES; ++i)
        sum ^= data[i];
    return sum;
}

/* Drops the card's replies and stops at the first exchange that fails. */
static int send_all(const uint8_t* bytes, uint32_t count)
{
    uint8_t in;
    for (uint32_t i = 0; i < count; ++i) {
        if (!demo_sio_exchange(bytes[i], &in, 1))
            return 0;
    }
    return 1;
}

static int read_sector(uint32_t sector, uint8_t* out)
{
    /* The last four zeros only clock out the two acknowledge bytes and the address echo;
       send_all() discards them, leaving the data as the next reply. */
    const uint8_t head[] = {CARD_ADDRESS, CARD_CMD_READ, 0, 0, (uint8_t)(sector >> 8), (uint8_t)sector, 0, 0, 0, 0};
    uint8_t sum = 0, end = 0;
    demo_sio_select(CARD_SLOT);
    int ok = send_all(head, sizeof head);
    for (uint32_t i = 0; ok && i < SECTOR_BYTES; ++i)
        ok = demo_sio_exchange(0, &out[i], 1);
    ok = ok && demo_sio_exchange(0, &sum, 1);
    if (ok)
        demo_sio_exchange(0, &end, 0);
    /* Reached on failure too, so the slot is not left selected. */
    demo_sio_deselect();
    /* On a failed transfer out may already be partly overwritten, so its contents count only when
       this answers 1. */
    return ok && end == CARD_END_GOOD && sum == checksum(sector, out);
}

static int write_sector(uint32_t sector, const uint8_t* data)
{
    const uint8_t head[] = {CARD_ADDRESS, CARD_CMD_WRITE, 0, 0, (uint8_t)(sector >> 8), (uint8_t)sector};
    const uint8_t sum = checksum(sector, data);
    uint8_t in = 0, end = 0;
    demo_sio_select(CARD_SLOT);
    /* The chain stops at the first failed exchange. The replies to the checksum and the two
       acknowledge bytes are not examined; the end byte alone decides whether the write succeeded. */
    int ok = send_all(head, sizeof head) && send_all(data, SECTOR_BYTES) && demo_sio_exchange(sum, &in, 1) &&
             demo_sio_exchange(0, &in, 1) && demo_sio_exchange(0, &in, 1);
    if (ok)
        demo_sio_exchange(0, &end, 0);
    demo_sio_deselect();
    return ok && end == CARD_END_GOOD;
}

static void clear_sector(void)
{
    for (uint32_t i = 0; i < SECTOR_BYTES; ++i)
        s_sector[i] = 0;
}

static void put32(uint8_t* at, uint32_t v)
{
    at[0] = (uint8_t)v;
    at[1] = (uint8_t)(v >> 8);
    at[2] = (uint8_t)(v >> 16);
    at[3] = (uint8_t)(v >> 24);
}

/* Must come after the last change to the frame's contents, since it sums what is there. For the
   header frame, 'M' ^ 'C' gives 0x0E. */
static void seal_frame(void)
{
    uint8_t x = 0;
    for (uint32_t i = 0; i < FRAME_CHECKSUM; ++i)
        x ^= s_sector[i];
    s_sector[FRAME_CHECKSUM] = x;
}

/* The header frame "MC" and fifteen free directory entries. */
static int format_card(void)
{
    clear_sector();
    s_sector[0] = 'M';
    s_sector[1] = 'C';
    seal_frame();
    if (!write_sector(0, s_sector))
        return 0;
    for (uint32_t e = 1; e <= DIRECTORY_ENTRIES; ++e) {
        clear_sector();
        s_sector[0] = ENTRY_FREE;
        /* 0xFFFF in the link field means that no further block follows. */
        s_sector[8] = s_sector[9] = 0xFF;
        seal_frame();
        if (!write_sector(e, s_sector))
            return 0;
    }
    return 1;
}

static void directory_entry(void)
{
    clear_sector();
    put32(s_sector, ENTRY_FIRST_BLOCK);
    put32(s_sector + 4, BLOCK_BYTES);
    s_sector[8] = s_sector[9] = 0xFF;
    /* The terminating zero is not copied; the cleared sector already supplies it. */
    for (uint32_t i = 0; s_file_name[i] != 0; ++i)
        s_sector[ENTRY_NAME + i] = (uint8_t)s_file_name[i];
    seal_frame();
}

static void title_frame(void)
{
    clear_sector();
    s_sector[0] = 'S';
    s_sector[1] = 'C';
    s_sector[2] = TITLE_ICON_ONE_FRAME;
    s_sector[3] = 1;
    for (uint32_t i = 0; s_title[i] != 0; ++i)
        s_sector[TITLE_TEXT + i] = (uint8_t)s_title[i];
    /* Icon palette: transparent, then the cube's blue and gold. */
    s_sector[TITLE_CLUT + 2] = 0x00;
    /* Colours are 15-bit, low byte first. Entry 1 is 0x6400, blue 25 of 31; entry 2 is 0x1BDE, red
       and green 30, blue 6. Entry 0 stays zero from clear_sector(). */
    s_sector[TITLE_CLUT + 3] = 0x64;
    s_sector[TITLE_CLUT + 4] = 0xDE;
    s_sector[TITLE_CLUT + 5] = 0x1B;
}

/* A 16x16 icon of 4-bit texels: a gold frame around a blue square. */
static void icon_frame(void)
{
    /* Sixteen rows of 8 bytes overwrite all 128, so the sector needs no clearing first. The left
       texel takes the low nibble: in a middle row the first byte is 0x12 and the last 0x21. */
    for (uint32_t y = 0; y < 16u; ++y) {
        for (uint32_t x = 0; x < 16u; x += 2u) {
            const uint8_t left = (x == 0 || y == 0 || y == 15u) ? 2u : 1u;
            const uint8_t right = (x + 1u == 15u || y == 0 || y == 15u) ? 2u : 1u;
            s_sector[y * 8u + x / 2u] = (uint8_t)(left | (right << 4));
        }
    }
}

static void data_frame(const DemoSave* save)
{
    clear_sector();
    put32(s_sector, SAVE_MAGIC0);
    put32(s_sector + 4, SAVE_MAGIC1);
    put32(s_sector + 8, save->frame);
    put32(s_sector + 12, save->angle_x);
    put32(s_sector + 16, save->angle_y);
    seal_frame();
}

static int same_as_check(void)
{
    for (uint32_t i = 0; i < SECTOR_BYTES; ++i) {
        if (s_sector[i] != s_check[i])
            return 0;
    }
    return 1;
}

/* On a card that already has its header, only directory frame 1 and sectors 64 to 66 are written.
   A failure up to the data frame answers DEMO_CARD_NONE, even if earlier sectors were written by
   then. After that, a read-back that fails outright counts the same as one that differs. The title
   and icon are not read back. */
uint32_t demo_card_save(const DemoSave* save)
{
    if (!read_sector(0, s_check))
        return DEMO_CARD_NONE;
    if ((s_check[0] != 'M' || s_check[1] != 'C') && !format_card())
        return DEMO_CARD_NONE;
    const uint32_t block = SAVE_BLOCK * BLOCK_SECTORS;
    directory_entry();
    if (!write_sector(SAVE_BLOCK, s_sector))
        return DEMO_CARD_NONE;
    title_frame();
    if (!write_sector(block, s_sector))
        return DEMO_CARD_NONE;
    icon_frame();
    if (!write_sector(block + 1u, s_sector))
        return DEMO_CARD_NONE;
    data_frame(save);
    if (!write_sector(block + 2u, s_sector))
        return DEMO_CARD_NONE;
    /* Read back the data frame and the directory entry. */
    if (!read_sector(block + 2u, s_check) || !same_as_check())
        return DEMO_CARD_WRITTEN;
    /* s_sector still holds the data frame, so the entry is built again, with the same bytes, for
       the comparison. */
    directory_entry();
    if (!read_sector(SAVE_BLOCK, s_check) || !same_as_check())
        return DEMO_CARD_WRITTEN;
    return DEMO_CARD_VERIFIED;
}
