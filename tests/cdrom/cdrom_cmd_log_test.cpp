// The command log of a netplay bisect window and the read-start line of PSX_RB_CD_BISECT.
#include <cstdlib>

#include <gmock/gmock.h>

#include "netplay/psx_netplay.h"
#include "netplay/rollback/psx_netplay_rb_cd_bisect.h"
#include "runtime/core/session_hooks.h"
#include "tests/cdrom/cdrom_drive.h"

using namespace cdrom_test;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr uint8_t kGetstat = 0x01;
constexpr uint8_t kStop = 0x08;
constexpr uint8_t kGetTN = 0x13;
constexpr uint8_t kGetTD = 0x14;

// GetTN, GetTD of track 2, a Stop with its second response, a command queued behind an
// unacknowledged interrupt, and a read start.
void command_traffic()
{
    send(kGetTN);
    next_answer();
    send(kGetTD, {0x02});
    next_answer();
    send(kStop);
    next_answer();
    next_answer();
    send(kGetstat);
    send(kGetstat);  // the first one's INT3 is still flagged
    ack();
    next_answer();
    start_read(5);
}

// Without a session the window opens with an arm (the switch is read once, so in a fresh process);
// with the switch unset nothing is logged.
TEST_F(DriveTest, BisectWindowLogsEveryCommandEvent)
{
    psx_session_bind_hooks(psx_netplay_session_hooks());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_RB_CD_BISECT", "20-30", 1);
            psx_netplay_cd_bisect_arm(7, 0);
            mount_raw();
            command_traffic();
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        AllOf(HasSubstr("corvane: rb CD bisect ON sim=20..30 +arm=48 "),
              HasSubstr("corvane: rb CD bisect arm sim=7..55 (media flush_resume)\n"),
              HasSubstr("corvane: rb cd-cmd ISSUE sim=0 cyc=1000 csv=0 cmd=13 n=0 params=- stat=02 rn=3 "
                        "resp=02,01,02 irq_f=03 mode=00 reading=0 pend=0/0 "
                        "pend_cmd=00 seek=00:00:00 lba=-150 rMSF=00:00:00 tracks=2 td_lba=-1 resim=0\n"),
              HasSubstr(" cmd=14 n=1 params=02 stat=02 rn=3 resp=02,00,02 "),
              HasSubstr("tracks=0 td_lba=40 resim=0\n"),
              HasSubstr("ISSUE sim=0 cyc=11000 csv=0 cmd=08 n=0 params=- stat=02 rn=1 resp=02 irq_f=03 mode=00 "
                        "reading=0 pend=1/30000 pend_cmd=08 "),
              HasSubstr("DONE sim=0 cyc=41000 csv=0 cmd=08 n=0 params=- stat=00 rn=1 resp=00 irq_f=02 "),
              HasSubstr("QUEUE sim=0 cyc=46000 csv=0 cmd=01 n=0 "),
              HasSubstr(" cmd=02 n=3 params=00,02,05 stat=02 rn=1 resp=02 irq_f=03 mode=00 reading=0 pend=0/0 "
                        "pend_cmd=08 seek=00:02:05 "),
              HasSubstr("corvane: rb cd-bisect ReadN-arm cyc=61000 csv=0 rd0=903168 mode=00 div=1 cmd=06 lba=5 "
                        "seek=00:02:05 irq_f=00 present_d=0\n"),
              HasSubstr(" cmd=06 n=0 params=- stat=22 rn=1 resp=22 irq_f=03 mode=00 reading=1 ")));

    testing::internal::CaptureStderr();
    mount_raw();
    command_traffic();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), Not(HasSubstr("corvane: rb cd-")));
    psx_session_bind_hooks(nullptr);
}

}  // namespace
