// The command set's responses, and the interrupt model: flag at once, line 2 after 5,000 cycles,
// one presentation per interrupt, queued commands and second responses around the acknowledge.
#include "tests/cdrom/cdrom_drive.h"

using namespace cdrom_test;

namespace {

struct CommandCase {
    const char* name;
    bool disc;
    std::vector<std::vector<uint8_t>> setup;  // opcode then parameters, each answered and acknowledged
    std::vector<uint8_t> command;
    Answer first;
    Answer second;  // kind 0: none comes
};

std::vector<CommandCase> command_cases()
{
    // The raw disc: 40 data sectors, then a 200-sector audio track: track 2 at 00:02 (LBA 40 + 150),
    // the lead-out at 00:05 (LBA 240 + 150).
    return {
        {"getstat", true, {}, {0x01}, {3, {0x02}}, {0, {}}},
        {"getstat_no_disc", false, {}, {0x01}, {3, {0x10}}, {0, {}}},
        {"test_version", true, {}, {0x19, 0x20}, {3, {0x94, 0x09, 0x19, 0xC0}}, {0, {}}},
        {"test_other", true, {}, {0x19, 0x04}, {3, {0x02}}, {0, {}}},
        {"unknown_opcode", true, {}, {0x00}, {5, {0x03}}, {0, {}}},
        {"unknown_1f", true, {}, {0x1F}, {5, {0x03}}, {0, {}}},
        {"readn_no_disc", false, {}, {0x06}, {5, {0x11}}, {0, {}}},
        {"reads_no_disc", false, {}, {0x1B}, {5, {0x11}}, {0, {}}},
        {"play_no_disc", false, {}, {0x03}, {5, {0x11}}, {0, {}}},
        {"seekl_no_disc", false, {}, {0x15}, {5, {0x15}}, {0, {}}},
        {"gettd_no_disc", false, {}, {0x14, 0x01}, {5, {0x11, 0x80}}, {0, {}}},
        {"getid", true, {}, {0x1A}, {3, {0x02}}, {2, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}}},
        {"getid_no_disc", false, {}, {0x1A}, {3, {0x10}}, {5, {0x18, 0x80}}},
        {"motor_on_when_on", true, {}, {0x07}, {5, {0x03, 0x20}}, {0, {}}},
        {"stop_then_motor_on", true, {{0x08}}, {0x07}, {3, {0x00}}, {2, {0x02}}},
        {"gettn", true, {}, {0x13}, {3, {0x02, 0x01, 0x02}}, {0, {}}},
        {"gettn_no_disc", false, {}, {0x13}, {3, {0x10, 0x01, 0x01}}, {0, {}}},
        {"gettd_leadout_aa", true, {}, {0x14, 0xAA}, {3, {0x02, 0x00, 0x05}}, {0, {}}},
        {"gettd_leadout_0", true, {}, {0x14, 0x00}, {3, {0x02, 0x00, 0x05}}, {0, {}}},
        {"gettd_leadout_no_parameter", true, {}, {0x14}, {3, {0x02, 0x00, 0x05}}, {0, {}}},
        {"gettd_track_2", true, {}, {0x14, 0x02}, {3, {0x02, 0x00, 0x02}}, {0, {}}},
        {"getparam", true, {{0x0E, 0x80}, {0x0D, 0x01, 0x02}}, {0x0F}, {3, {0x02, 0x80, 0x00, 0x01, 0x02}}, {0, {}}},
        {"play_data_track", true, {}, {0x03, 0x01}, {5, {0x03, 0x10}}, {0, {}}},
        {"play_beyond_tracks", true, {}, {0x03, 0x03}, {5, {0x03, 0x10}}, {0, {}}},
        {"play_audio_track", true, {}, {0x03, 0x02}, {3, {0x82}}, {0, {}}},
        {"play_at_data_position", true, {{0x02, 0x00, 0x02, 0x05}}, {0x03}, {3, {0x82}}, {0, {}}},
        {"getlocp_after_setloc", true, {{0x02, 0x00, 0x02, 0x10}}, {0x11},
         {3, {0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x02, 0x10}}, {0, {}}},
        {"seek", true, {{0x02, 0x00, 0x02, 0x05}}, {0x15}, {3, {0x42}}, {2, {0x22}}},
        {"init", true, {{0x0E, 0x80}}, {0x0A}, {3, {0x02}}, {2, {0x02}}},
        {"pause_idle", true, {}, {0x09}, {3, {0x02}}, {2, {0x02}}},
        {"readtoc", true, {}, {0x1E}, {3, {0x02}}, {2, {0x02}}},
    };
}

