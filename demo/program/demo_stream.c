/* XA: the filter picks the music channel of file 1 out of the interleaved channels, at single speed
   (one music sector in every eight on the disc); the drive hands those sectors to the SPU and raises
   no data interrupt for them, so the demo follows the stream's progress through GetlocL, sent in
   one frame and its answer taken in the next. CD-DA: Play of track 2 in report mode, each report an
   INT1 the driver counts. The drive changes from one to the other by Pause, whose two answers are
   also taken frame by frame, so no frame waits for the drive. */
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
#define XA_START_FRAMES_MAX 120u  /* a stream not under way by then is given up */
#define XA_MODE (CD_MODE_XA_ADPCM | CD_MODE_XA_FILTER)
#define CDDA_MODE (CD_MODE_CDDA | CD_MODE_REPORT)

enum { PHASE_XA_START, PHASE_XA_PLAYING, PHASE_CDDA_START, PHASE_CDDA_PLAYING, PHASE_PAUSING };

static uint32_t s_phase;
static uint32_t s_after_pause;  /* the phase that follows PHASE_PAUSING */
static DemoFile s_xa;
static uint32_t s_have_xa;
static uint32_t s_turn_base;    /* counter values when the current turn began */
static uint32_t s_xa_frames;    /* frames of this XA turn */
static uint32_t s_xa_under_way; /* a position inside the file was seen this turn */
static uint32_t s_reports_at_play, s_ends_at_play;  /* the driver's counts when Play went out */

static uint32_t next_source(void) { return s_have_xa && s_phase != PHASE_XA_PLAYING ? PHASE_XA_START : PHASE_CDDA_START; }

static void pause_then(uint32_t phase)
{
    demo_cd_send_pause();
    s_after_pause = phase;
    s_phase = PHASE_PAUSING;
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
        s_xa_frames = 0;
        s_xa_under_way = 0;
        s_phase = PHASE_XA_PLAYING;
        demo_cd_send(CD_CMD_GETLOCL, 0, 0);
    } else {
        s_phase = PHASE_CDDA_START;
    }
}

/* GetlocL names the last sector the drive read: until the stream's first sector has come, that is
   still one of an earlier read, anywhere on the disc. */
static void follow_xa(void)
{
    DemoCdAnswer a;
    ++s_xa_frames;
    if (!demo_cd_answer(&a))
        return;
    const uint32_t end = s_xa.lba + s_xa.size / CD_SECTOR_BYTES;
    const uint32_t lba = a.kind == CD_INT_ACKNOWLEDGE ? demo_cd_answer_lba(&a) : 0;
    int finished = 0;
    if (lba >= s_xa.lba && lba < end) {
        const uint32_t played = (lba - s_xa.lba) / XA_CHANNELS + 1u;
        if (s_turn_base + played > demo_xa_sectors)
            demo_xa_sectors = s_turn_base + played;
        s_xa_under_way = 1;
        finished = lba + XA_CHANNELS >= end;
    } else {
        finished = s_xa_under_way ? lba >= end : s_xa_frames > XA_START_FRAMES_MAX;
    }
    if (finished)
        pause_then(PHASE_CDDA_START);
    else
        demo_cd_send(CD_CMD_GETLOCL, 0, 0);
}

static void start_cdda(void)
{
    demo_cd_setmode(CDDA_MODE);
    s_reports_at_play = demo_cd_reports();
    s_ends_at_play = demo_cd_data_ends();
    s_turn_base = demo_cdda_reports;
    if (demo_cd_play(CDDA_TRACK_BCD))
        s_phase = PHASE_CDDA_PLAYING;
    else if (s_have_xa)
        s_phase = PHASE_XA_START;  /* a disc without the track: the XA music alone */
}

static void follow_cdda(void)
{
    const uint32_t this_turn = demo_cd_reports() - s_reports_at_play;
    demo_cdda_reports = s_turn_base + this_turn;
    if (demo_cd_data_ends() != s_ends_at_play || this_turn >= CDDA_REPORTS_PER_TURN)
        pause_then(next_source());
}

/* Pause answers INT3 at once and INT2 when the drive has stopped; an error ends the wait too. */
static void follow_pause(void)
{
    DemoCdAnswer a;
    while (demo_cd_answer(&a)) {
        if (a.kind != CD_INT_ACKNOWLEDGE) {
            s_phase = s_after_pause;
            return;
        }
    }
}

void demo_stream_frame(void)
{
    switch (s_phase) {
    case PHASE_XA_START: start_xa(); break;
    case PHASE_XA_PLAYING: follow_xa(); break;
    case PHASE_CDDA_START: start_cdda(); break;
    case PHASE_CDDA_PLAYING: follow_cdda(); break;
    default: follow_pause(); break;
    }
}
