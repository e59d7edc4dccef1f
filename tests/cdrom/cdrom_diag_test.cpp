// The drive's diagnostic records: the event trace, the sector history, the last sector's copy and
// the timing ring with its statistics.
#include <cstdlib>
#include <functional>

#include <nlohmann/json.hpp>

#include "platform/byte_io.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/cdrom/cdrom_snapshot.h"
#include "runtime/core/event_ring.h"
#include "tests/cdrom/cdrom_drive.h"

using namespace cdrom_test;

namespace {

std::vector<char> kinds()
{
    const CdromTraceEntry* ring = nullptr;
    const uint32_t n = cdrom_debug_get_trace(&ring);
    std::vector<char> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(char(ring[i & (kCdromTraceEntries - 1)].kind));
    return out;
}

bool has(const std::vector<char>& v, char k) { return std::find(v.begin(), v.end(), k) != v.end(); }

std::vector<CdromTraceEntry> entries_of(char kind)
{
    const CdromTraceEntry* ring = nullptr;
    const uint32_t n = cdrom_debug_get_trace(&ring);
    std::vector<CdromTraceEntry> out;
    for (uint32_t i = 0; i < n; ++i)
        if (ring[i & (kCdromTraceEntries - 1)].kind == uint8_t(kind))
            out.push_back(ring[i & (kCdromTraceEntries - 1)]);
    return out;
}

constexpr uint32_t kFirstSector1x = 903168;
constexpr uint32_t kSector1x = 451584;
constexpr uint8_t kGetstat = 0x01;
constexpr uint8_t kStop = 0x08;

nlohmann::json timing_stats()
{
    char members[2048];
    EXPECT_GT(cdrom_timing_stats_json(members, sizeof members), 0);
    return nlohmann::json::parse("{" + std::string(members) + "}");
}

nlohmann::json warm_route_stats()
{
    char members[512];
    EXPECT_GT(cdrom_warm_route_stats_json(members, sizeof members), 0);
    return nlohmann::json::parse("{" + std::string(members) + "}");
}

CdromTimingRecord newest_timing()
{
    CdromTimingRecord r{};
    EXPECT_EQ(cdrom_timing_record(cdrom_timing_total() - 1, &r), 1);
    return r;
}

// The remaining delay of the second response just armed.
uint32_t armed_delay()
{
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.pending_active, 1);
    return uint32_t(s.pending_remaining);
}

// Reads the first sector of LBA 5 and pulls `words` words through the DMA port.
std::vector<CdromTraceEntry> dma_words_traced(int words)
{
    start_read(5);
    EXPECT_GE(run_until_flag(kFirstSector1x + 1), 0);
    ack();
    cdrom_write(kStatus, 0);
    cdrom_write(kPort3, 0x80);
    for (int i = 0; i < words; ++i)
        cdrom_dma_read();
    return entries_of('D');
}

TEST_F(DriveTest, TraceAndSectorHistoryFollowARead)
{
    mount_raw();
    EXPECT_EQ(kinds(), std::vector<char>{'N'});
    send(0x02, {0x00, 0x02, 0x29});  // Setloc LBA 29, just before the XA sector
    next_answer();
    send(0x06);
    next_answer();
    run(903168 + 451584);  // two sectors: a data sector and the XA audio sector
    const std::vector<char> k = kinds();
    for (char c : {'W', 'R', 'C', 'I', 'F', 'S'})
        EXPECT_TRUE(has(k, c)) << c;

    const CdromSectorRecord* sectors = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&sectors), 2u);
    EXPECT_EQ(sectors[0].lba, 29);
    EXPECT_EQ(sectors[0].delivered, 1);
    EXPECT_EQ(sectors[1].lba, kXaSector);
    EXPECT_EQ(sectors[1].xa_submode & 0x44, 0x44);
    EXPECT_EQ(sectors[1].sample_length, kCdromSectorSample);

    CdromLastSectorInfo info{};
    uint8_t out[16];
    EXPECT_EQ(cdrom_debug_copy_last_sector(2040, sizeof out, out, &info), 8u);
    EXPECT_EQ(info.lba, kXaSector);
    EXPECT_EQ(cdrom_debug_copy_last_sector(5000, sizeof out, out, nullptr), 0u);

    cdrom_debug_clear_trace();
    cdrom_debug_clear_sector_history();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
    EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 0u);
}

