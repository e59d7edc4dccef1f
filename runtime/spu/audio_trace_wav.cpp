// WAV dumps of an audio tap, written whole through a temporary file into the diagnostics folder.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "runtime/core/diag_folder.h"
#include "runtime/spu/audio_trace.h"

namespace {

// Turns a stretch of frames held by an audio tap into a complete WAV image in memory, then hands
// it to an atomic file write. A request is checked in order, tap index, file name, then frame
// range, so a refused one writes nothing. The header is filled from the chosen frame count, and
// the samples follow it as interleaved 16-bit stereo. The result is the number of frames written,
// or -1.
inline constexpr size_t kHeaderBytes = 44;
inline constexpr uint32_t kFmtChunkBytes = 16;
inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint16_t kChannels = 2;
inline constexpr uint16_t kBitsPerSample = 16;
inline constexpr uint32_t kFrameBytes = 4;
inline constexpr uint32_t kRiffOverhead = 36;

void put_tag(uint8_t* p, const char* tag) { std::copy(tag, tag + 4, p); }

void write_header(uint8_t* h, uint32_t rate, uint32_t data_bytes)
{
    put_tag(h, "RIFF");
    // The RIFF size leaves out its own tag and size field, hence 44 - 8 = 36: 1,000 frames give
    // 4,000 data bytes, a RIFF size of 4,036 and a file of 4,044 bytes.
    platform::le_put_u32(h + 4, data_bytes + kRiffOverhead);
    put_tag(h + 8, "WAVE");
    put_tag(h + 12, "fmt ");
    platform::le_put_u32(h + 16, kFmtChunkBytes);
    platform::le_put_u16(h + 20, kFormatPcm);
    platform::le_put_u16(h + 22, kChannels);
    platform::le_put_u32(h + 24, rate);
    platform::le_put_u32(h + 28, rate * kFrameBytes);
    platform::le_put_u16(h + 32, kFrameBytes);
    platform::le_put_u16(h + 34, kBitsPerSample);
    put_tag(h + 36, "data");
    platform::le_put_u32(h + 40, data_bytes);
}

// The absolute first frame and the frame count of a dump request; false when it selects nothing.
bool select_frames(uint64_t total, int64_t start, int64_t count, uint64_t* first, uint32_t* frames)
{
    if (total == 0)
        return false;
    const uint64_t kept = std::min<uint64_t>(total, kAudioTapFrames);
    const uint64_t oldest = total - kept;
    // A negative start means the oldest kept frame, and a start already overwritten moves up to it
    // with the count unshortened: if frames 200 to 999 are kept, start 0 and count 50 select 200
    // to 249.
    if (start >= 0 && uint64_t(start) >= total)
        return false;
    *first = start < 0 ? oldest : std::max<uint64_t>(uint64_t(start), oldest);
    // A count of zero or less takes everything up to the newest frame.
    const uint64_t available = std::min<uint64_t>(total - *first, kAudioTapFrames);
    *frames = uint32_t(count <= 0 ? available : std::min<uint64_t>(uint64_t(count), available));
    return true;
}

}  // namespace

int64_t audio_trace_dump_wav(int tap, const char* name, int64_t start, int64_t count)
{
    if (tap < 0 || tap >= kAudioTapCount)
        return -1;
    std::filesystem::path path;
    std::string error;
    if (!diag_folder_file(name, &path, &error)) {
        std::fprintf(stderr, "corvane: audio dump refused: %s\n", error.c_str());
        return -1;
    }
    uint64_t first = 0;
    uint32_t frames = 0;
    if (!select_frames(audio_trace_tap_total(tap), start, count, &first, &frames))
        return -1;

    std::vector<uint8_t> file(kHeaderBytes + size_t(frames) * kFrameBytes);
    write_header(file.data(), audio_trace_tap_rate(tap), frames * kFrameBytes);
    std::vector<int16_t> samples(size_t(frames) * 2);
    audio_trace_copy_frames(tap, first, frames, samples.data());
    for (size_t i = 0; i < samples.size(); ++i)
        platform::le_put_u16(file.data() + kHeaderBytes + 2 * i, uint16_t(samples[i]));
    if (!platform::write_file_atomic(path, file.data(), file.size(), &error)) {
        std::fprintf(stderr, "corvane: audio dump failed: %s\n", error.c_str());
        return -1;
    }
    return frames;
}
