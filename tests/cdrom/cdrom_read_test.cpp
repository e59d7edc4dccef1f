// The read pipeline: sector timing at each speed, what a sector holds in each mode, the data and
// DMA ports, deferred INT1, warm routes and the load-in-progress answer.
#include "runtime/diag/debug_server.h"
#include "tests/cdrom/cdrom_drive.h"

using namespace cdrom_test;

namespace {

constexpr uint32_t kFirstSector1x = 903168;
constexpr uint32_t kSector1x = 451584;

void set_request(uint8_t v)
{
    cdrom_write(kStatus, 0);
    cdrom_write(kPort3, v);
}

// The cycles from `from` until the next INT1 is flagged, acknowledged at once.
int64_t next_sector(uint64_t from)
{
    if (run_until_flag(3000000) < 0)
        return -1;
    EXPECT_EQ(flag(), 1);
    const int64_t t = int64_t(psx_cycle_count - from);
    ack();
    return t;
}

// Asks the drive for its next-event distance and whether it is steady, advances half of it (a
// fixed stretch when there is none) and tells whether the answer fell by exactly that advance.
bool distance_falls_by_the_advance(bool* steady)
{
    constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
    constexpr uint32_t kIdleStretch = 100000;
    const uint32_t d = cdrom_cycles_to_irq(0xFF);
    *steady = cdrom_irq_distance_steady();
    const uint32_t k = d == kNoEvent ? kIdleStretch : d / 2;
    psx_cycle_count += k;
    cdrom_advance(k);
    return cdrom_cycles_to_irq(0xFF) == (d == kNoEvent ? d : d - k);
}

std::vector<uint8_t> read_port_bytes(size_t n)
{
    std::vector<uint8_t> out(n);
    for (auto& b : out)
        b = uint8_t(cdrom_read(kPort2));
    return out;
}

TEST_F(DriveTest, FirstSectorAfterTwoPeriodsThenOnePerPeriod)
{
    mount_raw();
    const struct {
        const char* name;
        uint8_t mode;
        uint32_t first, period;
    } cases[] = {{"single", 0x00, kFirstSector1x, kSector1x}, {"double", 0x80, 451584, 225792}};
    for (const auto& c : cases) {
        const uint64_t at = start_read(16, c.mode);
        // The guest sees the line 5,000 cycles after the flag.
        ASSERT_GE(run_until_line(2000000), 0) << c.name;
        EXPECT_EQ(psx_cycle_count - at, c.first + 5000u) << c.name;
        uint64_t prev = at + c.first;
        ack();
        for (int i = 0; i < 3; ++i) {
            const int64_t t = next_sector(prev);
            EXPECT_EQ(t, int64_t(c.period)) << c.name << " sector " << i;
            prev += c.period;
        }
        send(0x09);
        next_answer();
        next_answer();
    }
}

TEST_F(DriveTest, AcceleratedSpeedsAndTheirFloor)
{
    mount_raw();
    const struct {
        const char* name;
        int divisor, budget;
        uint8_t mode;
        uint32_t period;
    } cases[] = {
        {"instant_32", 0, 32, 0x00, 17640},
        {"instant_4096_floor", 0, 4096, 0x00, 500},
        {"divisor_2", 2, 32, 0x00, kSector1x / 2},
        {"divisor_2_whole_sector_real_time", 2, 32, 0x20, kSector1x},
        {"divisor_4_double", 4, 32, 0x80, 225792 / 4},
    };
    for (const auto& c : cases) {
        cdrom_set_game_speed(c.divisor);
        cdrom_set_instant_rate(c.budget);
        const uint64_t at = start_read(8, c.mode);
        // The BIOS reads at real time until the game has started.
        EXPECT_EQ(next_sector(at), int64_t(c.mode & 0x80 ? 451584 : kFirstSector1x)) << c.name;
        cdrom_notify_game_started();
        send(0x09);
        next_answer();
        next_answer();
        const uint64_t again = start_read(8, c.mode);
        const uint32_t first = c.mode & 0x20 ? 2 * c.period : c.divisor == 0 ? c.period : 2 * c.period;
        uint64_t prev = again + first;
        EXPECT_EQ(next_sector(again), int64_t(first)) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(next_sector(prev), int64_t(c.period)) << c.name << " sector " << i;
            prev += c.period;
        }
        send(0x09);
        next_answer();
        next_answer();
        cdrom_init(nullptr);  // the divisor goes back to real time
    }
    cdrom_set_game_speed(1);
    cdrom_set_instant_rate(32);
}

TEST_F(DriveTest, InstantBudgetIsClamped)
{
    cdrom_set_instant_rate(0);
    EXPECT_EQ(cdrom_get_instant_rate(), 1);
    cdrom_set_instant_rate(100000);
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
    cdrom_set_instant_rate(32);
}

