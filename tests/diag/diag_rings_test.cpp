// The rings the reports read: sizes and wrap of the unknown-dispatch ring and its target table, the
// event ring's file, and the latency ring's entries and statistics. And the rings only the debug
// server reads, which record nothing until it arms them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "runtime/core/debug_rings.h"
#include "runtime/diag/debug_server.h"
#include "runtime/core/event_ring.h"
#include "runtime/diag/latency_ring.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_events.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::json;

TEST(UnknownDispatchRing, KeepsTheLastRingfulAndCountsEveryTarget)
{
    psx_unknown_dispatch_reset();
    // 70,000 events over 1,000 distinct targets.
    for (uint32_t i = 0; i < 70000; ++i)
        psx_unknown_dispatch_record(0x80100000 + (i % 1000) * 4, 0x100000 + (i % 1000) * 4, 0, i, 0);
    EXPECT_EQ(crash_trace_unknown_seq_get(), 70000u);
    UnknownDispatchRecord r{};
    crash_trace_unknown_get(&r, 70000 - 65536);
    EXPECT_EQ(r.seq, 70000u - 65536u);
    EXPECT_EQ(r.a0, 70000u - 65536u);
    uint32_t distinct = 0;
    const UnknownDispatchTarget* table = psx_unknown_dispatch_targets(&distinct);
    EXPECT_EQ(distinct, 1000u);
    uint64_t counted = 0;
    for (int i = 0; i < kUnknownDispatchTargetSlots; ++i)
        counted += table[i].count;
    EXPECT_EQ(counted, 70000u);

    // Filled with 1,024 targets, a 1,025th is in the ring but not in the table.
    for (uint32_t i = 1000; i < 1025; ++i)
        psx_unknown_dispatch_record(0x80100000 + i * 4, 0x100000 + i * 4, 0, 0, 0);
    psx_unknown_dispatch_targets(&distinct);
    EXPECT_EQ(distinct, 1024u);
    crash_trace_unknown_get(&r, crash_trace_unknown_seq_get() - 1);
    EXPECT_EQ(r.phys, 0x100000u + 1024 * 4);
    EXPECT_EQ(crash_trace_dispatch_seq_get(), 0u);
    psx_unknown_dispatch_reset();
}

TEST(EventRing, FileHoldsTheLastRingfulOldestFirst)
{
    corvane_test::TempWorkingFolder folder("corvane_diag");
    event_ring_clear();
    for (uint32_t i = 0; i < 70000; ++i)
        event_ring_record_aux(kEventDmaKick, 2, i);
    EXPECT_EQ(event_ring_dump_file(nullptr), 65536);
    const json events = json::parse(corvane_test::TempFolder::read("event_ring.json"));
    ASSERT_EQ(events.size(), 65536u);
    EXPECT_EQ(events[0]["seq"], 70000 - 65536);
    EXPECT_EQ(events[0]["kind"], "DMA_KICK");
    EXPECT_EQ(events[65535]["aux"], "0x0001116F");

    EXPECT_EQ(event_ring_dump_file("missing/folder/events.json"), -1);
    EXPECT_FALSE(std::filesystem::exists("missing"));

    char buf[4096];
    const json tail = json::parse(std::string(buf, size_t(event_ring_dump_json(buf, int(sizeof buf), 3))));
    EXPECT_EQ(tail["total"], 70000);
    ASSERT_EQ(tail["events"].size(), 3u);
    EXPECT_EQ(tail["events"][2]["seq"], 69999);
    event_ring_clear();
}

TEST(LatencyRing, MarksNeedAnOpenEntryAndOldEntriesLeaveTheStatistics)
{
    latency_ring_reset();
    char buf[8192];
    latency_ring_mark(2);  // no entry yet: nothing happens
    json summary = json::parse(std::string(buf, size_t(latency_ring_summary_json(buf, int(sizeof buf), 0))));
    EXPECT_EQ(summary["frames"], 0);
    for (const char* stat : {"frame_period", "input_to_swap", "swap_block", "input_to_paced"}) {
        EXPECT_EQ(summary[stat]["n"], 0) << stat;
        EXPECT_EQ(summary[stat]["mean_us"], 0.0) << stat;
    }

    for (int i = 0; i < kLatencyRingSize + 1; ++i) {
        latency_ring_frame_begin();
        latency_ring_mark(1);
        latency_ring_mark(2);
        latency_ring_mark(3);
    }
    summary = json::parse(std::string(buf, size_t(latency_ring_summary_json(buf, int(sizeof buf), 100000))));
    EXPECT_EQ(summary["frames"], kLatencyRingSize + 1);
    EXPECT_EQ(summary["swap_block"]["n"], kLatencyRingSize);  // entry 0 was overwritten by entry 4,096
    EXPECT_LE(summary["input_to_paced"]["n"], kLatencyRingSize);

    const json list = json::parse(std::string(buf, size_t(latency_ring_dump_json(buf, int(sizeof buf), 2))));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["f"], kLatencyRingSize - 1);
    EXPECT_EQ(list[0]["input"], 0.0);
    latency_ring_reset();
}

// One record into each ring only the debug server reads, and the records they hold.
void record_one_of_each()
{
    constexpr uint32_t kKeyOnVoice0 = 0x1F801D88;
    const uint32_t packet[1] = {0x01000000};
    const int16_t frame[2] = {1000, -1000};
    gp0_ring_record(packet, 1);
    audio_trace_pcm(kAudioTapSpuOut, frame, 1);
    audio_trace_event(kAudioEventRender, 0, 0);
    spu_write(kKeyOnVoice0, 1);
}
// The records each ring holds.
std::array<uint64_t, 4> debug_ring_records()
{
    return {gpu_gp0_ring_total(), audio_trace_tap_total(kAudioTapSpuOut), audio_trace_events_total(),
            spu_event_total()};
}
[[noreturn]] void record_unarmed_then_armed()
{
    spu_init();
    audio_trace_init();
    record_one_of_each();
    const std::array<uint64_t, 4> unarmed = debug_ring_records();
    debug_rings_arm();
    record_one_of_each();
    const std::array<uint64_t, 4> armed = debug_ring_records();
    const bool none_before = std::all_of(unarmed.begin(), unarmed.end(), [](uint64_t n) { return n == 0; });
    const bool all_after = std::all_of(armed.begin(), armed.end(), [](uint64_t n) { return n != 0; });
    std::exit(none_before && all_after ? 0 : 1);
}

// A run that never starts the debug server never touches the pages of its rings, however long it
// plays; once armed they record as always. Checked in a fresh process, where nothing has armed them.
TEST(DebugServerRings, RecordNothingUntilArmed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(record_unarmed_then_armed(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