TEST_F(DriveTest, DebugSnapshotReportsTheDrive)
{
    mount_raw();
    send(0x0E, {0x80});
    next_answer();
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.mode_reg, 0x80u);
    EXPECT_EQ(s.disc_present, 1);
    EXPECT_EQ(s.stat_reg, 0x02);
    EXPECT_GT(s.trace_seq, 0u);
    cdrom_debug_snapshot(nullptr);
}

// The events the guest may never notice: a second response dropped by a new command, an interrupt
// due while masked (once per set-up), a sector arriving over an unread one, a deferred data-ready
// overwritten.
TEST_F(DriveTest, TraceMarksDroppedMaskedAndOverrunEvents)
{
    struct Case {
        const char* name;
        std::function<void()> act;
        char kind;
        size_t count;
        uint32_t address, value;  // of the first such entry (for 'O' the read position)
    };
    const Case cases[] = {
        {"Stop's second response dropped by Getstat",
         [] {
             send(kStop);
             next_answer();
             send(kGetstat);
         },
         'X', 1, kStop, kGetstat},
        {"Getstat's interrupt masked",
         [] {
             cdrom_write(kStatus, 1);
             cdrom_write(kPort2, 0);
             cdrom_write(kStatus, 0);
             send(kGetstat);
             run(100000);
         },
         'f', 1, 3, 1},
        {"three sectors never read nor acknowledged: over unread data",
         [] {
             start_read(5);
             run(kFirstSector1x + 2 * kSector1x);
         },
         'O', 2, 6, 0},
        {"three sectors never read nor acknowledged: deferred INT1 overwritten",
         [] {
             start_read(5);
             run(kFirstSector1x + 2 * kSector1x);
         },
         'P', 1, 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mount_raw();
        c.act();
        const std::vector<CdromTraceEntry> found = entries_of(c.kind);
        ASSERT_EQ(found.size(), c.count);
        EXPECT_EQ(found[0].address, c.address);
        EXPECT_EQ(found[0].value, c.value);
        if (c.kind == 'f') {
            EXPECT_TRUE(entries_of('F').empty());
        }
        ack();
    }
}

// PSX_CD_DMA_TRACE=1 (read once, so in a fresh process) records each DMA word with the sector's
// word count; without it no word is recorded.
TEST_F(DriveTest, DmaWordsAreTracedOnlyWithTheSwitch)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_CD_DMA_TRACE", "1", 1);
            mount_raw();
            const std::vector<CdromTraceEntry> d = dma_words_traced(3);
            bool ok = d.size() == 3;
            for (size_t i = 0; ok && i < d.size(); ++i) {
                uint8_t bytes[4];
                for (int b = 0; b < 4; ++b)
                    bytes[b] = user_byte(5, int(i) * 4 + b);
                ok = d[i].value == platform::le_get_u32(bytes) && d[i].address == 512 && d[i].width == 4;
            }
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    mount_raw();
    EXPECT_TRUE(dma_words_traced(3).empty());
}

