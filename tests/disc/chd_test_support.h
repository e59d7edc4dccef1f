// Test helpers for the compressed image reader: synthetic discs written by the fixture disc writer,
// turned into CHD images by Debian's chdman, and the raw bytes and track table they must read back as.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/disc/cd_track.h"
#include "runtime/disc/sector_layout.h"
#include "tests/disc/disc_test_support.h"
#include "tests/guest/run_program.h"
#include "tools/fixture/disc_image.h"

namespace chd_test {

namespace fs = std::filesystem;

inline bool have_chdman() { return !std::string(CORVANE_CHDMAN).empty(); }

#define SKIP_WITHOUT_CHDMAN()                                                                             \
    do {                                                                                                  \
        if (!chd_test::have_chdman())                                                                     \
            GTEST_SKIP() << "chdman was not found when this build was configured (install mame-tools)"; \
    } while (0)

// Low-entropy data that still differs from sector to sector, as a game's files do.
inline fixture::UserSector data_sector(uint32_t i)
{
    fixture::UserSector s;
    s.data.resize(kSectorUserDataSize);
    for (size_t k = 0; k < s.data.size(); ++k)
        s.data[k] = uint8_t(((k * 7 + i * 13) >> 3) ^ (k % 17 == 0 ? i : 0));
    return s;
}

inline fixture::DiscTrack data_track(uint32_t sectors)
{
    fixture::DiscTrack t;
    for (uint32_t i = 0; i < sectors; ++i)
        t.data.push_back(data_sector(i));
    return t;
}

// Form 1 data with every fourth sector a Form 2 XA audio sector.
inline fixture::DiscTrack xa_track(uint32_t sectors)
{
    constexpr size_t kXaPayloadSize = 2304;
    fixture::DiscTrack t;
    for (uint32_t i = 0; i < sectors; ++i) {
        if (i % 4 != 3) {
            t.data.push_back(data_sector(i));
            continue;
        }
        std::vector<uint8_t> payload(kXaPayloadSize);
        for (size_t k = 0; k < payload.size(); ++k)
            payload[k] = uint8_t(k * 3 + i);
        t.data.push_back(fixture::xa_audio_sector(1, uint8_t(i % 8), kXaCodingStereo, std::move(payload)));
    }
    return t;
}

inline fixture::DiscTrack audio_track(uint32_t sectors, uint32_t pregap)
{
    fixture::DiscTrack t;
    t.audio = true;
    t.samples = fixture::test_tone_samples(sectors);
    t.pregap_frames = pregap;
    return t;
}

struct Disc {
    fs::path cue;
    std::vector<uint8_t> bin;           // every track's raw sectors, in order
    std::vector<PS1::CDTrack> tracks;  // as a cue reader reports them
};

inline Disc write_disc(const fs::path& stem, const std::vector<fixture::DiscTrack>& tracks, fixture::DiscFiles files)
{
    Disc d;
    fixture::WrittenDisc written;
    std::string error;
    EXPECT_TRUE(fixture::write_disc_image(tracks, stem, files, &written, &error)) << error;
    d.cue = written.cue;
    for (const fs::path& bin : written.bins) {
        const std::vector<uint8_t> bytes = disc_test::read_bytes(bin);
        d.bin.insert(d.bin.end(), bytes.begin(), bytes.end());
    }
    uint32_t lba = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const fixture::DiscTrack& t = tracks[i];
        const uint32_t body = t.audio ? uint32_t((t.samples.size() + kSectorRawSize - 1) / kSectorRawSize)
                                      : uint32_t(t.data.size());
        d.tracks.push_back({int32_t(i + 1), t.audio, lba + t.pregap_frames, lba});
        lba += t.pregap_frames + body;
    }
    return d;
}

inline int chdman(const std::vector<std::string>& args, const fs::path& log)
{
    std::vector<std::string> argv = {CORVANE_CHDMAN};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run_program(argv, log);
}

inline std::string file_text(const fs::path& p)
{
    const std::vector<uint8_t> bytes = disc_test::read_bytes(p);
    return std::string(bytes.begin(), bytes.end());
}

// chdman createcd with `codecs` ("" for chdman's own choice, "none" for an uncompressed image).
inline fs::path make_chd(const fs::path& cue, const fs::path& chd, const std::string& codecs = "")
{
    std::vector<std::string> args = {"createcd", "-f", "-i", cue.string(), "-o", chd.string()};
    if (!codecs.empty()) {
        args.push_back("-c");
        args.push_back(codecs);
    }
    const fs::path log = chd.string() + ".log";
    EXPECT_EQ(chdman(args, log), 0) << file_text(log);
    return chd;
}

// chdman's own listing of an image, with its count of hunks per codec.
inline std::string chdman_info(const fs::path& chd)
{
    const fs::path log = chd.string() + ".info";
    EXPECT_EQ(chdman({"info", "-v", "-i", chd.string()}, log), 0) << file_text(log);
    return file_text(log);
}

}  // namespace chd_test
