// CD audio: XA-ADPCM sectors met during a read and CD-DA tracks started by Play, as frames in the
// SPU's CD input; the decoder against our encoder's output.
#include <cmath>

#include "runtime/cdrom/cdrom_state.h"
#include "runtime/cdrom/cdrom_xa.h"
#include "runtime/spu/spu_cd_audio_internal.h"
#include "tests/cdrom/cdrom_drive.h"
#include "tools/fixture/xa_encoder.h"

using namespace cdrom_test;

namespace {

// CPU cycles per sector at single speed: 33,868,800 cycles a second / 75 sectors.
constexpr uint32_t kSector1x = 451584;
constexpr uint8_t kModeXa = 0x40;
constexpr uint8_t kModeReport = 0x04;
constexpr uint8_t kModeAutoPause = 0x02;

// The data track: XA sectors of each coding from kFirstXa on, the rest data.
constexpr int kFirstXa = 20;
struct XaCase {
    uint8_t coding;
    int frames;  // pushed into the CD input at 44,100 Hz
};
// The position in this table is the sector's offset from kFirstXa, and tests rely on that order. A
// sector decodes to 4032 mono or 2016 stereo frames, which are then resampled to 44,100 Hz: 2016 x
// 7/6 = 2352 for the first row, 4032 x 7/3 = 9408 for the second.
constexpr XaCase kXaCases[] = {
    {0x01, 2352},  // 37,800 Hz stereo
    {0x04, 9408},  // 18,900 Hz mono
    {0x00, 4704},  // 37,800 Hz mono
    {0x05, 4704},  // 18,900 Hz stereo
};
constexpr int kEightBitXa = kFirstXa + 4;  // coding 0x10: refused, so delivered as data
constexpr int kAudioTrackSectors = 100;  // more than a second

// Samples are interleaved by channel. The channel number is added to the phase in radians, so left
// and right differ and a swap would show.
std::vector<int16_t> sine(size_t frames, int channels, double period, double amplitude)
{
    std::vector<int16_t> out(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * size_t(channels) + size_t(c)] =
                int16_t(std::lround(amplitude * std::sin(2 * M_PI * double(i) / period + c)));
    return out;
}

// The encoder state starts afresh on each call, so the same coding gives the same bytes again. A
// test can therefore rebuild the sector that was written to the disc.
std::vector<uint8_t> encoded(uint8_t coding)
{
    const bool stereo = (coding & fixture::kXaCodingStereo) != 0;
    const size_t frames = fixture::xa_sector_frames(stereo);
    const std::vector<int16_t> pcm = sine(frames, stereo ? 2 : 1, 90.0, 12000.0);
    fixture::XaEncoderState state;
    return fixture::xa_encode_sector(pcm.data(), frames, stereo, &state);
}

// Track 1 is data with five sectors replaced by XA audio of file 1, channel 0; tracks 2 and 3 are
// CD-DA tones.
std::filesystem::path write_audio_disc(const corvane_test::TempFolder& dir)
{
    std::vector<fixture::DiscTrack> tracks(3);
    tracks[0].data = data_sectors(false);
    for (size_t i = 0; i < std::size(kXaCases); ++i)
        tracks[0].data[kFirstXa + i] = fixture::xa_audio_sector(1, 0, kXaCases[i].coding, encoded(kXaCases[i].coding));
    tracks[0].data[kEightBitXa] = fixture::xa_audio_sector(1, 0, 0x10, std::vector<uint8_t>(2304, 0x22));
    for (int t = 1; t < 3; ++t) {
        tracks[t].audio = true;
        tracks[t].samples = fixture::test_tone_samples(kAudioTrackSectors);
    }
    fixture::WrittenDisc written;
    std::string error;
    EXPECT_TRUE(fixture::write_disc_image(tracks, dir.path() / "audio", fixture::DiscFiles::Single, &written, &error))
        << error;
    return written.cue;
}

// Holds for 0 to 99: 59 gives 5 x 16 + 9 = 0x59.
uint8_t bcd(int x) { return uint8_t((x / 10) * 16 + x % 10); }

// Takes the first answer too, so a later next_answer() in a test sees what follows the command.
// Waiting for that answer also moves the clock on.
void command(uint8_t opcode, const std::vector<uint8_t>& params = {})
{
    send(opcode, params);
    next_answer();
}

void setloc(int lba)
{
    // Disc time starts 150 sectors before LBA 0. LBA 20 becomes 170, which is 00:02:20 and is sent
    // as 0x00, 0x02, 0x20.
    const int v = lba + 150;
    command(0x02, {bcd(v / 4500), bcd((v / 75) % 60), bcd(v % 75)});
}

int32_t last_lba()
{
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    return s.last_sector_lba;
}

// Runs until the drive has read one more sector; the frames it pushed into the CD input.
uint64_t frames_of_next_sector()
{
    const int32_t before = last_lba();
    const uint64_t pushed = g_spu_cd.push_frames;
    // The 1000-cycle steps are far shorter than a sector, so no sector is skipped. The limit of
    // 4,000,000 cycles, over eight single-speed periods, ends the wait if the drive never reads
    // on.
    for (int i = 0; i < 4000 && last_lba() == before; ++i)
        run(1000);
    EXPECT_NE(last_lba(), before);
    return g_spu_cd.push_frames - pushed;
}

class AudioTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        mount(write_audio_disc(dir_));
        // Left to left and right to right at unity with no crossfeed, so the volume stage leaves
        // the samples as they were.
        for (int i = 0; i < kVolCount; ++i)
            cd_decode_vol[i] = i == kVolLL || i == kVolRR ? 0x80 : 0;
    }
    // ReadN from `lba` in `mode` (real time, single speed).
    void read_from(int lba, uint8_t mode)
    {
        // Mode and position must be in place before ReadN starts the read.
        command(0x0E, {mode});
        setloc(lba);
        command(0x06);
    }
    int track_start(int track) { return int(iso_track_start_lba(g_cd_iso, track)); }
};

