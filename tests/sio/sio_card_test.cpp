// The memory-card protocol through the port, on blank card files: sector reads, identify, writes
// with good and bad checksums reaching the file at once, FLAG per slot, and what an empty slot or a
// sector beyond the card answers.
#include <numeric>

#include "tests/sio/sio_fixture.h"

namespace sio_test {
namespace {

using Bytes = std::vector<uint8_t>;

// FLAG is the answer to the second byte sent. It stays 0x08 until the card has taken a good write,
// then reads 0x00.
inline constexpr uint8_t kFlagUnwritten = 0x08;
inline constexpr uint8_t kEndGood = 0x47;
inline constexpr uint8_t kEndBadChecksum = 0x4E;
inline constexpr size_t kSectorBytes = 128;

class CardTest : public SioTest {
protected:
    void SetUp() override
    {
        // The base set-up initialises the port and leaves both slots empty, so the cards must go
        // in after it.
        SioTest::SetUp();
        insert_blank_cards(cards_);
    }

    static Bytes read_command(uint16_t sector)
    {
        Bytes b = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
        // The 134 zero bytes clock out the rest of the 140 answers: four more header bytes, 128
        // data bytes, the checksum and the end byte.
        b.resize(b.size() + 134, 0x00);
        return b;
    }

    static Bytes write_command(uint16_t sector, const Bytes& data, uint8_t checksum)
    {
        // Six header bytes, the data, its checksum and three zero bytes that clock out 0x5C, 0x5D
        // and the end byte: 138 for a full sector.
        Bytes b(6 + data.size() + 4, 0x00);
        const uint8_t head[] = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
        std::copy(std::begin(head), std::end(head), b.begin());
        std::copy(data.begin(), data.end(), b.begin() + 6);
        b[6 + data.size()] = checksum;
        return b;
    }

    // XOR of both sector-number bytes and the data. For sector 0x0040 with pattern(), whose 128
    // consecutive values cancel out, it is 0x40.
    static uint8_t checksum_of(uint16_t sector, const Bytes& data)
    {
        return std::accumulate(data.begin(), data.end(), uint8_t((sector >> 8) ^ (sector & 0xFF)),
                               [](uint8_t x, uint8_t b) { return uint8_t(x ^ b); });
    }

    Bytes card_file(int slot) const
    {
        // Slots count from 0 but the file names from 1. Reading the file, not the port, shows what
        // has really been stored.
        const std::string text = corvane_test::TempFolder::read(cards_ / ("card" + std::to_string(slot + 1) + ".mcd"));
        return Bytes(text.begin(), text.end());
    }