// Each sector is measured against the cycle its read was scheduled for; the delays the drive arms
// are counted; a reset starts the window again.
TEST_F(DriveTest, TimingStatisticsMeasureScheduleAndArmedDelays)
{
    mount_raw();
    start_read(5);
    for (int i = 0; i < 2; ++i) {
        ASSERT_GE(run_until_flag(2 * kFirstSector1x), 0);
        ack();
    }
    // One device step that overshoots the due cycle by 1,000: the sector is late by as much.
    run(kSector1x - 1);
    psx_cycle_count += 1001;
    cdrom_advance(1001);
    EXPECT_EQ(flag(), 1);
    ack();
    EXPECT_EQ(newest_timing().buffer - newest_timing().due, 1000u);
    // The post-load boost brings the next sector forward: early.
    run(1000);
    cdrom_accelerate_after_savestate();
    ASSERT_GE(run_until_flag(kSector1x), 0);
    ack();
    EXPECT_LT(newest_timing().buffer, newest_timing().due);
    while (cdrom_savestate_boost_vblanks_remaining() > 0)
        cdrom_savestate_boost_vblank();

    send(0x09);  // Pause
    const uint32_t pause = armed_delay();
    next_answer();
    next_answer();
    send(kStop);
    const uint32_t stop = armed_delay();
    next_answer();
    next_answer();
    send(0x07);  // MotorOn
    const uint32_t motor = armed_delay();
    next_answer();
    next_answer();
    send(0x15);  // SeekL
    const uint32_t seek = armed_delay();
    next_answer();
    next_answer();

    const nlohmann::json t = timing_stats();
    EXPECT_EQ(t["records"], 4);
    EXPECT_EQ(t["schedule_exact"], 2);
    EXPECT_EQ(t["schedule_late"], 1);
    EXPECT_EQ(t["schedule_early"], 1);
    EXPECT_EQ(t["late_cycles_avg"], 1000);
    EXPECT_EQ(t["late_cycles_max"], 1000);
    EXPECT_EQ(t["late_bins"], nlohmann::json::array({2, 0, 1, 0, 0}));
    EXPECT_EQ(t["stream_starts"], 1);
    EXPECT_EQ(t["read_start_count"], 1);
    EXPECT_EQ(t["read_start_cycles"], kFirstSector1x);
    const struct {
        const char* name;
        uint32_t cycles;
    } delays[] = {{"pause", pause}, {"stop", stop}, {"motor", motor}, {"seek", seek}};
    uint64_t upper = kFirstSector1x;
    for (const auto& d : delays) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(t[std::string(d.name) + "_count"], 1);
        EXPECT_EQ(t[std::string(d.name) + "_cycles"], d.cycles);
        upper += d.cycles;
    }
    EXPECT_EQ(t["latency_upper_cycles"], upper);

    cdrom_timing_reset();
    const nlohmann::json after = timing_stats();
    for (const char* member : {"records", "stream_starts", "pause_count", "seek_cycles", "latency_upper_cycles"})
        EXPECT_EQ(after[member], 0) << member;
}

// A restored drive's schedule is unknown until the restore is resynchronised; then the next sector
// is measured against the restored read delay.
TEST_F(DriveTest, ResyncAfterRestoreSchedulesTheNextSectorFromTheReadDelay)
{
    mount_raw();
    start_read(5);
    ASSERT_GE(run_until_flag(2 * kFirstSector1x), 0);
    ack();
    run(kSector1x / 2);
    std::vector<uint8_t> saved(cdrom_snapshot_bytes());
    cdrom_snapshot_write(saved.data());

    for (bool resync : {false, true}) {
        SCOPED_TRACE(resync ? "resynchronised" : "not resynchronised");
        mount_raw();
        psx_cycle_count += 7777777;
        ASSERT_EQ(cdrom_snapshot_read(saved.data(), saved.size()), 1);
        const uint64_t restored_at = psx_cycle_count;
        if (resync)
            cdrom_resync_deadlines_after_restore();
        ASSERT_GE(run_until_flag(kSector1x), 0);
        const CdromTimingRecord r = newest_timing();
        EXPECT_EQ(r.buffer, restored_at + kSector1x / 2);
        EXPECT_EQ(r.due, resync ? r.buffer : 0u);
        EXPECT_EQ(timing_stats()["schedule_exact"], resync ? 1 : 0);
        ack();
    }
}