class CommandTest : public DriveTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, AnswersFirstAndSecondResponse)
{
    const CommandCase& c = GetParam();
    if (c.disc)
        mount_raw();
    else
        eject();
    for (const auto& s : c.setup) {
        send(s[0], std::vector<uint8_t>(s.begin() + 1, s.end()));
        ASSERT_NE(next_answer().kind, 0);
        while (next_answer(3000000).kind != 0) {
        }
    }
    send(c.command[0], std::vector<uint8_t>(c.command.begin() + 1, c.command.end()));
    const Answer first = next_answer();
    EXPECT_EQ(first.kind, c.first.kind);
    EXPECT_EQ(first.bytes, c.first.bytes);
    const Answer second = next_answer(32000000);
    EXPECT_EQ(second.kind, c.second.kind);
    EXPECT_EQ(second.bytes, c.second.bytes);
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandTest, ::testing::ValuesIn(command_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriveTest, GetIdNamesTheDiscRegion)
{
    mount_raw();
    const struct {
        const char* region;
        const char* letters;
    } cases[] = {{"NTSC-J", "SCEI"}, {"PAL", "SCEE"}, {"NTSC-U", "SCEA"}, {"", "SCEA"}};
    for (const auto& c : cases) {
        cdrom_set_disc_region(c.region);
        send(0x1A);
        next_answer();
        const Answer a = next_answer();
        ASSERT_EQ(a.bytes.size(), 8u);
        EXPECT_EQ(std::string(a.bytes.begin() + 4, a.bytes.end()), c.letters) << c.region;
    }
    cdrom_set_disc_region(nullptr);
}

TEST_F(DriveTest, SetlocTakesBcdAndNeedsThreeParameters)
{
    mount_raw();
    send(0x02, {0x00, 0x02, 0x00});
    EXPECT_EQ(next_answer().kind, 3);
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
    send(0x02, {0x01, 0x02, 0x03});
    next_answer();
    EXPECT_EQ(cdrom_get_setloc_lba(), 4500 + 2 * 75 + 3 - 150);
    send(0x02, {0x00, 0x05});
    EXPECT_EQ(next_answer().kind, 3);
    EXPECT_EQ(cdrom_get_setloc_lba(), 4503);
}

TEST_F(DriveTest, FlagAtOnceLineAfterFiveThousandCycles)
{
    mount_raw();
    send(0x01);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(i_stat & kCdLine, 0u);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 5000u);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF & ~kCdLine), 0xFFFFFFFFu);
    run(4999);
    EXPECT_EQ(i_stat & kCdLine, 0u);
    run(1);
    EXPECT_NE(i_stat & kCdLine, 0u);
    // Presented once: clearing the line does not bring it back before the acknowledge, and the
    // presented interrupt is no longer an event.
    i_stat = 0;
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    run(100000);
    EXPECT_EQ(i_stat & kCdLine, 0u);
    cdrom_write(kStatus, 1);
    EXPECT_EQ(cdrom_read(kPort3), 0xE3u);
    cdrom_write(kStatus, 0);
    EXPECT_EQ(cdrom_read(kPort3), 0x1Fu);
    ack();
    EXPECT_EQ(flag(), 0);
}

