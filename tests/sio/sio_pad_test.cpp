// The pad protocol through the port: reply tables of digital and analog pads, configuration mode,
// mode lock and host requests, rumble mapping, the legacy answer mode, and empty ports.
#include "tests/sio/sio_fixture.h"

namespace sio_test {
namespace {

using PadTest = SioTest;
using Bytes = std::vector<uint8_t>;

// Buttons: cross (bit 14) and start (bit 3) held, active low.
inline constexpr uint16_t kButtons = 0xFFFF & ~0x4000 & ~0x0008;
// kButtons is 0xBFF7 and the pad sends the low byte first: 0xF7, then 0xBF.
inline constexpr uint8_t kB0 = uint8_t(kButtons);
inline constexpr uint8_t kB1 = uint8_t(kButtons >> 8);

// The ACK counterpart of answers(): one entry for each byte sent, in order.
std::vector<bool> acks(const std::vector<Answer>& a)
{
    std::vector<bool> out;
    for (const Answer& x : a)
        out.push_back(x.ack);
    return out;
}

// The missing ACK is how the pad says that its reply is over: a digital read is five bytes long,
// so the fifth has none.
TEST_F(PadTest, DigitalReadAnswersButtonsWithAckAfterEveryByteButTheLast)
{
    sio_set_pad_state_slot(0, kButtons);
    const std::vector<Answer> a = transfer({0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(answers(a), (Bytes{0xFF, 0x41, 0x5A, kB0, kB1}));
    EXPECT_EQ(acks(a), (std::vector<bool>{true, true, true, true, false}));
}

// Each row sets up a pad, runs the transfers in `before` and compares the whole reply to `sent`.
// The second answer tells the mode: 0x41 digital, 0x73 analog, 0xF3 configuration, and 0xFF for a
// refused command.
TEST_F(PadTest, ReplyTables)
{
    struct Case {
        const char* name;
        bool analog;
        bool legacy;
        std::vector<Bytes> before;  // transfers that set the pad up
        Bytes sent;
        Bytes expected;
    };
    // The fourth byte selects the direction: 0x01 enters configuration mode, 0x00 leaves it. The
    // reply still belongs to the mode before the change, except with the legacy switch on, where
    // it has the configuration form at once.
    const Bytes kEnter = {0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::vector<Case> cases = {
        {"analog read", true, false, {}, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0x73, 0x5A, kB0, kB1, 0x80, 0x80, 0x80, 0x80}},
        {"read in configuration mode", false, false, {kEnter}, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, kB0, kB1, 0x80, 0x80, 0x80, 0x80}},
        {"digital enter", false, false, {}, {0x01, 0x43, 0x00, 0x01, 0x00}, {0xFF, 0x41, 0x5A, kB0, kB1}},
        {"leave", false, false, {kEnter}, {0x01, 0x43, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}},
        {"status digital", false, false, {kEnter}, {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}},
        {"status analog", true, false, {kEnter}, {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00}},
        {"table 46", false, false, {kEnter}, {0x01, 0x46, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
        {"table 4C", false, false, {kEnter}, {0x01, 0x4C, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},
        {"status outside configuration", false, false, {}, {0x01, 0x45, 0x00}, {0xFF, 0xFF, 0xFF}},
        {"unknown command", false, false, {kEnter}, {0x01, 0x40, 0x00}, {0xFF, 0xFF, 0xFF}},
        {"legacy enter", false, true, {}, {0x01, 0x43, 0, 0x01, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}},
        {"legacy never enters", false, true, {kEnter}, {0x01, 0x42, 0x00, 0x00, 0x00},
         {0xFF, 0x41, 0x5A, kB0, kB1}},
        {"legacy status outside", false, true, {}, {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}},
        {"legacy refuses 44", false, true, {}, {0x01, 0x44, 0x00}, {0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every row from a fresh port, so configuration mode left on by one row cannot
        // reach the next. The pad settings below must follow it.
        SetUp();
        sio_set_pad_state_slot(0, kButtons);
        sio_set_pad_analog(0, c.analog, 0x80, 0x80, 0x80, 0x80);
        sio_set_legacy_cfg(c.legacy);
        for (const Bytes& b : c.before)
            transfer(b);
        EXPECT_EQ(answers(transfer(c.sent)), c.expected);
    }
    // The switch belongs to the process and not to this fixture, so it is put back for the tests
    // that run later.
    sio_set_legacy_cfg(0);
}

// Command 0x44 takes the mode in its fourth byte and the lock in its fifth: 01 03 is analog and
// locked, 00 02 is digital and unlocked. It works only between an enter and a leave, hence the
// three transfers around each change.
TEST_F(PadTest, ConfigurationSwitchesToAnalogAndTheLockHoldsOffAHostRequest)
{
    // Five bytes are enough here because the pad is still digital; the later enter, sent to an
    // analog pad, has nine.
    transfer({0x01, 0x43, 0x00, 0x01, 0x00});
    transfer({0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    transfer({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    sio_request_pad_type(0, 0);
    // Two bytes suffice, as the second answer carries the mode. Asking twice shows that the
    // request does not slip in after one more transfer.
    EXPECT_EQ(answers(transfer({0x01, 0x42}))[1], 0x73);  // locked: the request waits
    EXPECT_EQ(answers(transfer({0x01, 0x42}))[1], 0x73);
    transfer({0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    transfer({0x01, 0x44, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00});  // digital, unlocked
    transfer({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(answers(transfer({0x01, 0x42, 0x00, 0x00, 0x00}))[1], 0x41);
    EXPECT_EQ(sio_get_pad_analog(0), 0);
}

// The map has one entry per data byte of a read: 0x00 sends that byte to the small motor, 0x01 to
// the large one, and 0xFF to neither. With 00 01 FF FF FF FF, the read's FF 80 gives small 0xFF
// and large 0x80.
TEST_F(PadTest, RumbleMapRoutesDataBytesToTheMotors)
{
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    transfer({0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    transfer({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    transfer({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    transfer({0x01, 0x42, 0x00, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00});
    uint8_t small = 0;
    uint8_t large = 0;
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0x80);
    EXPECT_EQ(small, 0xFF);
    EXPECT_EQ(large, 0x80);
    // The map reads back through 0x4D in configuration mode.
    transfer({0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    // 0x4D also sets the map, so the query sends the same six values again.
    EXPECT_EQ(answers(transfer({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF})),
              (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    sio_set_pad_connected(0, 0);
    // small and large still hold the earlier values here, so a zero shows that the getter
    // overwrites them for a missing pad.
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0);
    EXPECT_EQ(small, 0);
}

TEST_F(PadTest, PadWithoutConfigurationAnswersOnlyReads)
{
    sio_set_pad_config_capable(0, 0);
    // 0x43 gets the same 0xFF as an unknown command, while a plain read still works; no buttons
    // were set, so both button bytes are 0xFF.
    EXPECT_EQ(answers(transfer({0x01, 0x43, 0x00})), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(answers(transfer({0x01, 0x42, 0x00, 0x00, 0x00})), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
}

TEST_F(PadTest, EmptyPortAndSecondSlot)
{
    sio_set_pad_connected(1, 0);
    const std::vector<Answer> empty = transfer({0x01, 0x42, 0x00}, 1);
    EXPECT_EQ(answers(empty), (Bytes{0xFF, 0xFF, 0xFF}));
    // The data alone looks like a refused command, which also answers 0xFF throughout. Only the
    // missing ACK on the address byte tells an empty port apart.
    EXPECT_FALSE(empty[0].ack);
    sio_set_pad_connected(1, 1);
    sio_set_pad_state_slot(1, kButtons);
    // Slot 0 has nothing held, so an answer taken from the wrong port would show 0xFF 0xFF.
    sio_set_pad_state_slot(0, 0xFFFF);
    EXPECT_EQ(answers(transfer({0x01, 0x42, 0x00, 0x00, 0x00}, 1)), (Bytes{0xFF, 0x41, 0x5A, kB0, kB1}));
}

// Ports are 0 and 1. For others the getters return fixed values: -1 for buttons, 0 for connected
// and 0x80 for the sticks.
TEST_F(PadTest, HostGettersIgnorePortsOutOfRange)
{
    sio_set_pad_state_slot(2, 0x1234);
    sio_set_pad_sticks(-1, 1, 2, 3, 4);
    EXPECT_EQ(sio_get_pad_buttons_slot(2), -1);
    EXPECT_EQ(sio_get_pad_connected(2), 0);
    // Starts at zero so that the 0x80 can only come from the getter.
    uint8_t sticks[4] = {};
    sio_get_pad_sticks(5, sticks);
    EXPECT_EQ(sticks[0], 0x80);
    // A valid port, by contrast, gives back what was set, in argument order: the last value, 4,
    // lands in sticks[3].
    sio_set_pad_sticks(1, 1, 2, 3, 4);
    sio_get_pad_sticks(1, sticks);
    EXPECT_EQ(sticks[3], 4);
}

}  // namespace
}  // namespace sio_test