TEST_F(DriveTest, PauseWhileReadingWaitsByPosition)
{
    mount_raw();
    start_read(4500);  // beyond the image: zeros, but the drive reads on
    const uint64_t at = psx_cycle_count;
    send(0x09);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
    ack();
    ASSERT_GE(run_until_flag(5000000), 0);
    EXPECT_EQ(psx_cycle_count - at, 2u * (1124584 + 42596));
    EXPECT_EQ(flag(), 2);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
    ack();
    EXPECT_EQ(cdrom_data_read_active(), 0);
}

TEST_F(DriveTest, SectorBytesThroughTheDataPort)
{
    mount_raw();
    const uint64_t at = start_read(16);
    ASSERT_GT(next_sector(at), 0);
    EXPECT_EQ(cdrom_read(kPort2), 0u);  // the data request is off
    EXPECT_EQ(cdrom_read(kStatus) & 0x40, 0u);
    set_request(0x80);
    EXPECT_EQ(cdrom_read(kStatus) & 0x40, 0x40u);
    const std::vector<uint8_t> got = read_port_bytes(2048);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(got[i], user_byte(16, i)) << i;
    EXPECT_EQ(cdrom_read(kStatus) & 0x40, 0u);
    EXPECT_EQ(cdrom_read(kPort2), 0u);
    // Clearing the request rewinds the current sector.
    set_request(0x00);
    set_request(0x80);
    EXPECT_EQ(cdrom_read(kPort2), user_byte(16, 0));
}

TEST_F(DriveTest, DmaPortWordsAndSectorSizes)
{
    const struct {
        const char* name;
        bool raw;
        uint8_t mode;
        uint32_t words;
        uint32_t user_offset;  // where the user data start in the slot
    } cases[] = {
        {"data", true, 0x00, 512, 0},
        {"whole_sector_raw", true, 0x20, 585, 12},
        {"whole_sector_cooked", false, 0x20, 515, 12},
        {"data_cooked", false, 0x00, 512, 0},
    };
    for (const auto& c : cases) {
        mount(c.raw ? write_raw_disc(dir_) : write_cooked_disc(dir_));
        const uint64_t at = start_read(20, c.mode);
        EXPECT_EQ(cdrom_dma_sector_word_count(), c.mode ? 585u : 512u) << c.name;  // no sector yet
        ASSERT_GT(next_sector(at), 0) << c.name;
        EXPECT_EQ(cdrom_dma_ready(), 0) << c.name;
        EXPECT_EQ(cdrom_dma_read(), 0u) << c.name;
        set_request(0x80);
        EXPECT_EQ(cdrom_dma_sector_word_count(), c.words) << c.name;
        std::vector<uint8_t> bytes;
        for (uint32_t w = 0; w < c.words; ++w) {
            ASSERT_EQ(cdrom_dma_ready(), 1) << c.name << " word " << w;
            const uint32_t v = cdrom_dma_read();
            for (int k = 0; k < 4; ++k)
                bytes.push_back(uint8_t(v >> (8 * k)));
        }
        EXPECT_EQ(cdrom_dma_ready(), 0) << c.name;
        EXPECT_EQ(cdrom_dma_read(), 0u) << c.name;
        if (c.mode & 0x20) {
            // Header of 00:02:20, Mode 2; a cooked image has eight zero subheader bytes.
            const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 4);
            EXPECT_EQ(header, (std::vector<uint8_t>{0x00, 0x02, 0x20, 0x02})) << c.name;
            const std::vector<uint8_t> subheader(bytes.begin() + 4, bytes.begin() + 12);
            if (!c.raw) {
                EXPECT_EQ(subheader, std::vector<uint8_t>(8, 0)) << c.name;
            }
        }
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(bytes[c.user_offset + i], user_byte(20, i)) << c.name << " byte " << i;
        send(0x09);
        next_answer();
        next_answer();
        set_request(0x00);
    }
}

TEST_F(DriveTest, ReadAgainContinuesUnlessSetlocMovedIt)
{
    mount_raw();
    const uint64_t at = start_read(10);
    ASSERT_GT(next_sector(at), 0);
    set_request(0x80);
    read_port_bytes(100);
    send(0x06);  // no Setloc since: the read goes on, the sector keeps its position
    EXPECT_EQ(flag(), 3);
    ack();
    EXPECT_EQ(cdrom_read(kPort2), user_byte(10, 100));
    const uint64_t now = psx_cycle_count;
    send(0x02, {0x00, 0x02, 0x25});
    next_answer();
    send(0x06);  // restarts at LBA 25 with an empty buffer
    ack();
    EXPECT_EQ(cdrom_read(kPort2), 0u);
    EXPECT_EQ(next_sector(now) > int64_t(kFirstSector1x), true);
    set_request(0x80);
    EXPECT_EQ(cdrom_read(kPort2), user_byte(25, 0));
}