TEST_F(AudioTest, EachCodingPushesItsFrameCountAndEightBitSectorsAreData)
{
    // One read runs on through the consecutive sectors, so the loop and the 8-bit check after it
    // must keep the disc's order.
    read_from(kFirstXa, kModeXa);
    for (const XaCase& c : kXaCases) {
        EXPECT_EQ(frames_of_next_sector(), uint64_t(c.frames)) << "coding " << int(c.coding);
        EXPECT_EQ(flag(), 0) << "an XA sector raises no INT1";
    }
    EXPECT_EQ(cdrom_xa_stream_active(), 1);
    EXPECT_EQ(frames_of_next_sector(), 0u);
    EXPECT_EQ(flag(), 1) << "the 8-bit sector reaches the guest as data";
}

TEST_F(AudioTest, MuteStopsXaDecodingAndTheSectorBecomesDataUnlessFiltered)
{
    command(0x0B);  // Mute
    read_from(kFirstXa, kModeXa);
    EXPECT_EQ(frames_of_next_sector(), 0u);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(cdrom_xa_stream_active(), 0);
    // Clears the data sector's INT1, so that the flag checked after the second read is that read's
    // own.
    ack();
    command(0x09);
    read_from(kFirstXa, kModeXa | 0x08);  // filter on: the real-time audio sector is skipped
    EXPECT_EQ(frames_of_next_sector(), 0u);
    EXPECT_EQ(flag(), 0);
}

TEST_F(AudioTest, FilterMismatchPlaysNothing)
{
    command(0x0D, {1, 3});  // Setfilter file 1 channel 3: our sectors are channel 0
    read_from(kFirstXa, kModeXa | 0x08);
    EXPECT_EQ(frames_of_next_sector(), 0u);
    // The read is still running: the new filter applies to the next sector, which is the second
    // row of kXaCases.
    command(0x0D, {1, 0});
    EXPECT_EQ(frames_of_next_sector(), uint64_t(kXaCases[1].frames));
}

