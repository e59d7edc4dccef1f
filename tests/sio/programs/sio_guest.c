/* The serial-port fixture: a driver of our own that polls the port as a game's pad and card code
   does. It reads the pad of slot 0, writes a sector to the card of slot 0, reads it back, and
   leaves every answer in RAM for the host test. Each byte waits for its answer (STAT bit 1) and,
   where the device acknowledges, for interrupt 7 in I_STAT, which it then acknowledges. */
#define SIO_DATA (*(volatile unsigned char *)0x1F801040)
#define SIO_STAT (*(volatile unsigned short *)0x1F801044)
#define SIO_CTRL (*(volatile unsigned short *)0x1F80104A)
#define I_STAT (*(volatile unsigned int *)0x1F801070)

#define STAT_RX_READY 0x0002
#define CTRL_TALK 0x1003 /* TX enable, select, ACK interrupt enable */
#define CTRL_ACKNOWLEDGE 0x0010
#define IRQ_SIO 0x80
#define POLL_LIMIT 100000
#define SECTOR 0x0123
#define SECTOR_BYTES 128

unsigned char sio_pad_answers[5];
unsigned char sio_write_answers[SECTOR_BYTES + 10];
unsigned char sio_read_answers[SECTOR_BYTES + 12];
unsigned int sio_timeouts;

static unsigned char sector_data[SECTOR_BYTES];

static unsigned char exchange(unsigned char byte, int wait_ack)
{
    unsigned char answer;
    int n;
    SIO_DATA = byte;
    for (n = 0; !(SIO_STAT & STAT_RX_READY); ++n)
        if (n == POLL_LIMIT) {
            ++sio_timeouts;
            break;
        }
    answer = SIO_DATA;
    if (wait_ack) {
        for (n = 0; !(I_STAT & IRQ_SIO); ++n)
            if (n == POLL_LIMIT) {
                ++sio_timeouts;
                break;
            }
        I_STAT = ~IRQ_SIO;
        SIO_CTRL = CTRL_TALK | CTRL_ACKNOWLEDGE;
    }
    return answer;
}

static void read_pad(void)
{
    static const unsigned char cmd[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    int i;
    SIO_CTRL = CTRL_TALK;
    for (i = 0; i < 5; ++i)
        sio_pad_answers[i] = exchange(cmd[i], i < 4);
    SIO_CTRL = 0;
}

static void write_sector(void)
{
    unsigned char sum = (SECTOR >> 8) ^ (SECTOR & 0xFF);
    unsigned char *out = sio_write_answers;
    int i;
    for (i = 0; i < SECTOR_BYTES; ++i) {
        sector_data[i] = (unsigned char)(i * 7 + 3);
        sum ^= sector_data[i];
    }
    SIO_CTRL = CTRL_TALK;
    *out++ = exchange(0x81, 1);
    *out++ = exchange(0x57, 1);
    *out++ = exchange(0x00, 1);
    *out++ = exchange(0x00, 1);
    *out++ = exchange(SECTOR >> 8, 1);
    *out++ = exchange(SECTOR & 0xFF, 1);
    for (i = 0; i < SECTOR_BYTES; ++i)
        *out++ = exchange(sector_data[i], 1);
    *out++ = exchange(sum, 1);
    *out++ = exchange(0x00, 1);
    *out++ = exchange(0x00, 1);
    *out++ = exchange(0x00, 0);
    SIO_CTRL = 0;
}

static void read_sector(void)
{
    unsigned char *out = sio_read_answers;
    int i;
    SIO_CTRL = CTRL_TALK;
    *out++ = exchange(0x81, 1);
    *out++ = exchange(0x52, 1);
    *out++ = exchange(0x00, 1);
    *out++ = exchange(0x00, 1);
    *out++ = exchange(SECTOR >> 8, 1);
    *out++ = exchange(SECTOR & 0xFF, 1);
    for (i = 0; i < SECTOR_BYTES + 5; ++i)
        *out++ = exchange(0x00, 1);
    *out++ = exchange(0x00, 0);
    SIO_CTRL = 0;
}

int main(void)
{
    int i;
    unsigned int same = 1;
    read_pad();
    write_sector();
    read_sector();
    for (i = 0; i < SECTOR_BYTES; ++i)
        if (sio_read_answers[10 + i] != sector_data[i])
            same = 0;
    return same && sio_timeouts == 0 ? 0x600D : 0xBAD;
}