TEST_F(DriveTest, MaskedKindStaysFlaggedAndIsNeverPresented)
{
    mount_raw();
    cdrom_write(kStatus, 1);
    cdrom_write(kPort2, 0x1C);  // bits 0 and 1 off: INT3 masked
    cdrom_write(kStatus, 0);
    send(0x01);
    run(1000000);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(i_stat & kCdLine, 0u);
}

TEST_F(DriveTest, CommandWrittenBeforeAcknowledgeIsQueuedAndReplaced)
{
    mount_raw();
    send(0x1A);  // GetID: INT3 now, INT2 later
    EXPECT_EQ(cdrom_read(kStatus) & 0x80, 0u);
    send(0x01);
    EXPECT_EQ(cdrom_read(kStatus) & 0x80, 0x80u);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02});  // still GetID's answer
    send(0x19, {0x20});  // replaces the queued Getstat
    run(10000);
    ack();
    // The queued Test ran inside the acknowledge and dropped GetID's second response.
    EXPECT_EQ(cdrom_read(kStatus) & 0x80, 0u);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x94, 0x09, 0x19, 0xC0}));
    ack();
    EXPECT_EQ(next_answer(1000000).kind, 0);
}

// A handler that acknowledges before it reads its response (a common library order) still reads
// that response: a second response that falls due while the first interrupt is flagged comes after
// the acknowledge, as a deferred INT1 does, and then reads whole. A near SeekL's INT2 falls due
// before its INT3 is even presented.
TEST_F(DriveTest, AcknowledgeFirstReadsEveryResponse)
{
    struct Case {
        const char* name;
        uint8_t opcode;
        std::vector<uint8_t> params;
        size_t second_bytes;
    };
    const Case cases[] = {{"GetID", 0x1A, {}, 8}, {"near SeekL", 0x15, {}, 1}};
    for (const Case& c : cases) {
        mount_raw();
        send(0x02, {0x00, 0x02, 0x16});  // Setloc to LBA 16
        next_answer();
        send(c.opcode, c.params);
        for (const int kind : {3, 2}) {
            ASSERT_GE(run_until_line(40000000), 0) << c.name;
            if (kind == 3)
                run(50000);  // the handler is late: INT2 falls due meanwhile
            EXPECT_EQ(flag(), kind) << c.name;
            ack();
            const std::vector<uint8_t> bytes = response();
            ASSERT_EQ(bytes.size(), kind == 3 ? 1u : c.second_bytes) << c.name;
            EXPECT_NE(bytes.front(), 0x00) << c.name << " INT" << kind << " status";
        }
        EXPECT_EQ(next_answer(1000000).kind, 0) << c.name;
    }
}

TEST_F(DriveTest, NewCommandCancelsUndeliveredSecondResponse)
{
    mount_raw();
    send(0x1A);
    ack();
    send(0x09);  // Pause right after GetID
    EXPECT_EQ(next_answer().kind, 3);
    const Answer a = next_answer();
    EXPECT_EQ(a.kind, 2);
    EXPECT_EQ(a.bytes, std::vector<uint8_t>{0x02});  // Pause's, not GetID's
    EXPECT_EQ(next_answer(1000000).kind, 0);
}

TEST_F(DriveTest, FifosDropExtraBytesAndReadZeroWhenEmpty)
{
    mount_raw();
    EXPECT_EQ(cdrom_read(kStatus) & 0x18, 0x18u);
    for (int i = 0; i < 17; ++i)
        cdrom_write(kPort2, 0x20);
    EXPECT_EQ(cdrom_read(kStatus) & 0x18, 0x00u);
    cdrom_write(kPort1, 0x19);  // Test 0x20 with 16 parameters
    EXPECT_EQ(cdrom_read(kStatus) & 0x18, 0x18u);
    EXPECT_EQ(response().size(), 4u);
    EXPECT_EQ(cdrom_read(kPort1), 0u);
}

}  // namespace
