// Snapshot section 13: a section taken in the middle of a card read and restored into a fresh port
// continues the transfer byte for byte; the short section without the rumble tail; and sections
// with values the port cannot hold are refused without changing anything.
#include "tests/sio/sio_fixture.h"

namespace sio_test {
namespace {

using Bytes = std::vector<uint8_t>;

class SnapshotTest : public SioTest {
protected:
    void SetUp() override
    {
        SioTest::SetUp();
        insert_blank_cards(folder_.path() / "cards");
    }

    static Bytes take()
    {
        Bytes s(sio_snapshot_bytes());
        EXPECT_EQ(sio_snapshot_write(s.data()), 1);
        return s;
    }
};

// The read of sector 0, from its first byte to its end byte.
const Bytes kRead = [] {
    Bytes b = {0x81, 0x52, 0x00, 0x00, 0x00, 0x00};
    b.resize(140, 0x00);
    return b;
}();

TEST_F(SnapshotTest, SectionTakenMidReadContinuesTheTransferAfterRestore)
{
    EXPECT_EQ(sio_snapshot_bytes(), 557u);
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    transfer({0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});  // pad 0 in configuration mode
    sio_write(kCtrl, kCtrlTalk);
    for (size_t i = 0; i < 20; ++i)
        exchange(kRead[i]);
    sio_write(kData, kRead[20]);
    run(500);  // mid-shift
    const Bytes saved = take();

    std::vector<Answer> expected;
    run(kByteCycles - 500);
    expected.push_back({uint8_t(sio_read(kData)), false});
    for (size_t i = 21; i < kRead.size(); ++i)
        expected.push_back(exchange(kRead[i]));

    sio_init();
    ASSERT_EQ(sio_snapshot_read(saved.data(), saved.size()), 1);
    EXPECT_EQ(take(), saved);
    std::vector<Answer> again;
    run(kByteCycles - 500);
    again.push_back({uint8_t(sio_read(kData)), false});
    for (size_t i = 21; i < kRead.size(); ++i)
        again.push_back(exchange(kRead[i]));
    EXPECT_EQ(again, expected);
    EXPECT_EQ(expected.back().rx, 0x47);
    EXPECT_EQ(answers(transfer({0x01, 0x42}))[1], 0xF3);  // configuration mode came back with the section
}

// A port started again (a second boot in one process) takes the same bytes to the same section as
// the first time: no count of the bytes before it carries over.
TEST_F(SnapshotTest, APortStartedAgainWritesTheSameSectionForTheSameBytes)
{
    const auto traffic = [&] {
        transfer({0x01, 0x42, 0x00, 0x00, 0x00});
        sio_write(kCtrl, kCtrlTalk);
        for (size_t i = 0; i < 20; ++i)
            exchange(kRead[i]);
        return take();
    };
    const Bytes first = traffic();
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_connected(1, 1);
    EXPECT_EQ(traffic(), first);
}

TEST_F(SnapshotTest, SectionWithoutTheRumbleTailGetsTheOldMapAndQuietMotors)
{
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    transfer({0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    transfer({0x01, 0x4D, 0x00, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05});
    const Bytes full = take();
    ASSERT_EQ(sio_snapshot_read(full.data(), 541), 1);
    const Bytes after = take();
    for (int port = 0; port < 2; ++port)
        EXPECT_EQ(Bytes(after.begin() + 541 + 6 * port, after.begin() + 547 + 6 * port),
                  (Bytes{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(after.begin() + 553, after.end()), (Bytes{0, 0, 0, 0}));
}

TEST_F(SnapshotTest, SectionEnds)
{
    uint32_t ends[kSioSnapshotParts] = {};
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(ends), std::end(ends)), (std::vector<uint32_t>{10, 38, 475, 533, 557}));
}

void put_i32(Bytes& b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

TEST_F(SnapshotTest, OutOfRangeValuesAreRefusedAndChangeNothing)
{
    sio_write(kCtrl, kCtrlTalk);
    for (size_t i = 0; i < 12; ++i)
        exchange(kRead[i]);  // in the middle of the data: card state 10
    const Bytes live = take();
    struct Case {
        const char* name;
        size_t offset;
        int width;  // 1 or 4 bytes
        int32_t value;
    };
    const Case cases[] = {
        {"pad protocol state", 13, 4, 3},
        {"selected slot", 17, 4, 2},
        {"pad response index", 30, 1, 9},
        {"card state", 38, 4, 23},
        {"negative card state", 38, 4, -1},
        {"card slot", 42, 4, 2},
        {"card data index", 179, 4, 129},
        {"card data index at the end while reading data", 179, 4, 128},
        {"slot record 0 state", 185, 4, 40},
        {"slot record 0 data index", 185 + 137, 4, -5},
        {"slot record 1 data index", 328 + 137, 4, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = live;
        if (c.width == 1)
            bad[c.offset] = uint8_t(c.value);
        else
            put_i32(bad, c.offset, c.value);
        EXPECT_EQ(sio_snapshot_read(bad.data(), bad.size()), 0);
        EXPECT_EQ(take(), live);
    }
    for (size_t length : {size_t(0), size_t(540), size_t(542), size_t(556), size_t(558)})
        EXPECT_EQ(sio_snapshot_read(live.data(), length), 0) << length;
    EXPECT_EQ(sio_snapshot_read(nullptr, 557), 0);
    EXPECT_EQ(take(), live);
}

}  // namespace
}  // namespace sio_test