// The warm routes as they are registered, armed by a seek to their start and followed entry by entry.
TEST_F(DriveTest, WarmRouteStatisticsFollowTheRoute)
{
    mount_raw();
    const nlohmann::json none = warm_route_stats();
    EXPECT_EQ(none["configured"], 0);
    EXPECT_EQ(none["route_entries"], 0);
    EXPECT_EQ(none["rate"], -1);

    const int32_t first[] = {20, 30}, second[] = {25};
    cdrom_register_warm_route(10, first, 2, 64);
    cdrom_register_warm_route(12, second, 1, 8);
    auto setloc = [](int lba) {
        const int v = lba + 150;
        auto bcd = [](int x) { return uint8_t((x / 10) * 16 + x % 10); };
        send(0x02, {bcd(v / 4500), bcd((v / 75) % 60), bcd(v % 75)});
        next_answer();
    };
    const struct {
        const char* name;
        int setloc_lba;  // -1: none
        int armed, active, active_route, arm_lba, route_entries, next_entry, rate, matches, mismatches;
    } steps[] = {
        {"registered", -1, 0, 0, -1, -1, 2, 0, 64, 0, 0},
        {"armed by the second route's start", 12, 1, 0, -1, 12, 2, 0, 64, 0, 0},
        {"its first entry activates it", 25, 0, 1, 1, 12, 1, 1, 8, 1, 0},
        {"anything else ends it", 35, 0, 0, -1, -1, 2, 0, 64, 1, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.setloc_lba >= 0)
            setloc(s.setloc_lba);
        const nlohmann::json j = warm_route_stats();
        EXPECT_EQ(j["configured"], 1);
        EXPECT_EQ(j["enabled"], 1);
        EXPECT_EQ(j["routes"], 2);
        EXPECT_EQ(j["armed"], s.armed);
        EXPECT_EQ(j["active"], s.active);
        EXPECT_EQ(j["active_route"], s.active_route);
        EXPECT_EQ(j["arm_lba"], s.arm_lba);
        EXPECT_EQ(j["route_entries"], s.route_entries);
        EXPECT_EQ(j["next_entry"], s.next_entry);
        EXPECT_EQ(j["rate"], s.rate);
        EXPECT_EQ(j["matches"], s.matches);
        EXPECT_EQ(j["mismatches"], s.mismatches);
    }
}

// The event ring shows each command arriving, each read start with its first delay and each
// interrupt set up, in the order they came.
TEST_F(DriveTest, EventRingRecordsCommandsReadStartsAndInterrupts)
{
    mount_raw();
    event_ring_clear();
    start_read(5);
    struct Event {
        uint16_t kind;
        uint8_t detail;
        uint32_t value;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> seen;
    const EventRingRecord* ring = event_ring_records();
    for (uint64_t i = 0; i < event_ring_total(); ++i) {
        const EventRingRecord& e = ring[i % kEventRingSize];
        if (e.detail >= 17 && e.detail <= 19)
            seen.push_back({e.kind, e.detail, e.value});
    }
    const std::vector<Event> expected = {
        {9, 17, 0x0E}, {10, 19, 3}, {9, 17, 0x02}, {10, 19, 3}, {9, 17, 0x06}, {9, 18, kFirstSector1x}, {10, 19, 3},
    };
    EXPECT_TRUE(seen == expected);
}

// An accelerated read that waits for a guest behind on its sectors counts its holds in the drive's
// snapshot; the warm routes' own waits stay apart.
TEST_F(DriveTest, AcceleratedHoldsAreCountedApartFromWarmRouteWaits)
{
    mount_raw();
    cdrom_set_game_speed(2);
    cdrom_notify_game_started();
    start_read(5);
    run(kFirstSector1x / 2);
    ASSERT_EQ(flag(), 1);
    run(kSector1x);  // the INT1 stays unacknowledged: the next sector holds one real-time period
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    EXPECT_GT(s.consumer_waits, 0u);
    EXPECT_EQ(s.consumer_wait_cycles, kSector1x);
    EXPECT_EQ(warm_route_stats()["consumer_waits"], 0);
    cdrom_set_game_speed(1);
}

}  // namespace
