// The command set: first responses at once, second responses after their delays (shortened by the
// speed mode).
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "runtime/cdrom/cdrom_audio_internal.h"
#include "runtime/cdrom/cdrom_cmd_log.h"
#include "runtime/cdrom/cdrom_commands.h"
#include "runtime/cdrom/cdrom_commands_internal.h"
#include "runtime/cdrom/cdrom_diag_internal.h"
#include "runtime/cdrom/cdrom_irq.h"
#include "runtime/cdrom/cdrom_read_internal.h"
#include "runtime/cdrom/cdrom_speed_internal.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/cdrom/cdrom_timing_diag.h"
#include "runtime/spu/spu.h"

namespace {

// Runs the drive's commands in two stages. exec_command drops any older pending response, empties
// the response FIFO and lets run_command push the first answer and choose its interrupt kind;
// commands that finish later also arm the single pending slot. process_pending then empties the
// FIFO again and lets complete push the second answer. Both stages raise the interrupt last, when
// the answer and the stat register are already in place.
enum : uint8_t {
    kCmdGetstat = 0x01,
    kCmdSetloc = 0x02,
    kCmdPlay = 0x03,
    kCmdReadN = 0x06,
    kCmdMotorOn = 0x07,
    kCmdStop = 0x08,
    kCmdPause = 0x09,
    kCmdInit = 0x0A,
    kCmdMute = 0x0B,
    kCmdDemute = 0x0C,
    kCmdSetfilter = 0x0D,
    kCmdSetmode = 0x0E,
    kCmdGetparam = 0x0F,
    kCmdGetlocL = 0x10,
    kCmdGetlocP = 0x11,
    kCmdGetTN = 0x13,
    kCmdGetTD = 0x14,
    kCmdSeekL = 0x15,
    kCmdSeekP = 0x16,
    kCmdTest = 0x19,
    kCmdGetID = 0x1A,
    kCmdReadS = 0x1B,
    kCmdReadTOC = 0x1E,
};

// Second bytes of error responses.
constexpr uint8_t kErrWrongTrack = 0x10;
constexpr uint8_t kErrMotorAlreadyOn = 0x20;
constexpr uint8_t kErrNoDisc = 0x80;

constexpr uint8_t kTestVersion = 0x20;
constexpr uint8_t kTestVersionAnswer[] = {0x94, 0x09, 0x19, 0xC0};
constexpr uint8_t kGetIdDiscFlags[] = {0x00, 0x20, 0x00};
constexpr uint8_t kTrackLeadOut = 0xAA;
constexpr uint8_t kLocIndex = 0x01;
constexpr uint8_t kDataTrack = 0x01;

// The stat bits each command leaves in place.
constexpr uint8_t kStopKeeps = 0x1F;
constexpr uint8_t kMotorOffKeeps = 0x1D;
// 0x5F clears bits 5 and 7 as Pause starts; 0xDF clears only bit 5 again when it completes.
constexpr uint8_t kPauseKeeps = 0x5F;
constexpr uint8_t kPausedKeeps = 0xDF;
constexpr uint8_t kSeekKeeps = 0x7F;
constexpr uint8_t kPlayKeeps = 0x1D;

constexpr char kLicenceUs[] = "SCEA";
constexpr char kLicenceJp[] = "SCEI";
constexpr char kLicenceEu[] = "SCEE";
constexpr size_t kLicenceLetters = 4;
// A disc whose region is unknown answers as a North American disc.
char s_licence[kLicenceLetters] = {'S', 'C', 'E', 'A'};

uint32_t floor_delay(uint64_t v) { return uint32_t(std::max<uint64_t>(v, kCdMinDelay)); }

// A command delay shortened by the speed mode, unless an XA stream plays.
uint32_t scaled_delay(uint32_t real_time)
{
    if (g_cd_audio.xa_stream_active != 0)
        return real_time;
    // Divisor 0 is the instant mode and must be caught before the division below. The real time is
    // then ignored and one frame's cycles are shared among the permitted events. Otherwise 300,000
    // cycles at divisor 4 become 75,000, raised to kCdMinDelay if they fall under it.
    if (g_disc_speed_divisor == 0)
        return floor_delay(kCdFrameCycles / uint32_t(g_instant_max_per_frame));
    return floor_delay(real_time / uint32_t(g_disc_speed_divisor));
}

uint32_t cd_motor_delay() { return scaled_delay(kCdMotorDelay); }

uint32_t cd_seek_delay() { return scaled_delay(g_cd.setloc_seek_far != 0 ? kCdSeekFarDelay : kCdSeekNearDelay); }

// Pausing takes longer the further into the disc the head is, and twice as long at single speed.
// It depends on the reading state and stat bits, so it has to be computed before anything stops
// the drive. An idle drive gets the short fixed delay.
uint32_t cd_pause_delay()
{
    int32_t lba;
    if (g_cd_read.reading != 0)
        lba = cd_read_position_lba();
    else if ((g_cd.stat_reg & (kStatReading | kStatPlaying)) != 0)
        lba = g_cd_read.last_sector_lba;
    else
        return kCdNotReadingPauseDelay;
    const uint64_t p = uint64_t(std::max(lba, 0));
    // Multiplying before dividing keeps the part of a minute, and 64 bits hold the product. At
    // 4,500 sectors per minute, sector 6,750 adds one and a half times kCdPausePerMinute.
    uint64_t delay = kCdPauseBase + p * kCdPausePerMinute / uint32_t(kCdSectorsPerMinute);
    if ((g_cd.mode_reg & kModeDoubleSpeed) == 0)
        delay *= 2;
    return uint32_t(delay);
}

const uint8_t* params() { return g_cd.param_fifo; }
int param_count() { return g_cd.param_count; }
bool has_disc() { return g_cd_iso != nullptr; }

// Queues the bytes in the order the game will read them. The interrupt itself is raised later by
// exec_command or process_pending.
void respond(uint8_t kind, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        cd_response_push(b);
    cd_set_irq(kind);
}

void ack() { respond(kIntAcknowledge, {g_cd.stat_reg}); }
// The error bits go into the answer only; stat_reg keeps its value, so a later Getstat does not
// report them.
void error(uint8_t stat_bits) { respond(kIntError, {uint8_t(g_cd.stat_reg | stat_bits)}); }
void error2(uint8_t stat_bits, uint8_t code) { respond(kIntError, {uint8_t(g_cd.stat_reg | stat_bits), code}); }

// There is one slot, so arming replaces whatever it held. The due time is an absolute cycle count,
// not a countdown.
void arm_pending(uint8_t cmd, uint32_t delay)
{
    g_cd.pending.cmd = cmd;
    g_cd.pending.active = 1;
    g_cd.pending.phase = 1;
    g_cd.pending.due = cd_now() + delay;
}

// A second response whose delay the timing statistics count.
void arm_timed(uint8_t cmd, CdDelayKind kind, uint32_t delay)
{
    cd_timing_note_delay(kind, delay);
    arm_pending(cmd, delay);
}

// Turns a sector count into BCD minute, second and sector: 9,050 gives 02:00:50, since 9,050 /
// 4,500 is 2, 9,050 / 75 is 120 whole seconds and 50 sectors remain. Negative counts become
// 00:00:00. GetlocP also passes a track-relative count, to which no offset has been added.
void push_msf(int32_t lba_plus_150)
{
    const int32_t v = lba_plus_150 < 0 ? 0 : lba_plus_150;
    cd_response_push(cd_bcd(v / kCdSectorsPerMinute));
    cd_response_push(cd_bcd((v / kCdSectorsPerSecond) % kCdSecondsPerMinute));
    cd_response_push(cd_bcd(v % kCdSectorsPerSecond));
}

// An image that reports no tracks still answers 1, so the last track is never below the first.
uint8_t last_track_bcd()
{
    const int tracks = iso_track_count(g_cd_iso);
    return cd_bcd(tracks < 1 ? 1 : tracks);
}

int32_t seek_target_lba() { return cd_msf_lba(g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect); }

void stop_everything()
{
    cd_stop_reading();
    cd_cdda_stop();
    cd_xa_reset();
}

// With fewer than three parameter bytes the old target stays, yet the command is still
// acknowledged.
void cmd_setloc()
{
    if (param_count() >= 3) {
        // The starting point must be taken before the three seek fields are overwritten, because
        // seek_target_lba reads those same fields when no sector has been read yet.
        const int32_t previous = g_cd_read.last_sector_lba >= 0 ? g_cd_read.last_sector_lba : seek_target_lba();
        g_cd.seek_min = uint8_t(cd_from_bcd(params()[0]));
        g_cd.seek_sec = uint8_t(cd_from_bcd(params()[1]));
        g_cd.seek_sect = uint8_t(cd_from_bcd(params()[2]));
        g_cd.setloc_lba = seek_target_lba();
        const int32_t distance = g_cd.setloc_lba > previous ? g_cd.setloc_lba - previous : previous - g_cd.setloc_lba;
        // The distance counts in either direction, and one exactly at the limit is still near. The
        // result picks the delay of the next seek.
        g_cd.setloc_seek_far = distance > kCdFarSeekSectors ? 1 : 0;
        g_cd.setloc_pending = 1;
        cd_warm_route_match(g_cd.setloc_lba);
    }
    ack();
}

void start_play(int32_t track, int32_t lba)
{
    // Reading stops and the SPU's CD input is reset before the track starts, so data sectors and
    // older sound do not run into it.
    cd_stop_reading();
    spu_cd_audio_reset();
    cd_cdda_start(track, lba);
    g_cd.stat_reg = uint8_t((g_cd.stat_reg & kPlayKeeps) | kStatMotorOn | kStatPlaying);
    ack();
}

void cmd_play()
{
    const int tracks = iso_track_count(g_cd_iso);
    // The track number is BCD, so 0x12 means track 12. Zero or no parameter means playing from the
    // Setloc position.
    const int32_t wanted = param_count() > 0 ? cd_from_bcd(params()[0]) : 0;
    if (wanted != 0) {
        // The range test comes first, so the image is not asked about a track above its count.
        if (wanted > tracks || iso_track_is_audio(g_cd_iso, wanted) == 0) {
            error2(kStatError, kErrWrongTrack);
            return;
        }
        start_play(wanted, int32_t(iso_track_start_lba(g_cd_iso, wanted)));
        return;
    }
    int32_t pos = g_cd.setloc_lba >= 0 ? g_cd.setloc_lba : seek_target_lba();
    if (pos < 0)
        pos = 0;
    int32_t found = 0;
    // Finds the last track whose pregap starts at or before the position. With pregaps at 0, 1,000
    // and 2,000, position 1,500 gives track 2. A position inside a pregap belongs to the track it
    // leads into.
    for (int t = 1; t <= tracks && pos >= int32_t(iso_track_pregap_lba(g_cd_iso, t)); ++t)
        found = t;
    // On a data track, or before the first track, the drive reports playing and acknowledges, but
    // no CD-DA stream is started.
    if (found == 0 || iso_track_is_audio(g_cd_iso, found) == 0) {
        cd_stop_reading();
        g_cd.stat_reg = uint8_t((g_cd.stat_reg & kPlayKeeps) | kStatMotorOn | kStatPlaying);
        ack();
        return;
    }
    start_play(found, pos);
}

void cmd_read(uint8_t opcode)
{
    // A read command that merely carries on the running stream must not restart it. The Setloc is
    // marked as used and the stream goes on undisturbed.
    if (read_continues_current_stream()) {
        g_cd.setloc_pending = 0;
        ack();
        return;
    }
    start_read_stream(opcode);
    ack();
}

void cmd_getlocl()
{
    const CdromReadState& r = g_cd_read;
    // The answer is eight bytes: the address, the mode and four subheader bytes of the last sector
    // read. Before any sector has been read the current read position stands in for the address,
    // and a zero mode is answered as mode 2.
    push_msf(r.last_sector_lba >= 0 ? r.last_sector_lba + kCdLbaOffset : cd_read_position_lba() + kCdLbaOffset);
    cd_response_push(r.last_sector_raw_mode != 0 ? r.last_sector_raw_mode : kSectorMode2);
    cd_response_push(r.last_sector_xa_file);
    cd_response_push(r.last_sector_xa_channel);
    cd_response_push(r.last_sector_xa_submode);
    cd_response_push(r.last_sector_xa_coding);
    cd_set_irq(kIntAcknowledge);
}

void cmd_getlocp()
{
    // Track 1 is the answer unless CD-DA plays, and its relative position is then simply the
    // sector number.
    int32_t track = 1, relative = 0, absolute = 0;
    if (g_cd_audio.cdda_playing != 0) {
        track = g_cd_audio.cdda_track;
        relative = g_cd_audio.cdda_lba - int32_t(iso_track_start_lba(g_cd_iso, track));
        absolute = g_cd_audio.cdda_lba + kCdLbaOffset;
    } else {
        // The position comes from the running read if there is one, then from the last sector
        // read, then from the Setloc target.
        const int32_t p = g_cd_read.reading != 0        ? cd_read_position_lba()
                          : g_cd_read.last_sector_lba >= 0 ? g_cd_read.last_sector_lba
                                                           : seek_target_lba();
        relative = p;
        absolute = p + kCdLbaOffset;
    }
    cd_response_push(cd_bcd(track));
    cd_response_push(kLocIndex);
    push_msf(relative);
    push_msf(absolute);
    cd_set_irq(kIntAcknowledge);
}

// The start of the track GetTD names (BCD; 0 or 0xAA the lead-out).
int32_t gettd_lba()
{
    const uint8_t t = param_count() > 0 ? params()[0] : kTrackLeadOut;
    return t == kTrackLeadOut || t == 0 ? iso_sector_count(g_cd_iso)
                                        : int32_t(iso_track_start_lba(g_cd_iso, cd_from_bcd(t)));
}

void cmd_gettd()
{
    if (!has_disc()) {
        error2(kStatError, kErrNoDisc);
        return;
    }
    // GetTD answers only minute and second. A track at sector 9,020 becomes 9,170 with the offset
    // of 150, which is 02:02; the 20 sectors left over are dropped.
    const int32_t v = gettd_lba() + kCdLbaOffset;
    const uint8_t minute = cd_bcd(v / kCdSectorsPerMinute);
    const uint8_t second = cd_bcd((v / kCdSectorsPerSecond) % kCdSecondsPerMinute);
    respond(kIntAcknowledge, {g_cd.stat_reg, minute, second});
}

void cmd_seek(uint8_t opcode)
{
    if (!has_disc()) {
        error(kStatError | kStatSeekError);
        return;
    }
    cd_cdda_stop();
    cd_xa_reset();
    // The seeking bit stays set until complete takes it away, so a game polling Getstat can see
    // the seek under way.
    g_cd.stat_reg = uint8_t((g_cd.stat_reg & kSeekKeeps) | kStatSeeking);
    ack();
    arm_timed(opcode, kCdDelaySeek, cd_seek_delay());
}

void run_command(uint8_t opcode)
{
    switch (opcode) {
    case kCmdGetstat:
        g_cd.stat_reg |= has_disc() ? kStatMotorOn : kStatNoDisc;
        ack();
        return;
    case kCmdSetloc: cmd_setloc(); return;
    case kCmdPlay:
        if (has_disc())
            cmd_play();
        else
            error(kStatError);
        return;
    case kCmdReadN:
    case kCmdReadS:
        if (has_disc())
            cmd_read(opcode);
        else
            error(kStatError);
        return;
    case kCmdMotorOn:
        // A motor that already runs is an error, and no second response follows.
        if ((g_cd.stat_reg & kStatMotorOn) != 0) {
            error2(kStatError, kErrMotorAlreadyOn);
            return;
        }
        ack();
        arm_timed(opcode, kCdDelayMotor, cd_motor_delay());
        return;
    case kCmdStop:
        stop_everything();
        g_cd.stat_reg &= kStopKeeps;
        ack();
        arm_timed(opcode, kCdDelayStop, cd_motor_delay());
        return;
    case kCmdPause: {
        // The delay is taken first because stop_everything ends the reading that cd_pause_delay
        // looks at.
        const uint32_t delay = cd_pause_delay();
        stop_everything();
        g_cd.stat_reg &= kPauseKeeps;
        ack();
        arm_timed(opcode, kCdDelayPause, delay);
        return;
    }
    case kCmdInit:
        stop_everything();
        // Init replaces the whole stat register instead of masking it, so no bit from earlier
        // commands survives.
        g_cd.stat_reg = has_disc() ? kStatMotorOn : kStatNoDisc;
        ack();
        arm_pending(opcode, kCdInitDelay);
        return;
    case kCmdMute: g_cd.cd_muted = 1; ack(); return;
    case kCmdDemute: g_cd.cd_muted = 0; ack(); return;
    case kCmdSetfilter:
        if (param_count() >= 2) {
            g_cd.filter_file = params()[0];
            g_cd.filter_channel = params()[1];
            // The stream's histories belong to the old file and channel and must not carry into
            // the new one. The SPU's CD input is left as it is, so sound already queued there can
            // finish.
            cd_xa_reset_stream();
        }
        ack();
        return;
    case kCmdSetmode:
        if (param_count() >= 1) {
            g_cd.mode_reg = params()[0];
            // Switching XA off drops the stream and also empties the SPU's CD input.
            if ((g_cd.mode_reg & kModeXaAdpcm) == 0) {
                cd_xa_reset();
            }
        }
        ack();
        return;
    case kCmdGetparam:
        respond(kIntAcknowledge, {g_cd.stat_reg, g_cd.mode_reg, 0x00, g_cd.filter_file, g_cd.filter_channel});
        return;
    case kCmdGetlocL: cmd_getlocl(); return;
    case kCmdGetlocP: cmd_getlocp(); return;
    case kCmdGetTN:
        respond(kIntAcknowledge, {g_cd.stat_reg, kDataTrack, has_disc() ? last_track_bcd() : kDataTrack});
        return;
    case kCmdGetTD: cmd_gettd(); return;
    case kCmdSeekL:
    case kCmdSeekP: cmd_seek(opcode); return;
    case kCmdTest:
        if (param_count() > 0 && params()[0] == kTestVersion)
            respond(kIntAcknowledge,
                    {kTestVersionAnswer[0], kTestVersionAnswer[1], kTestVersionAnswer[2], kTestVersionAnswer[3]});
        else
            ack();
        return;
    case kCmdGetID:
        ack();
        arm_pending(opcode, kCdGetIdDelay);
        return;
    case kCmdReadTOC:
        ack();
        arm_pending(opcode, kCdReadTocDelay);
        return;
    default: error(kStatError); return;
    }
}

// The stat bits change here and not at the first response, so a game sees the motor or seek state
// change only when the command has finished. An early return skips the common answer at the end.
void complete(uint8_t cmd)
{
    switch (cmd) {
    case kCmdMotorOn: g_cd.stat_reg |= kStatMotorOn; break;
    case kCmdStop: g_cd.stat_reg &= kMotorOffKeeps; break;
    case kCmdPause: g_cd.stat_reg &= kPausedKeeps; break;
    case kCmdInit:
    case kCmdReadTOC: break;
    case kCmdSeekL:
    case kCmdSeekP:
        // The seek has used up the Setloc: another seek without a new one takes the near delay.
        g_cd.setloc_seek_far = 0;
        g_cd.setloc_pending = 0;
        g_cd.stat_reg = uint8_t((g_cd.stat_reg & ~kStatSeeking) | kStatReading);
        break;
    case kCmdGetID:
        // Without a disc the second response is itself an error, after a first response that was
        // acknowledged normally.
        if (!has_disc()) {
            error2(kStatIdError, kErrNoDisc);
            return;
        }
        // Eight bytes in fixed order: stat, three disc flags, four licence letters.
        cd_response_push(g_cd.stat_reg);
        for (uint8_t b : kGetIdDiscFlags)
            cd_response_push(b);
        for (char c : s_licence)
            cd_response_push(uint8_t(c));
        cd_set_irq(kIntComplete);
        return;
    default: return;  // no second response
    }
    respond(kIntComplete, {g_cd.stat_reg});
}

}  // namespace

