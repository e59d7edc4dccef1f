// The drive driven as the guest and the device scheduler drive it: port writes and reads, and time
// advanced in the steps the drive's next-event answer allows. Discs are written into a temporary
// folder: a data track whose every user byte tells its LBA and offset, and an audio track.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/debug_rings.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/disc_image.h"

namespace cdrom_test {

inline constexpr uint32_t kStatus = 0x1F801800;
inline constexpr uint32_t kPort1 = 0x1F801801;
inline constexpr uint32_t kPort2 = 0x1F801802;
inline constexpr uint32_t kPort3 = 0x1F801803;
inline constexpr uint32_t kCdLine = 1u << 2;
inline constexpr int kDataSectors = 40;
inline constexpr int kAudioSectors = 200;

inline uint8_t user_byte(int lba, int offset) { return uint8_t(lba * 7 + offset * 13 + (offset >> 8)); }

inline constexpr int kXaSector = 30;  // a real-time XA audio sector inside the data track

inline std::vector<fixture::UserSector> data_sectors(bool with_xa = true)
{
    std::vector<fixture::UserSector> out(kDataSectors);
    for (int lba = 0; lba < kDataSectors; ++lba) {
        if (with_xa && lba == kXaSector) {
            out[lba] = fixture::xa_audio_sector(1, 1, 0, std::vector<uint8_t>(2304, 0x11));
            continue;
        }
        out[lba].data.resize(2048);
        for (int i = 0; i < 2048; ++i)
            out[lba].data[i] = user_byte(lba, i);
    }
    return out;
}

// A raw two-track disc (data, then audio) as a cue sheet.
inline std::filesystem::path write_raw_disc(const corvane_test::TempFolder& dir)
{
    std::vector<fixture::DiscTrack> tracks(2);
    tracks[0].data = data_sectors();
    tracks[1].audio = true;
    tracks[1].samples = fixture::test_tone_samples(kAudioSectors);
    fixture::WrittenDisc written;
    std::string error;
    EXPECT_TRUE(fixture::write_disc_image(tracks, dir.path() / "disc", fixture::DiscFiles::Single, &written, &error))
        << error;
    return written.cue;
}

// The same data track as a 2048-byte image.
inline std::filesystem::path write_cooked_disc(const corvane_test::TempFolder& dir)
{
    const std::filesystem::path p = dir.path() / "disc.iso";
    std::string error;
    EXPECT_TRUE(fixture::write_cooked_image(data_sectors(false), p, &error)) << error;
    return p;
}

// Time moves as the device scheduler moves it: never past the drive's next event.
inline void run(uint64_t cycles)
{
    while (cycles > 0) {
        uint64_t step = cdrom_cycles_to_irq(0xFF);
        step = std::max<uint64_t>(1, std::min<uint64_t>(step, cycles));
        psx_cycle_count += step;
        cdrom_advance(uint32_t(step));
        cycles -= step;
    }
}

// Runs until interrupt line 2 is raised; returns the cycles that took, or -1 past `limit`.
inline int64_t run_until_line(uint64_t limit)
{
    const uint64_t start = psx_cycle_count;
    while ((i_stat & kCdLine) == 0) {
        if (psx_cycle_count - start > limit)
            return -1;
        run(std::max<uint64_t>(1, std::min<uint64_t>(cdrom_cycles_to_irq(0xFF), limit)));
    }
    return int64_t(psx_cycle_count - start);
}

// Runs until the flag register shows an interrupt (a guest that polls it); returns the cycles that
// took, or -1 past `limit`.
inline uint8_t flag();
inline int64_t run_until_flag(uint64_t limit)
{
    const uint64_t start = psx_cycle_count;
    while (flag() == 0) {
        if (psx_cycle_count - start > limit)
            return -1;
        run(std::max<uint64_t>(1, std::min<uint64_t>(cdrom_cycles_to_irq(0xFF), limit)));
    }
    return int64_t(psx_cycle_count - start);
}

inline void send(uint8_t opcode, const std::vector<uint8_t>& params = {})
{
    cdrom_write(kStatus, 0);
    for (uint8_t p : params)
        cdrom_write(kPort2, p);
    cdrom_write(kPort1, opcode);
}

inline uint8_t flag()
{
    cdrom_write(kStatus, 1);
    const uint8_t f = uint8_t(cdrom_read(kPort3) & 7);
    cdrom_write(kStatus, 0);
    return f;
}

inline void ack()
{
    cdrom_write(kStatus, 1);
    cdrom_write(kPort3, 0x1F);
    cdrom_write(kStatus, 0);
    i_stat &= ~kCdLine;
}

inline std::vector<uint8_t> response()
{
    std::vector<uint8_t> out;
    while ((cdrom_read(kStatus) & 0x20) != 0)
        out.push_back(uint8_t(cdrom_read(kPort1)));
    return out;
}

// Waits for the next interrupt on the line and acknowledges it: its kind and response.
struct Answer {
    uint8_t kind;
    std::vector<uint8_t> bytes;
};
inline Answer next_answer(uint64_t limit = 40000000)
{
    if (run_until_line(limit) < 0)
        return {0, {}};
    Answer a{flag(), response()};
    ack();
    return a;
}

// Setloc to `lba`, then ReadN (or `opcode`) in `mode`; the INT3 answers are acknowledged and the
// read command's cycle returned.
inline uint64_t start_read(int lba, uint8_t mode = 0, uint8_t opcode = 0x06)
{
    const int v = lba + 150;
    auto bcd = [](int x) { return uint8_t((x / 10) * 16 + x % 10); };
    send(0x0E, {mode});
    next_answer();
    send(0x02, {bcd(v / 4500), bcd((v / 75) % 60), bcd(v % 75)});
    next_answer();
    const uint64_t at = psx_cycle_count;
    send(opcode);
    EXPECT_EQ(flag(), 3);
    ack();
    return at;
}

class DriveTest : public ::testing::Test {
protected:
    // The drive's trace records only once armed, as the debug server arms it.
    void SetUp() override
    {
        debug_rings_arm();
        psx_cycle_count = 1000;
        i_stat = 0;
    }
    void TearDown() override { eject(); }

    void mount(const std::filesystem::path& p)
    {
        cdrom_init(p.string().c_str());
        ASSERT_EQ(cdrom_has_disc(), 1);
    }
    void mount_raw() { mount(write_raw_disc(dir_)); }
    void eject()
    {
        cdrom_init("/nonexistent/none.cue");
        ASSERT_EQ(cdrom_has_disc(), 0);
    }

    corvane_test::TempFolder dir_{"corvane_cdrom"};
};

}  // namespace cdrom_test
