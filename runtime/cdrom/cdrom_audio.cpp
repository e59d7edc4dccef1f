// The drive's audio side: XA-ADPCM sectors met during a data read, and CD-DA tracks started by
// Play, both played into the SPU's CD input as 44,100 Hz stereo frames through the volume matrix.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/byte_io.h"
#include "runtime/cdrom/cdrom_audio.h"
#include "runtime/cdrom/cdrom_audio_internal.h"
#include "runtime/cdrom/cdrom_diag_internal.h"
#include "runtime/cdrom/cdrom_irq.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/cdrom/cdrom_xa.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"

namespace {

// Only a filler: follow_stream checks xa_stream_active first, so a real sector carrying these
// values still starts a new stream.
constexpr uint8_t kXaNoStream = 0xFF;
constexpr uint8_t kCodingStereo = 0x01;
constexpr int kCodingRateShift = 2;
constexpr uint8_t kCodingRateMask = 0x03;
constexpr uint8_t kCodingBitsMask = 0x30;  // 0 = 4-bit samples
constexpr uint8_t kCodingRate37800 = 0;
constexpr uint8_t kCodingRate18900 = 1;
constexpr uint8_t kModeCddaReport = 0x04;
constexpr uint8_t kModeAutoPause = 0x02;
constexpr uint8_t kIntDataEnd = 4;
// One raw sector of 2,352 bytes at 4 bytes per stereo frame.
constexpr int kCddaSectorFrames = 588;
constexpr int kCddaBurst = 16;
constexpr int32_t kReportEvery = 10;
constexpr uint8_t kReportSecondsRelative = 0x80;
constexpr uint8_t kIndexInTrack = 1;
constexpr int32_t kPeakMax = 0x7FFF;
constexpr int kSilenceRunReported = 63;

// These buffers are overwritten by each sector, so their contents must be pushed to the SPU before
// the next one is handled.
int16_t s_xa_decoded[kXaMonoFrames][2];
int16_t s_xa_out[kXaMaxOutFrames][2];
uint8_t s_cdda_raw[kSectorRawSize];
int16_t s_cdda_frames[kCddaSectorFrames][2];

// A frame is silent only when both channels are 0. A run of 64 is reported, one of 63 is not. The
// caller passes frames after the volume matrix, so a zeroed matrix also shows up as silence.
void note_silence_runs(int32_t lba, const int16_t (*frames)[2], int count)
{
    int run = 0, longest = 0;
    for (int i = 0; i < count; ++i) {
        run = frames[i][0] == 0 && frames[i][1] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    if (longest > kSilenceRunReported)
        audio_trace_event(kAudioEventXaZero, lba, uint32_t(longest));
}

bool xa_sector_accepted(const uint8_t* raw, uint8_t header_mode)
{
    // The mode check has to come before the subheader is read, since those bytes have that meaning
    // only in a mode 2 sector.
    if ((g_cd.mode_reg & kModeXaAdpcm) == 0 || g_cd.cd_muted != 0 || header_mode != kSectorMode2)
        return false;
    const uint8_t realtime_audio = kSubmodeAudio | kSubmodeRealTime;
    if ((raw[kSectorSubheaderSubmode] & realtime_audio) != realtime_audio)
        return false;
    if ((g_cd.mode_reg & kModeXaFilter) != 0 &&
        (raw[kSectorSubheaderFile] != g_cd.filter_file || raw[kSectorSubheaderChannel] != g_cd.filter_channel)) {
        cd_trace('a', raw[kSectorSubheaderFile], raw[kSectorSubheaderChannel], 1);
        return false;
    }
    // Coding 0x05 passes as stereo, 18,900 Hz, 4-bit; 0x10 is refused because its sample-size bits
    // are not 0.
    const uint8_t coding = raw[kSectorSubheaderCoding];
    const uint8_t rate = (coding >> kCodingRateShift) & kCodingRateMask;
    if ((rate == kCodingRate37800 || rate == kCodingRate18900) && (coding & kCodingBitsMask) == 0)
        return true;
    cd_trace('X', coding, 0, 1);
    return false;
}

// A new file, channel or coding starts a stream with fresh histories.
void follow_stream(const uint8_t* raw)
{
    CdromAudio& a = g_cd_audio;
    const uint8_t file = raw[kSectorSubheaderFile];
    const uint8_t channel = raw[kSectorSubheaderChannel];
    const uint8_t coding = raw[kSectorSubheaderCoding];
    if (a.xa_stream_active != 0 && file == a.xa_stream_file && channel == a.xa_stream_channel &&
        coding == a.xa_stream_coding)
        return;
    // ADPCM predicts each sample from earlier ones, so another stream's histories would distort
    // the first samples. Within one stream they must carry over from sector to sector, hence the
    // early return above.
    std::fill(std::begin(a.xa_hist_l), std::end(a.xa_hist_l), 0);
    std::fill(std::begin(a.xa_hist_r), std::end(a.xa_hist_r), 0);
    a.xa_stream_file = file;
    a.xa_stream_channel = channel;
    a.xa_stream_coding = coding;
    a.xa_stream_active = 1;
}

uint8_t bcd_of(int32_t v) { return cd_bcd(std::max(v, 0)); }

void push_position(int32_t v, uint8_t seconds_flag)
{
    // At 75 sectors a second, 4,510 splits into minute 1, second 0, sector 10. BCD seconds end at
    // 0x59, which leaves the top bit free for the relative flag.
    const int32_t p = std::max(v, 0);
    cd_response_push(bcd_of(p / kCdSectorsPerMinute));
    cd_response_push(uint8_t(bcd_of((p / kCdSectorsPerSecond) % kCdSecondsPerMinute) | seconds_flag));
    cd_response_push(bcd_of(p % kCdSectorsPerSecond));
}

void cdda_report(const int16_t (*frames)[2])
{
    const CdromAudio& a = g_cd_audio;
    // LBA 10 is absolute sector 160, which is sector 10 of its second and so gives a
    // track-relative report. A report that meets a flagged interrupt is skipped, not postponed.
    const int32_t sector_in_second = (a.cdda_lba + kCdLbaOffset) % kCdSectorsPerSecond;
    if ((g_cd.mode_reg & kModeCddaReport) == 0 || g_cd.irq_flag != 0 || sector_in_second % kReportEvery != 0)
        return;
    const int32_t track_start = int32_t(iso_track_start_lba(g_cd_iso, a.cdda_track));
    int32_t peak = 0;
    // The peak comes from the left channel alone. Widening before abs lets -32,768 become 32,768,
    // which the limit below brings to 0x7FFF.
    for (int i = 0; i < kCddaSectorFrames; ++i)
        peak = std::max(peak, std::abs(int32_t(frames[i][0])));
    peak = std::min(peak, kPeakMax);
    cd_response_clear();
    cd_response_push(g_cd.stat_reg);
    cd_response_push(cd_bcd(a.cdda_track));
    // Play moves to the next track's number at its pregap, so the position can lie before the
    // track's start. The index is then 0 and the relative time counts down.
    cd_response_push(a.cdda_lba >= track_start ? kIndexInTrack : 0);
    // Sectors 10, 30, 50 and 70 of a second report the position within the track.
    if ((sector_in_second / kReportEvery) % 2 == 1)
        push_position(std::abs(a.cdda_lba - track_start), kReportSecondsRelative);
    else
        push_position(a.cdda_lba + kCdLbaOffset, 0);
    cd_response_push(uint8_t(peak));
    cd_response_push(uint8_t(peak >> 8));
    cd_set_irq(kIntDataReady);
    fire_cdrom_irq();
}

// After the sector at cdda_lba - 1: at the track's end play stops, or runs on into an audio track.
void cdda_track_end()
{
    CdromAudio& a = g_cd_audio;
    const int tracks = iso_track_count(g_cd_iso);
    const bool has_next = a.cdda_track < tracks;
    // A track ends where the next one's pregap begins, not at its start; the last track ends with
    // the image.
    const int32_t end = has_next ? int32_t(iso_track_pregap_lba(g_cd_iso, a.cdda_track + 1)) : iso_sector_count(g_cd_iso);
    if (a.cdda_lba < end)
        return;
    if ((g_cd.mode_reg & kModeAutoPause) != 0 || !has_next || iso_track_is_audio(g_cd_iso, a.cdda_track + 1) == 0) {
        a.cdda_playing = 0;
        a.cdda_track = 0;
        a.cdda_delay = 0;
        g_cd.stat_reg &= uint8_t(~kStatPlaying);
        // The end interrupt is only noted here, as the report for this same sector may have just
        // raised one. process_cdda_stream sends it once the flag is clear.
        a.cdda_data_end_pending = 1;
        return;
    }
    ++a.cdda_track;
}

void play_cdda_sector()
{
    CdromAudio& a = g_cd_audio;
    cd_trace('a', uint32_t(a.cdda_lba), uint32_t(a.cdda_track), 0);
    // A sector that cannot be read plays as silence, so the position and timing still move on.
    if (g_cd_iso == nullptr || iso_read_raw_sector(g_cd_iso, a.cdda_lba, s_cdda_raw, int(kSectorRawSize)) == 0)
        std::memset(s_cdda_raw, 0, sizeof s_cdda_raw);
    for (int i = 0; i < kCddaSectorFrames; ++i) {
        s_cdda_frames[i][0] = int16_t(platform::le_get_u16(s_cdda_raw + i * 4));
        s_cdda_frames[i][1] = int16_t(platform::le_get_u16(s_cdda_raw + i * 4 + 2));
    }
    // The report comes before muting and volume, so its peak is the level on the disc, not the one
    // heard.
    cdda_report(s_cdda_frames);
    if (g_cd.cd_muted != 0)
        std::memset(s_cdda_frames, 0, sizeof s_cdda_frames);
    cd_apply_volume(cd_decode_vol, s_cdda_frames, kCddaSectorFrames);
    spu_cd_audio_push(&s_cdda_frames[0][0], kCddaSectorFrames);
    ++a.cdda_sectors_played;
    // Added rather than assigned, so lateness carries over: a delay of -100 becomes one period
    // less 100. It must precede the track-end check, which may set the delay to 0.
    a.cdda_delay += int32_t(kCdSectorPeriod1x);
    ++a.cdda_lba;
    cdda_track_end();
}

}  // namespace

void cd_audio_reset()
{
    // Zeroing alone would leave file, channel and coding at 0, so the stream reset then puts in
    // the no-stream markers.
    g_cd_audio = CdromAudio{};
    cd_xa_reset_stream();
}

void cd_cdda_stop() { g_cd_audio.cdda_playing = 0; }

void cd_xa_reset_stream()
{
    CdromAudio& a = g_cd_audio;
    std::fill(std::begin(a.xa_hist_l), std::end(a.xa_hist_l), 0);
    std::fill(std::begin(a.xa_hist_r), std::end(a.xa_hist_r), 0);
    a.xa_stream_file = a.xa_stream_channel = a.xa_stream_coding = kXaNoStream;
    a.xa_stream_active = 0;
}

void cd_xa_reset()
{
    cd_xa_reset_stream();
    spu_cd_audio_reset();
}

void cd_cdda_start(int32_t track, int32_t lba)
{
    g_cd_audio.cdda_playing = 1;
    g_cd_audio.cdda_track = track;
    g_cd_audio.cdda_lba = lba;
    // The first sector plays one full sector period after the start, not at once.
    g_cd_audio.cdda_delay = int32_t(kCdSectorPeriod1x);
}

// Returns 1 when the sector was played as audio and 0 when it was refused, in which case the
// stream state is untouched. Accepted sectors are decoded at their own rate, resampled, scaled and
// then pushed.
int maybe_deliver_xa_audio(const uint8_t* raw_sector, int32_t lba, uint8_t header_mode)
{
    if (!xa_sector_accepted(raw_sector, header_mode))
        return 0;
    follow_stream(raw_sector);
    CdromAudio& a = g_cd_audio;
    const uint8_t coding = raw_sector[kSectorSubheaderCoding];
    const bool stereo = (coding & kCodingStereo) != 0;
    // The two-way choice is enough because xa_sector_accepted has already turned away other rates.
    const int32_t rate = ((coding >> kCodingRateShift) & kCodingRateMask) == kCodingRate37800 ? kXaRateHigh : kXaRateLow;
    const int decoded = xa_decode_groups(raw_sector + kSectorMode2DataOffset, stereo, a.xa_hist_l, a.xa_hist_r, s_xa_decoded);
    const int frames = xa_resample(s_xa_decoded, decoded, rate, s_xa_out);
    cd_apply_volume(cd_decode_vol, s_xa_out, frames);
    note_silence_runs(lba, s_xa_out, frames);
    spu_cd_audio_push(&s_xa_out[0][0], frames);
    cd_trace('A', uint32_t(lba), uint32_t(frames), 0);
    return 1;
}

void process_cdda_stream(uint32_t elapsed)
{
    CdromAudio& a = g_cd_audio;
    if (a.cdda_playing != 0) {
        a.cdda_delay -= int32_t(elapsed);
        // A delay of -2.5 periods plays three sectors and ends at +0.5. The playing flag is tested
        // each time because a sector may end the track.
        for (int n = 0; n < kCddaBurst && a.cdda_playing != 0 && a.cdda_delay <= 0; ++n)
            play_cdda_sector();
        // A backlog beyond one burst is dropped.
        if (a.cdda_playing != 0 && a.cdda_delay <= 0)
            a.cdda_delay = int32_t(kCdSectorPeriod1x);
    }
    // Kept outside the playing test, since play has already stopped when this is pending. While
    // another interrupt is flagged it waits for a later call.
    if (a.cdda_data_end_pending != 0 && g_cd.irq_flag == 0) {
        a.cdda_data_end_pending = 0;
        cd_response_clear();
        cd_response_push(g_cd.stat_reg);
        cd_set_irq(kIntDataEnd);
        fire_cdrom_irq();
    }
}

int cdrom_xa_stream_active() { return g_cd_audio.xa_stream_active; }
