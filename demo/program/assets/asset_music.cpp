// The demo's three sounds: a plucked note for the SPU voice, a melody for the XA stream and a
// chord progression for the CD-DA track, each from integer triangle waves with decaying notes.
#include <algorithm>

#include "demo/program/assets/demo_assets.h"
#include "demo/program/assets/spu_adpcm.h"
#include "platform/byte_io.h"
#include "tools/fixture/iso9660_writer.h"
#include "tools/fixture/xa_encoder.h"

namespace demo_assets {
namespace {

inline constexpr int32_t kNoteAmplitude = 9000;
inline constexpr int32_t kEnvelopeShift = 8;  // decay() is in 256ths
inline constexpr uint32_t kPluckHz = 440;
inline constexpr uint32_t kPluckMilliseconds = 600;
inline constexpr uint32_t kXaRate = 37800;
inline constexpr uint32_t kCddaRate = 44100;
inline constexpr uint32_t kNotesPerSecond = 4;
inline constexpr uint32_t kCddaChordSeconds = 2;
inline constexpr uint32_t kMillisecondsPerSecond = 1000;

// Note frequencies of a pentatonic tune and of four chords (root, third, fifth), in Hz.
inline constexpr uint32_t kMelody[] = {523, 587, 659, 784, 880, 784, 659, 587, 523, 440, 392, 440};
inline constexpr uint32_t kChords[][3] = {{262, 330, 392}, {220, 262, 330}, {175, 220, 262}, {196, 247, 294}};

// A note of `hz` that starts at sample 0 and decays over `length` samples.
int32_t note(uint32_t n, uint32_t rate, uint32_t hz, uint32_t length, int32_t amplitude)
{
    return (triangle(n, std::max<uint32_t>(4, rate / hz), amplitude) * decay(n, length)) >> kEnvelopeShift;
}

// Interleaved stereo frames of the melody (left) with its octave below (right) at `rate`.
std::vector<int16_t> melody(uint32_t rate, uint32_t frames)
{
    const uint32_t note_length = rate / kNotesPerSecond;
    constexpr uint32_t count = sizeof kMelody / sizeof kMelody[0];
    std::vector<int16_t> out(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t hz = kMelody[(i / note_length) % count];
        const uint32_t n = i % note_length;
        out[2 * i] = clamp16(note(n, rate, hz, note_length, kNoteAmplitude));
        out[2 * i + 1] = clamp16(note(n, rate, hz / 2, note_length, kNoteAmplitude));
    }
    return out;
}

// A quieter tone for the other channels of the XA file, so that a wrong filter is heard.
std::vector<int16_t> channel_tone(uint32_t channel, uint32_t frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    const uint32_t hz = 200 + 100 * channel;
    for (uint32_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = clamp16(triangle(i, kXaRate / hz, kNoteAmplitude / 2));
    return out;
}

void put_xa_sector(const fixture::UserSector& s, std::vector<uint8_t>* out)
{
    const size_t at = out->size();
    out->resize(at + kXaSectorBytes, 0);
    uint8_t* p = out->data() + at;
    for (int copy = 0; copy < 2; ++copy) {
        p[4 * copy + 0] = s.file;
        p[4 * copy + 1] = s.channel;
        p[4 * copy + 2] = s.submode;
        p[4 * copy + 3] = s.coding;
    }
    std::copy(s.data.begin(), s.data.end(), p + 8);
}

}  // namespace

std::vector<uint8_t> sample_file()
{
    const uint32_t count = kSampleRate * kPluckMilliseconds / kMillisecondsPerSecond;
    std::vector<int16_t> samples(count);
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = clamp16(note(i, kSampleRate, kPluckHz, count, kNoteAmplitude * 2) +
                             note(i, kSampleRate, kPluckHz * 2, count / 2, kNoteAmplitude / 2));
    return spu_adpcm_encode(samples, kAdpcmFlagEnd);
}

std::vector<uint8_t> xa_file()
{
    const size_t frames_per_sector = fixture::xa_sector_frames(true);
    const uint32_t frames = uint32_t(frames_per_sector * kXaMusicSectors);
    std::vector<std::vector<int16_t>> sources(kXaChannels);
    for (uint32_t ch = 0; ch < kXaChannels; ++ch)
        sources[ch] = ch == kXaMusicChannel ? melody(kXaRate, frames) : channel_tone(ch, frames);
    std::vector<fixture::XaEncoderState> states(kXaChannels);
    std::vector<uint8_t> out;
    for (uint32_t s = 0; s < kXaMusicSectors; ++s) {
        for (uint32_t ch = 0; ch < kXaChannels; ++ch) {
            const size_t first = s * frames_per_sector;
            std::vector<uint8_t> payload = fixture::xa_encode_sector(
                sources[ch].data() + first * 2, frames - first, true, &states[ch]);
            fixture::UserSector sector =
                fixture::xa_audio_sector(kXaFile, uint8_t(ch), fixture::kXaCodingStereo, std::move(payload));
            if (s + 1 == kXaMusicSectors)
                sector.submode |= kSubmodeEndOfFile;
            put_xa_sector(sector, &out);
        }
    }
    return out;
}

std::vector<uint8_t> cdda_file()
{
    const uint32_t frames = kCddaRate * kCddaSeconds;
    const uint32_t chord_length = kCddaRate * kCddaChordSeconds;
    constexpr uint32_t count = sizeof kChords / sizeof kChords[0];
    std::vector<uint8_t> out(size_t(frames) * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t* chord = kChords[(i / chord_length) % count];
        const uint32_t n = i % chord_length;
        const int32_t root = note(n, kCddaRate, chord[0], chord_length, kNoteAmplitude);
        const int32_t third = note(n, kCddaRate, chord[1], chord_length, kNoteAmplitude / 2);
        const int32_t fifth = note(n, kCddaRate, chord[2], chord_length, kNoteAmplitude / 2);
        platform::le_put_u16(out.data() + 4 * i, uint16_t(clamp16(root + third)));
        platform::le_put_u16(out.data() + 4 * i + 2, uint16_t(clamp16(root + fifth)));
    }
    return out;
}

}  // namespace demo_assets