TEST_F(AudioTest, ChangingOnlyTheCodingByteZeroesTheHistories)
{
    read_from(kFirstXa, kModeXa);
    frames_of_next_sector();
    EXPECT_NE(g_cd_audio.xa_hist_l[kXaOld], 0);
    frames_of_next_sector();  // same file and channel, 18,900 Hz mono
    // The expected histories come from decoding the second sector alone, starting from zero. They
    // match the drive's only if it dropped what the first sector left behind.
    int32_t hl[kXaHistory] = {0, 0}, hr[kXaHistory] = {0, 0};
    static int16_t frames[kXaMonoFrames][2];
    const std::vector<uint8_t> groups = encoded(kXaCases[1].coding);
    xa_decode_groups(groups.data(), false, hl, hr, frames);
    EXPECT_EQ(g_cd_audio.xa_hist_l[kXaOld], hl[kXaOld]);
    EXPECT_EQ(g_cd_audio.xa_hist_l[kXaOlder], hl[kXaOlder]);
    EXPECT_EQ(g_cd_audio.xa_stream_coding, kXaCases[1].coding);
    command(0x09);  // Pause resets the stream
    EXPECT_EQ(cdrom_xa_stream_active(), 0);
    EXPECT_EQ(g_cd_audio.xa_stream_file, 0xFF);
    EXPECT_EQ(g_cd_audio.xa_hist_l[kXaOld], 0);
}

TEST(XaDecoder, OurEncoderRoundTripsWithinTheFormatsError)
{
    for (bool stereo : {true, false}) {
        const size_t frames = fixture::xa_sector_frames(stereo);
        const int channels = stereo ? 2 : 1;
        const std::vector<int16_t> pcm = sine(frames, channels, 57.0, 20000.0);
        fixture::XaEncoderState state;
        const std::vector<uint8_t> groups = fixture::xa_encode_sector(pcm.data(), frames, stereo, &state);
        int32_t hl[kXaHistory] = {0, 0}, hr[kXaHistory] = {0, 0};
        static int16_t out[kXaMonoFrames][2];
        ASSERT_EQ(xa_decode_groups(groups.data(), stereo, hl, hr, out), int(frames));
        double signal = 0, noise = 0;
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) {
                const double s = pcm[i * size_t(channels) + size_t(c)];
                signal += s * s;
                noise += (out[i][c] - s) * (out[i][c] - s);
            }
        // Above 30 dB the error's energy is less than a thousandth of the signal's.
        EXPECT_GT(10 * std::log10(signal / noise), 30.0) << (stereo ? "stereo" : "mono");
        // The decoder must end on the encoder's own last sample, or the two would drift apart over
        // following sectors. In mono the right history mirrors the left.
        EXPECT_EQ(hl[kXaOld], state.old[0]);
        EXPECT_EQ(hr[kXaOld], stereo ? state.old[1] : state.old[0]);
    }
}

TEST(XaDecoder, RangesAboveTwelveUseNoShift)
{
    // A sample is normally (nibble << 12) >> range, so range 12 gives back the nibble itself.
    // Range 13 by that rule would turn 7 into 3, yet 7 is expected here.
    for (uint8_t range : {13, 14, 15}) {
        std::vector<uint8_t> groups(kXaAudioBytes, 0);
        groups[kXaParamOffset] = range;      // filter 0
        groups[kXaDataOffset] = 0x07;        // first sample: nibble 7
        groups[kXaDataOffset + 4] = 0x0F;    // second: nibble -1
        int32_t hl[kXaHistory] = {0, 0}, hr[kXaHistory] = {0, 0};
        static int16_t out[kXaMonoFrames][2];
        xa_decode_groups(groups.data(), false, hl, hr, out);
        EXPECT_EQ(out[0][0], 7);
        EXPECT_EQ(out[1][0], -1);
        // Mono output is copied to both channels.
        EXPECT_EQ(out[1][1], -1);
    }
}