void exec_command(uint8_t opcode)
{
    cd_trace('C', opcode, uint32_t(g_cd.param_count), 1);
    cd_note_command('C', opcode, g_cd.param_fifo, g_cd.param_count);
    if (g_cd.pending.active != 0)
        cd_trace('X', g_cd.pending.cmd, opcode, 1);
    // The old response is cancelled before the command runs; clearing the slot afterwards would
    // lose the response the new command has just armed.
    g_cd.pending.active = 0;
    cd_response_clear();
    run_command(opcode);
    const bool disc = has_disc();
    cd_log_command("ISSUE", opcode, g_cd.param_fifo, g_cd.param_count,
                   opcode == kCmdGetTN && disc ? iso_track_count(g_cd_iso) : 0,
                   opcode == kCmdGetTD && disc ? gettd_lba() : -1);
    // The parameters are dropped only now because the log line, including gettd_lba, still reads
    // them.
    g_cd.param_count = 0;
    fire_cdrom_irq();
}

void process_pending()
{
    const uint8_t cmd = g_cd.pending.cmd;
    // The slot is emptied before completion, so the same response cannot be delivered twice.
    g_cd.pending.active = 0;
    cd_response_clear();
    complete(cmd);
    cd_log_command("DONE", cmd, nullptr, 0, 0, -1);
    fire_cdrom_irq();
}

// Puts the saved parameters back into the FIFO and runs the command as if it had just been
// written. The queue entry is released first, so it does not look occupied while the command runs.
void cd_run_queued()
{
    CdromQueued& q = g_cd.queued_cmd;
    for (int i = 0; i < q.count; ++i)
        g_cd.param_fifo[i] = q.params[i];
    g_cd.param_count = q.count;
    q.active = 0;
    exec_command(q.cmd);
}

void cdrom_set_disc_region(const char* region)
{
    const char* letters = kLicenceUs;
    if (region != nullptr && std::strcmp(region, "NTSC-J") == 0)
        letters = kLicenceJp;
    else if (region != nullptr && std::strcmp(region, "PAL") == 0)
        letters = kLicenceEu;
    // Exactly four letters are copied, without a terminator, since GetID sends the array byte by
    // byte. A null or unknown region gives the North American letters.
    std::memcpy(s_licence, letters, kLicenceLetters);
}
