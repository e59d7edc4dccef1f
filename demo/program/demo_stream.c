/* XA: the filter picks the music channel of file 1 out of the interleaved channels, at single speed
   (one music sector in every eight on the disc); the drive hands those sectors to the SPU and raises
   no data interrupt for them, so the demo follows the stream's progress through GetlocL. CD-DA: Play
   of track 2 in report mode, each report an INT1 the driver counts. The drive changes from one to
   the other by Pause. */
#include "demo_stream.h"

#include "demo_cd.h"
#include "demo_hw.h"
#include "demo_iso.h"
#include "demo_state.h"

#define XA_FILE 1u
#define XA_MUSIC_CHANNEL 0u
#define XA_CHANNELS 8u
#define CDDA_TRACK_BCD 0x02u
#define CDDA_REPORTS_PER_TURN 16u
#define XA_MODE (CD_MODE_XA_ADPCM | CD_MODE_XA_FILTER)
#define CDDA_MODE (CD_MODE_CDDA | CD_MODE_REPORT)

enum { PHASE_XA_START, PHASE_XA_PLAYING, PHASE_CDDA_START, PHASE_CDDA_PLAYING };

static uint32_t s_phase;
static DemoFile s_xa;
static uint32_t s_have_xa;
static uint32_t s_turn_base;   /* counter values when the current turn began */
static uint32_t s_reports_at_play, s_ends_at_play;  /* the driver's counts when Play went out */

static void pause_drive(void)
{
    if (demo_cd_command(CD_CMD_PAUSE, 0, 0).kind == CD_INT_ACKNOWLEDGE)
        demo_cd_wait_complete();
}

void demo_stream_init(void)
{
    s_have_xa = demo_iso_find("DATA/MUSIC.XA", &s_xa);
    s_phase = s_have_xa ? PHASE_XA_START : PHASE_CDDA_START;
}

static void start_xa(void)
{
    const uint8_t filter[2] = {XA_FILE, XA_MUSIC_CHANNEL};
    demo_cd_setmode(XA_MODE);
    demo_cd_command(CD_CMD_SETFILTER, filter, 2);
    demo_cd_setloc(s_xa.lba);
    if (demo_cd_command(CD_CMD_READS, 0, 0).kind == CD_INT_ACKNOWLEDGE) {
        s_turn_base = demo_xa_sectors;
        s_phase = PHASE_XA_PLAYING;
    } else {
        s_phase = PHASE_CDDA_START;
    }
}

static void follow_xa(void)
{
    const uint32_t sectors = s_xa.size / CD_SECTOR_BYTES;
    const DemoCdAnswer a = demo_cd_command(CD_CMD_GETLOCL, 0, 0);
    if (a.kind != CD_INT_ACKNOWLEDGE)
        return;
    const uint32_t lba = demo_cd_answer_lba(&a);
    if (lba >= s_xa.lba && lba < s_xa.lba + sectors) {
        const uint32_t played = (lba - s_xa.lba) / XA_CHANNELS + 1u;
        if (s_turn_base + played > demo_xa_sectors)
            demo_xa_sectors = s_turn_base + played;
    }
    if (lba + XA_CHANNELS >= s_xa.lba + sectors) {
        pause_drive();
        s_phase = PHASE_CDDA_START;
    }
}

static void start_cdda(void)
{
    const uint8_t track = CDDA_TRACK_BCD;
    demo_cd_setmode(CDDA_MODE);
    s_reports_at_play = demo_cd_reports();
    s_ends_at_play = demo_cd_data_ends();
    s_turn_base = demo_cdda_reports;
    if (demo_cd_command(CD_CMD_PLAY, &track, 1).kind == CD_INT_ACKNOWLEDGE) {
        s_phase = PHASE_CDDA_PLAYING;
    } else if (s_have_xa) {
        s_phase = PHASE_XA_START;  /* a disc without the track: the XA music alone */
    }
}

static void follow_cdda(void)
{
    const uint32_t this_turn = demo_cd_reports() - s_reports_at_play;
    demo_cdda_reports = s_turn_base + this_turn;
    if (demo_cd_data_ends() != s_ends_at_play || this_turn >= CDDA_REPORTS_PER_TURN) {
        pause_drive();
        s_phase = s_have_xa ? PHASE_XA_START : PHASE_CDDA_START;
    }
}

void demo_stream_frame(void)
{
    switch (s_phase) {
    case PHASE_XA_START: start_xa(); break;
    case PHASE_XA_PLAYING: follow_xa(); break;
    case PHASE_CDDA_START: start_cdda(); break;
    default: follow_cdda(); break;
    }
}