TEST_F(DriveTest, FilterModeSkipsRealTimeAudioSectors)
{
    mount_raw();
    const uint64_t at = start_read(kXaSector - 1, 0x08);
    ASSERT_GT(next_sector(at), 0);
    send(0x10);  // GetlocL: the sector before the audio sector, a data sector
    Answer a = next_answer();
    ASSERT_EQ(a.bytes.size(), 8u);
    EXPECT_EQ(a.bytes[2], 0x29);  // 00:02:29
    const uint64_t from = psx_cycle_count;
    ASSERT_GT(next_sector(from), int64_t(kSector1x));  // the audio sector brought no INT1
    set_request(0x80);
    EXPECT_EQ(cdrom_read(kPort2), user_byte(kXaSector + 1, 0));
}

TEST_F(DriveTest, SectorArrivingWhileFlaggedIsDeferredUntilTheAcknowledge)
{
    mount_raw();
    const uint64_t at = start_read(5);
    ASSERT_GT(next_sector(at), 0);
    send(0x01);  // INT3 left unacknowledged while the next sector arrives
    run(kSector1x + 1000);
    EXPECT_EQ(flag(), 3);
    const uint64_t acked = psx_cycle_count;
    ack();
    EXPECT_EQ(flag(), 0);
    ASSERT_GE(run_until_flag(10000), 0);
    EXPECT_EQ(psx_cycle_count - acked, 500u);
    EXPECT_EQ(flag(), 1);
    set_request(0x80);
    EXPECT_EQ(cdrom_read(kPort2), user_byte(6, 0));
}

TEST_F(DriveTest, WarmRouteServesItsSeeksAtItsRate)
{
    mount_raw();
    const int32_t lbas[] = {20, 30};
    cdrom_register_warm_route(10, lbas, 2, 64);
    cdrom_register_warm_route(10, nullptr, 2, 64);  // ignored
    auto seek_read = [](int lba) {
        const uint64_t at = start_read(lba);
        const int64_t t = next_sector(at);
        send(0x09);
        next_answer();
        next_answer();
        return t;
    };
    EXPECT_EQ(seek_read(10), int64_t(kFirstSector1x));  // arms the route
    EXPECT_EQ(seek_read(20), int64_t(564480 / 64));     // the first entry activates it
    EXPECT_EQ(seek_read(20), int64_t(564480 / 64));     // the same LBA again changes nothing
    EXPECT_EQ(seek_read(30), int64_t(564480 / 64));     // the next entry
    EXPECT_EQ(seek_read(35), int64_t(kFirstSector1x));  // anything else ends it
    EXPECT_EQ(cdrom_warm_route_set_enabled(0), 0);
    EXPECT_EQ(seek_read(10), int64_t(kFirstSector1x));
    EXPECT_EQ(seek_read(20), int64_t(kFirstSector1x));
}

TEST_F(DriveTest, LoadInProgressWhileReadingAndThirtyFramesAfter)
{
    mount_raw();
    s_frame_count = 100;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    const uint64_t at = start_read(5);
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    ASSERT_GT(next_sector(at), 0);
    send(0x09);
    next_answer();
    next_answer();
    EXPECT_EQ(cdrom_data_read_active(), 0);
    s_frame_count = 130;
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    s_frame_count = 131;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    s_frame_count = 0;
}

}  // namespace

// Where the drive reports its distance steady it falls by exactly an advance shorter than it: idle,
// a command answering, a real-time read. An accelerated read whose consumer is behind holds its
// delay while the answer still names it, and the drive reports that.
TEST_F(DriveTest, ASteadyDistanceFallsByExactlyTheAdvance)
{
    mount_raw();
    bool steady = false;
    EXPECT_TRUE(distance_falls_by_the_advance(&steady));
    EXPECT_TRUE(steady) << "idle";
    send(0x01);
    EXPECT_TRUE(distance_falls_by_the_advance(&steady));
    EXPECT_TRUE(steady) << "command answering";
    next_answer();
    start_read(5);
    EXPECT_TRUE(distance_falls_by_the_advance(&steady));
    EXPECT_TRUE(steady) << "real-time read";
    send(0x09);
    next_answer();
    next_answer();

    cdrom_set_game_speed(2);
    cdrom_notify_game_started();
    start_read(5);
    ASSERT_GE(run_until_flag(3000000), 0);
    run(cdrom_cycles_to_irq(0xFF));  // the INT1 presented: the held read delay is the answer
    EXPECT_FALSE(distance_falls_by_the_advance(&steady));
    EXPECT_FALSE(steady) << "accelerated read, INT1 not acknowledged";
    cdrom_init(nullptr);
    cdrom_set_game_speed(1);
}