    // folder_ is a base-class member, so it is already built when this initialiser uses it.
    std::filesystem::path cards_ = folder_.path() / "cards";
};

Bytes data_of(const std::vector<Answer>& a)
{
    Bytes out;
    // The sector data is answers 10 to 137. A transfer cut short gives a shorter result, so the
    // comparison fails instead of reading past the end.
    for (size_t i = 10; i < 138 && i < a.size(); ++i)
        out.push_back(a[i].rx);
    return out;
}

Bytes pattern()
{
    Bytes data(kSectorBytes);
    std::iota(data.begin(), data.end(), uint8_t(0x30));
    return data;
}

TEST_F(CardTest, SectorZeroOfABlankCard)
{
    const std::vector<Answer> a = transfer(read_command(0));
    ASSERT_EQ(a.size(), 140u);
    const Bytes rx = answers(a);
    EXPECT_EQ(Bytes(rx.begin(), rx.begin() + 10),
              (Bytes{0xFF, kFlagUnwritten, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00}));
    Bytes header(kSectorBytes, 0x00);
    header[0] = 'M';
    header[1] = 'C';
    // 'M' ^ 'C' is 0x4D ^ 0x43 = 0x0E. With this last byte the sector XORs to zero, which is why
    // the transfer checksum of sector 0 is 0x00.
    header[127] = 0x0E;
    EXPECT_EQ(data_of(a), header);
    EXPECT_EQ(a[138].rx, 0x00);  // checksum
    EXPECT_EQ(a[139], (Answer{kEndGood, false}));
    for (size_t i = 0; i < 139; ++i)
        EXPECT_TRUE(a[i].ack) << "byte " << i;
}

TEST_F(CardTest, IdentifyOfANeverWrittenCard)
{
    // The last four answers, 0x0400 and 0x0080, agree with the 1024 sectors and 128 bytes per
    // sector used in the other tests.
    EXPECT_EQ(answers(transfer({0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})),
              (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
}

TEST_F(CardTest, GoodWriteReachesTheFileAtOnceAndClearsFlagForThatSlotOnly)
{
    const uint16_t sector = 0x0040;
    const Bytes data = pattern();
    const std::vector<Answer> a = transfer(write_command(sector, data, checksum_of(sector, data)));
    ASSERT_EQ(a.size(), 138u);
    const Bytes rx = answers(a);
    // From the sector bytes on, each answer repeats the byte sent just before it, so the low byte
    // 0x40 comes back one place late, at index 6.
    EXPECT_EQ(Bytes(rx.begin(), rx.begin() + 7), (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x40}));
    EXPECT_EQ(Bytes(rx.end() - 3, rx.end()), (Bytes{0x5C, 0x5D, kEndGood}));
    EXPECT_FALSE(a.back().ack);

    const Bytes file = card_file(0);
    ASSERT_EQ(file.size(), size_t(kMemcardBytes));
    // Sector 0x40 starts at byte 0x40 * 128 = 0x2000 of the file.
    EXPECT_EQ(Bytes(file.begin() + sector * kSectorBytes, file.begin() + (sector + 1) * kSectorBytes), data);
    EXPECT_EQ(data_of(transfer(read_command(sector))), data);

    EXPECT_EQ(answers(transfer({0x81, 0x53, 0, 0, 0, 0, 0, 0}))[1], 0x00);
    EXPECT_EQ(answers(transfer({0x81, 0x53, 0, 0, 0, 0, 0, 0}, 1))[1], kFlagUnwritten);
}

TEST_F(CardTest, BadChecksumChangesNothing)
{
    const uint16_t sector = 0x0041;
    const Bytes before = card_file(0);
    const Bytes data = pattern();
    // Flipping one bit is enough: the right checksum is 0x41 here and 0x40 is sent.
    const std::vector<Answer> a = transfer(write_command(sector, data, uint8_t(checksum_of(sector, data) ^ 1)));
    EXPECT_EQ(a.back().rx, kEndBadChecksum);
    EXPECT_EQ(card_file(0), before);
    EXPECT_EQ(data_of(transfer(read_command(sector))), Bytes(kSectorBytes, 0xFF));
}

TEST_F(CardTest, SectorsBeyondTheCardReadAsFFAndRefuseWrites)
{
    // Sectors run from 0 to 1023, so 1024 is the first one past the end.
    const std::vector<Answer> a = transfer(read_command(1024));
    EXPECT_EQ(data_of(a), Bytes(kSectorBytes, 0xFF));
    EXPECT_EQ(a.back().rx, 0xFF);
    const Bytes data = pattern();
    EXPECT_EQ(transfer(write_command(1024, data, checksum_of(1024, data))).back().rx, 0xFF);
}

TEST_F(CardTest, EmptySlotAndUnknownCommandAnswerWithoutAck)
{
    const MemcardSlotConfig only_first[2] = {{1, nullptr}, {0, nullptr}};
    memcard_init_slots(cards_.c_str(), only_first);
    const std::vector<Answer> empty = transfer({0x81, 0x52, 0x00}, 1);
    // An empty slot does not even acknowledge its address; a present card does, and only then
    // refuses the command.
    EXPECT_EQ(empty[0], (Answer{0xFF, false}));
    const std::vector<Answer> unknown = transfer({0x81, 0x99, 0x00});
    EXPECT_EQ(unknown[0], (Answer{0xFF, true}));
    EXPECT_EQ(unknown[1], (Answer{0xFF, false}));
    EXPECT_EQ(sio_card_protocol_active(), 0);
}

TEST_F(CardTest, SelectFallingMidCommandEndsItAndThePortServesThePadAndTheCardAgain)
{
    sio_write(kCtrl, kCtrlTalk);
    // Uses exchange() because transfer() would drop select itself at the end.
    for (uint8_t b : {0x81, 0x52, 0x00})
        exchange(b);
    EXPECT_EQ(sio_card_protocol_active(), 1);
    sio_write(kCtrl, kCtrlTx | kCtrlAckIrq);  // select falls with the read torn after its third byte
    EXPECT_EQ(sio_card_protocol_active(), 0);
    EXPECT_EQ(answers(transfer({0x01, 0x42, 0x00, 0x00, 0x00})), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
    // Answer 4 is reached only if the card takes 0x81 as the start of a new command.
    EXPECT_EQ(answers(transfer({0x81, 0x53, 0, 0, 0, 0, 0, 0}))[4], 0x04);
}

}  // namespace
}  // namespace sio_test