TEST(XaDecoder, VolumeMatrix)
{
    struct Case {
        uint8_t vol[4];
        int16_t in[2];
        int16_t out[2];
    };
    // In the last row -101 x 64 >> 7 = -51 and 201 x 64 >> 7 = 100, so the sum is 49. Adding
    // before the shift would give 50. In the third row 30000 x 255 >> 7 = 59765, which is clamped.
    const Case cases[] = {
        {{0x80, 0, 0, 0x80}, {-32768, 12345}, {-32768, 12345}},             // unity passes bit-exact
        {{0xFF, 0, 0, 0x80}, {1000, 7}, {1992, 7}},                          // 1000 x 255 >> 7
        {{0xFF, 0, 0, 0x80}, {30000, -3}, {32767, -3}},                      // clamped
        {{0x40, 0x40, 0x40, 0x40}, {-101, 201}, {-51 + 100, -51 + 100}},     // arithmetic shift each
    };
    for (const Case& c : cases) {
        int16_t f[1][2] = {{c.in[0], c.in[1]}};
        cd_apply_volume(c.vol, f, 1);
        EXPECT_EQ(f[0][0], c.out[0]);
        EXPECT_EQ(f[0][1], c.out[1]);
    }
}

TEST_F(AudioTest, CddaFirstSectorOnePeriodAfterPlay)
{
    const uint64_t pushed = g_spu_cd.push_frames;
    command(0x03, {0x02});
    // The answer to Play has already used up the interrupt's presentation delay, so this stops one
    // cycle short of the first sector.
    run(kSector1x - 1 - kCdIrqPresentDelay);
    EXPECT_EQ(g_spu_cd.push_frames, pushed);
    run(1);
    // 588 frames are one CD-DA sector: 44,100 / 75. The position already points at the sector
    // after it.
    EXPECT_EQ(g_spu_cd.push_frames, pushed + 588);
    EXPECT_EQ(g_cd_audio.cdda_lba, track_start(2) + 1);
}

TEST_F(AudioTest, CddaReportAtSectorTenGivesTheRelativePosition)
{
    command(0x0E, {kModeReport});
    // Start where the next sector is number 10 of its second.
    int lba = track_start(2);
    // Moves on by at most 74 sectors, so the position stays inside the 100-sector track.
    while ((lba + 150) % 75 != 10)
        ++lba;
    setloc(lba);
    command(0x03);
    const Answer a = next_answer(2 * kSector1x);
    ASSERT_EQ(a.kind, 1);
    ASSERT_EQ(a.bytes.size(), 8u);
    EXPECT_EQ(a.bytes[0] & 0x80, 0x80);
    EXPECT_EQ(a.bytes[1], 0x02);
    EXPECT_EQ(a.bytes[2], 1);
    const int rel = lba - track_start(2);
    EXPECT_EQ(a.bytes[3], bcd(rel / 4500));
    // Bit 7 of the seconds byte marks the time as relative to the track; without it the time would
    // be absolute.
    EXPECT_EQ(a.bytes[4], bcd((rel / 75) % 60) | 0x80);
    EXPECT_EQ(a.bytes[5], bcd(rel % 75));
    // The last two bytes are the peak level, low byte first; a tone must give more than zero.
    EXPECT_GT(a.bytes[6] | (a.bytes[7] << 8), 0);
}

TEST_F(AudioTest, AutoPauseAtTrackEndRaisesDataEndAndWithoutItPlayRunsOn)
{
    command(0x0E, {kModeAutoPause});
    // Two sectors before track 3's pregap, so the end of track 2 falls well within the four
    // periods allowed.
    setloc(int(iso_track_pregap_lba(g_cd_iso, 3)) - 2);
    command(0x03);
    const Answer a = next_answer(4 * kSector1x);
    EXPECT_EQ(a.kind, 4);
    ASSERT_EQ(a.bytes.size(), 1u);
    // The play bit is already clear in the status that comes with INT4.
    EXPECT_EQ(a.bytes[0] & 0x80, 0);
    EXPECT_EQ(g_cd_audio.cdda_playing, 0);

    command(0x0E, {0});
    setloc(int(iso_track_pregap_lba(g_cd_iso, 3)) - 2);
    command(0x03);
    // The same start and the same span with auto-pause off: play crosses into track 3 and raises
    // no interrupt.
    run(4 * kSector1x);
    EXPECT_EQ(g_cd_audio.cdda_playing, 1);
    EXPECT_EQ(g_cd_audio.cdda_track, 3);
    EXPECT_EQ(flag(), 0);
}

}  // namespace
