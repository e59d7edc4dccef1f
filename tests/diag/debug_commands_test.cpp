// The debug commands through a real loopback socket: one table of requests and golden replies per
// command family, with the state each case needs set up beforehand.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/cdrom/cdrom_diag_internal.h"
#include "runtime/cdrom/cdrom_speed_internal.h"
#include "runtime/cdrom/cdrom_timing_diag.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/device_trace.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/gpu/gpu.h"
#include "runtime/sio/card_read_summary.h"
#include "runtime/diag/dbg_input.h"
#include "runtime/diag/debug_host_view.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/disc/crc32.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/interp/interp_state.h"
#include "runtime/overlay/overlay_loader_diag.h"
#include "runtime/interp/interp_watch.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/sio/sio.h"
#include "runtime/widescreen/ws_attach.h"
#include "tests/diag/debug_client.h"

namespace {

using corvane_test::debug_request;
using nlohmann::json;

using corvane_test::Case;
using corvane_test::expect_reply;
using corvane_test::run_cases;

// Every test gets its own server and temporary folder, with an emulation thread that answers the
// requests. The traces, watches and counters behind the commands are globals that outlive the
// fixture, so a test that changes them has to put them back, or a later test in the same process
// may start from its leftovers. Several tests stop the thread while they drive the devices
// themselves, and start it again before the next request, because it is what polls the server.
class DebugCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.started()); }
    corvane_test::DebugServerFixture server_;
};

// The table is a sequence: a clear is followed by a request that shows its effect, so the cases
// can't be reordered freely. Setting a ring's count is enough to make it look used, because the
// statistics are derived from it: 300000 records in a ring of 262144 leave 300000 - 262144 = 37856
// as the oldest sequence number and 299999 as the newest.
TEST_F(DebugCommands, ClearsEmptyTheirRingAndKeepTheirSettings)
{
    // expect_reply looks only at the keys given, so this serves for rings with further fields,
    // such as capacity, in their replies.
    const json zeros = {{"total", 0}, {"oldest_seq", 0}, {"newest_seq", 0}};
    // A ring that has wrapped: the statistics show the window it holds.
    run_cases({
        {[] { g_dbg.wtrace.count = 300000; }, {{"cmd", "wtrace_stats"}, {"id", 1}},
         {{"total", 300000}, {"capacity", 262144}, {"oldest_seq", 300000 - 262144}, {"newest_seq", 299999}, {"ranges", 22}}},
        {nullptr, {{"cmd", "wtrace_reset"}, {"id", 2}}, json::object()},
        {nullptr, {{"cmd", "wtrace_stats"}, {"id", 3}}, zeros},
        {[] { g_dbg.wtrace.count = 5; }, {{"cmd", "wtrace_clear"}, {"id", 4}}, json::object()},
        {nullptr, {{"cmd", "wtrace_stats"}, {"id", 5}}, zeros},
        {[] { g_dbg.wtrace_all.count = 9; }, {{"cmd", "wtrace_all_reset"}, {"id", 6}}, json::object()},
        {nullptr, {{"cmd", "wtrace_all_stats"}, {"id", 7}}, zeros},
        {[] { g_dbg.call_focus.count = 9; }, {{"cmd", "call_focus_reset"}, {"id", 8}}, json::object()},
        {nullptr, {{"cmd", "call_focus_stats"}, {"id", 9}}, zeros},
        // The read trace keeps its two ranges.
        {[] { g_dbg.mmio_r.count = 9; }, {{"cmd", "rtrace_clear"}, {"id", 10}}, json::object()},
        {nullptr, {{"cmd", "rtrace_stats"}, {"id", 11}}, {{"total", 0}, {"ranges", 2}}},
        {nullptr, {{"cmd", "rtrace_ranges"}, {"id", 12}},
         {{"count", 2},
          {"ranges", json::array({{{"slot", 0}, {"lo", "0x1F801800"}, {"hi", "0x1F801804"}},
                                  {{"slot", 1}, {"lo", "0x1F801070"}, {"hi", "0x1F801078"}}})}}},
        {nullptr, {{"cmd", "wtrace_disarm_all"}, {"id", 13}}, json::object()},
        {nullptr, {{"cmd", "wtrace_stats"}, {"id", 14}}, {{"ranges", 0}}},
        {[] { g_dbg.sreg.count = 7; }, {{"cmd", "sreg_trace_clear"}, {"id", 15}}, json::object()},
        {nullptr, {{"cmd", "sreg_trace_stats"}, {"id", 16}}, {{"total", 0}, {"available", 0}}},
        {nullptr, {{"cmd", "event_ring_clear"}, {"id", 17}}, {{"cleared", true}}},
        {[] {
             cd_diag_init();
             const uint8_t params[3] = {0x00, 0x02, 0x16};
             cd_note_command('C', 0x02, params, 3);
             const CdromCommandRecord* ring = nullptr;
             // A failed ASSERT here leaves only this lambda; run_cases still sends the request and
             // goes on with the table.
             ASSERT_EQ(cdrom_debug_get_command_history(&ring), 1u);
             EXPECT_EQ(ring[0].params[2], 0x16);
         },
         {{"cmd", "cdrom_command_history_clear"}, {"id", 26}}, json::object()},
        // The dirty-code break is only disarmed: its hits and last hit stay.
        {[] { g_dbg_dirty_break = {1, 0x100, 0x200, 3, 0x80010000, 0x80020000, 1, 2, 3, 4, 0x801FFF00, 9}; },
         {{"cmd", "dirty_break_clear"}, {"id", 18}}, json::object()},
        {nullptr, {{"cmd", "dirty_break_state"}, {"id", 19}},
         {{"active", false}, {"hits", 3}, {"target", "0x80010000"}, {"ra", "0x80020000"}, {"sp", "0x801FFF00"},
          {"frame", 9}, {"lo", "0x00000100"}, {"paused", false}}},
        {[] { g_dbg.fn_entry.count = 4; g_dbg.fn_tail_calls = 2; g_dbg.fn_active = 1; },
         {{"cmd", "fn_clear"}, {"id", 20}}, json::object()},
        {nullptr, {{"cmd", "fn_stats"}, {"id", 21}}, {{"entry_total", 0}, {"tail_calls", 0}, {"active", 1}}},
        {[] { g_dbg_cyc_watch.armed = 1; g_dbg_cyc_watch.hits = 2; g_dbg_cyc_watch.max_hits = 5; },
         {{"cmd", "cyc_watch_clear"}, {"id", 22}}, json::object()},
        {nullptr, {{"cmd", "cyc_watch_dump"}, {"id", 23}}, {{"armed", 0}, {"hits", 0}, {"max_hits", 5}}},
        {[] { g_dbg_pc_probe.n_pcs = 2; g_dbg_pc_probe.armed = 1; g_dbg_pc_probe.sample_max = 40; },
         {{"cmd", "pc_probe_clear"}, {"id", 24}}, json::object()},
        {nullptr, {{"cmd", "pc_probe_dump"}, {"id", 25}}, {{"armed", 0}, {"n_pcs", 0}, {"sample_max", 40}}},
    });
    // A null pointer asks for the count alone, without the records. This is what proves that the
    // clear in case 26 worked, since the table checks no more than its ok flag and id.
    EXPECT_EQ(cdrom_debug_get_command_history(nullptr), 0u);
    g_dbg_cyc_watch.max_hits = kDbgCycWatchMaxHits;
    g_dbg_pc_probe.sample_max = kDbgPcProbeSampleDefault;
}

// fn_filter replaces just the bound it is given: "hi" alone leaves lo at 0, and the "lo" of 4096
// after it, given as a number instead of a hex string, leaves hi at 0x80020000. devtrace_ctl with
// reset and arm together ends armed with 0 records, so the note made in the setup is gone; an
// "arm" of 5 still reads back as 1.
TEST_F(DebugCommands, RingStatisticsFiltersAndTraceSwitches)
{
    run_cases({
        {nullptr, {{"cmd", "fn_stats"}, {"id", 1}},
         {{"entry_capacity", 262144}, {"filter_lo", "0x00000000"}, {"filter_hi", "0xFFFFFFFF"}}},
        // Only "hi": lo stays and the trace turns on.
        {nullptr, {{"cmd", "fn_filter"}, {"id", 2}, {"hi", "0x80020000"}},
         {{"lo", "0x00000000"}, {"hi", "0x80020000"}, {"active", 1}}},
        {nullptr, {{"cmd", "fn_filter"}, {"id", 3}, {"lo", 4096}}, {{"lo", "0x00001000"}, {"hi", "0x80020000"}}},
        {nullptr, {{"cmd", "fn_disable"}, {"id", 4}}, {{"active", 0}}},
        {nullptr, {{"cmd", "wtrace_boot_stats"}, {"id", 5}},
         {{"total", 0}, {"stored", 0}, {"newest_seq", 0}, {"full", false}, {"ranges", 1}}},
        {nullptr, {{"cmd", "probe_trace"}, {"id", 6}, {"count", 0}}, {{"total", 0}, {"entries", json::array()}}},
        {nullptr, {{"cmd", "evcb_walk_stats"}, {"id", 7}}, {{"ring_cap", 4096}, {"max_entries", 32}, {"total", 0}}},
        {nullptr, {{"cmd", "dispatch_check"}, {"id", 8}}, {{"addr", "0x00000000"}, {"found", false}, {"total", 0}}},
        {nullptr, {{"cmd", "dispatch_check"}, {"id", 9}, {"addr", "0x80010000"}}, {{"addr", "0x80010000"}}},
        {nullptr, {{"cmd", "dispatch_tail"}, {"id", 10}, {"count", 5}},
         {{"total", 0}, {"count", 0}, {"addrs", json::array()}}},
        // Reset first, then arm.
        {[] { device_trace_arm(1); device_trace_note(2, 7); }, {{"cmd", "devtrace_ctl"}, {"id", 11}},
         {{"armed", 1}, {"total", 1}}},
        {nullptr, {{"cmd", "devtrace_ctl"}, {"id", 12}, {"reset", 1}, {"arm", 1}}, {{"armed", 1}, {"total", 0}}},
        {nullptr, {{"cmd", "devtrace_ctl"}, {"id", 13}, {"arm", 5}}, {{"armed", 1}}},
        {nullptr, {{"cmd", "devtrace_ctl"}, {"id", 14}, {"arm", 0}}, {{"armed", 0}}},
        {nullptr, {{"cmd", "parity_ctl"}, {"id", 15}, {"reset", 1}}, {{"armed", 0}, {"frozen", 0}, {"total", 0}}},
        {nullptr, {{"cmd", "d44_ring"}, {"id", 16}}, {{"total", 0}, {"entries", json::array()}}},
    });
    g_dbg.fn_filter_lo = 0;
    g_dbg.fn_filter_hi = kDbgFnFilterHiDefault;
}

TEST_F(DebugCommands, ProbeTraceListsTheNewestOldestFirst)
{
    // 300 recorded entries: asking for 400 lists 300, asking for 2 lists the newest two.
    auto* ring = static_cast<DbgProbeRecord*>(g_dbg.probe.storage);
    ASSERT_NE(ring, nullptr);
    for (uint64_t s = 0; s < 300; ++s) {
        ring[s] = DbgProbeRecord{};
        ring[s].seq = s;
        ring[s].pc = uint32_t(0x80010000 + s * 4);
    }
    // The count decides which records the command sees, so it is raised after they have been
    // filled in.
    g_dbg.probe.count = 300;
    const json all = debug_request({{"cmd", "probe_trace"}, {"count", 400}});
    EXPECT_EQ(all["total"], 300);
    EXPECT_EQ(all["entries"].size(), 300u);
    const json two = debug_request({{"cmd", "probe_trace"}, {"count", 2}});
    // With 300 recorded, the newest two are numbers 298 and 299, listed in that order. The last
    // has pc 0x80010000 + 299 * 4 = 0x800104AC. The size is asserted first because indexing a
    // const json array does no range check.
    ASSERT_EQ(two["entries"].size(), 2u);
    EXPECT_EQ(two["entries"][0]["seq"], 298);
    EXPECT_EQ(two["entries"][1]["pc"], "0x800104AC");
    dbg_ring_clear(g_dbg.probe);
}

TEST_F(DebugCommands, DeviceAndInterruptState)
{
    CPUState cpu{};
    // Bit 0 (IEc) and bit 10 (IM2) are set, and the reply has to take them apart; bit 22 (BEV) is
    // clear.
    cpu.cop0[kPsxCop0Sr] = 0x00000401;
    debug_server_set_cpu(&cpu);
    // With i_mask at 0 no source can raise an interrupt, so the total and the single sources
    // report this value for "no event".
    const uint32_t none = 0xFFFFFFFF;
    // pending is i_stat & i_mask: 0x5 & 0x4 = 0x4, so bit 0, latched but masked, does not count.
    run_cases({
        {[] { i_stat = 0x5; i_mask = 0x4; }, {{"cmd", "irq_state"}, {"id", 1}},
         {{"i_stat", "0x00000005"}, {"i_mask", "0x00000004"}, {"pending", "0x00000004"}, {"cop0_sr", "0x00000401"},
          {"IEc", 1}, {"IM2", 1}, {"BEV", 0}}},
        {[] { i_mask = 0; }, {{"cmd", "cycles_to_next_event"}, {"id", 2}},
         {{"i_mask", "0x00000000"}, {"cycles_to_next_event", none}, {"timers", none}, {"cdrom", none}, {"dma", none},
          {"sio", none}}},
        // Every string of a reply is escaped, whatever its source holds.
        {[] { psx_bios_image.image_wordsum = 0x1234; psx_bios_image.image_id = "odd \"id\"\\\n"; },
         {{"cmd", "bios_info"}, {"id", 3}}, {{"image_wordsum", "00001234"}, {"match", 0}, {"image_id", "odd \"id\"\\\n"}}},
        {nullptr, {{"cmd", "savestate_status"}, {"id", 4}}, {{"last_op", "save"}}},
    });
    const json timers = debug_request({{"cmd", "timers_state"}});
    ASSERT_EQ(timers["timers"].size(), 3u);
    EXPECT_EQ(timers["timers"][2]["ch"], 2);
    const json dma = debug_request({{"cmd", "dma_state"}});
    EXPECT_EQ(dma["channels"].size(), 7u);
    EXPECT_TRUE(debug_request({{"cmd", "mdec_state"}}).contains("trace_total"));
    EXPECT_TRUE(debug_request({{"cmd", "vblank_rate"}}).contains("pollhack_raise"));
    // cpu is a local variable and must not be reachable from the server after the test returns.
    // The BIOS fields and i_stat go back to their idle values with it.
    debug_server_set_cpu(nullptr);
    psx_bios_image.image_wordsum = 0;
    psx_bios_image.image_id = nullptr;
    i_stat = 0;
}

// Nothing is drawn during this test, so the captures and the probe have to answer with well-formed
// empty results. Case 2 turns the probe on and case 3 turns it off again, so that it does not stay
// on for later tests.
TEST_F(DebugCommands, GpuCapturesAndDomeProbe)
{
    run_cases({
        {nullptr, {{"cmd", "ws_dome_probe"}, {"id", 1}}, {{"n", 0}, {"funcs", json::array()}}},
        {nullptr, {{"cmd", "ws_dome_probe"}, {"id", 2}, {"on", 1}, {"thr", 0}}, {{"n", 0}}},
        {nullptr, {{"cmd", "ws_dome_probe"}, {"id", 3}, {"on", 0}}, {{"n", 0}}},
        {nullptr, {{"cmd", "capture_quads"}, {"id", 4}}, json::object()},
        {nullptr, {{"cmd", "get_quads"}, {"id", 5}}, {{"count", 0}, {"quads", json::array()}}},
        {nullptr, {{"cmd", "gpu_ring_stats"}, {"id", 6}}, {{"capacity", 1048576}, {"max_words", 12}}},
    });
    EXPECT_TRUE(debug_request({{"cmd", "gpu_opcodes"}})["opcodes"].is_object());
    EXPECT_TRUE(debug_request({{"cmd", "a0_history"}})["uploads"].is_array());
    EXPECT_TRUE(debug_request({{"cmd", "c0_history"}})["reads"].is_array());
}

TEST_F(DebugCommands, InputOverridesAndRoutes)
{
    // Loads a route of two steps, 0xFFBF for two frames and then 0xFFEF for one, standing at its
    // start: index 0 with both frames of that step remaining.
    const auto route = [] {
        g_dbg_input = DbgInputOverride{};
        g_dbg_input.route[0] = {2, 0xFFBF};
        g_dbg_input.route[1] = {1, 0xFFEF};
        g_dbg_input.route_steps = 2;
        g_dbg_input.route_active = 1;
        g_dbg_input.route_remaining = 2;
    };
    // The ways to end a route differ in what they keep. input_route_stop and clear_input end it
    // but keep its two steps, and clear_input also takes the index from 1 back to 0;
    // input_route_clear drops the steps too. In the last case only axis_valid is set, so the axes
    // are reported at their centre value of 128.
    run_cases({
        {route, {{"cmd", "input_route_stop"}, {"id", 1}}, json::object()},
        {nullptr, {{"cmd", "input_route_status"}, {"id", 2}}, {{"active", false}, {"steps", 2}, {"index", 0}, {"remaining", 0}}},
        {[&] { route(); g_dbg_input.route_index = 1; }, {{"cmd", "clear_input"}, {"id", 3}}, json::object()},
        {nullptr, {{"cmd", "input_route_status"}, {"id", 4}}, {{"active", false}, {"steps", 2}, {"index", 0}, {"remaining", 0}}},
        {nullptr, {{"cmd", "input_route_clear"}, {"id", 5}}, json::object()},
        {nullptr, {{"cmd", "input_route_status"}, {"id", 6}}, {{"steps", 0}}},
        {nullptr, {{"cmd", "turbo_state"}, {"id", 7}}, {{"enabled", 0}}},
        {[] { sio_set_pad_connected(1, 0); g_dbg_input.button = 0xFFF7; g_dbg_input.axis_valid = 1; },
         {{"cmd", "pad_status"}, {"id", 8}},
         {{"override", 0xFFF7}, {"override_frames", 0}, {"override_axes", {128, 128, 128, 128}},
          {"override_axes_valid", true}}},
    });
    EXPECT_EQ(debug_request({{"cmd", "pad_status"}})["slot1"]["connected"], false);

    // The route hands out each step's buttons for its frames, then ends with index = steps.
    server_.stop_emulation();
    // The table has cleared the route, so it is loaded again. Each call below uses up one frame of
    // it, so the three calls give 0xFFBF, 0xFFBF and 0xFFEF.
    route();
    const int32_t expected[] = {0xFFBF, 0xFFBF, 0xFFEF};
    for (int32_t buttons : expected)
        EXPECT_EQ(debug_server_get_input_override(), buttons);
    // The call that hands out the last frame also ends the route; no further call is needed for
    // that. The index is then 2, one past the last step.
    EXPECT_EQ(g_dbg_input.route_active, 0);
    server_.start_emulation();
    expect_reply({{"cmd", "input_route_status"}, {"id", 9}}, {{"active", false}, {"index", 2}, {"remaining", 0}});
    // A button override with frame count 0 stays until cleared; one with a count ends after it.
    server_.stop_emulation();
    g_dbg_input = DbgInputOverride{};
    g_dbg_input.button = 0xFFFE;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(debug_server_get_input_override(), 0xFFFE);
    // From here the override has two frames left: two calls return the buttons and the third
    // returns -1, which means no override and lies outside the 16-bit range of button values.
    g_dbg_input.frames = 2;
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFE);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFE);
    EXPECT_EQ(debug_server_get_input_override(), -1);
    g_dbg_input = DbgInputOverride{};
    server_.start_emulation();
}

// capture_freeze compares its frame with the current one: 30 has already passed at frame 50, so
// the reply says frozen, and frame 0 switches the freeze off. The snapshot case expects all four
// slots, the unused ones with address 0.
TEST_F(DebugCommands, FrameHistoryProbesAndWatches)
{
    run_cases({
        {nullptr, {{"cmd", "history"}, {"id", 1}}, {{"count", 0}, {"oldest", 0}, {"newest", 0}}},
        {nullptr, {{"cmd", "first_failure"}, {"id", 2}}, {{"frame", -1}, {"message", "no failures found"}}},
        {[] {
             // The oldest frame in the next history reply, 4000, shows that 36000 of the 40000
             // counted frames are held. Frame 39000 therefore lies in slot 3000. Slot 100 belongs
             // to frame 36100 by now, so the record there that still says frame 100 must not be
             // reported, although its number is the lower one.
             g_dbg.history_count = 40000;
             const auto failed = [](uint64_t frame, uint32_t diffs) {
                 DbgFrameRecord f{};
                 f.frame = frame;
                 f.diff_count = diffs;
                 return f;
             };
             g_dbg.frame_history[39000 % kDbgFrameHistory] = failed(39000, 17);
             g_dbg.frame_history[100] = failed(100, 5);  // overwritten long ago
         },
         {{"cmd", "first_failure"}, {"id", 3}}, {{"frame", 39000}, {"diff_count", 17}}},
        {nullptr, {{"cmd", "history"}, {"id", 4}}, {{"count", 40000}, {"oldest", 4000}, {"newest", 39999}}},
        {nullptr, {{"cmd", "display_ring_stats"}, {"id", 5}}, {{"capacity", 64}, {"valid", 0}}},
        {nullptr, {{"cmd", "capture_freeze"}, {"id", 6}}, {{"freeze_frame", 0}, {"frozen", 0}}},
        {[] { s_frame_count = 50; }, {{"cmd", "capture_freeze"}, {"id", 7}, {"frame", 30}},
         {{"freeze_frame", 30}, {"cur_frame", 50}, {"frozen", 1}}},
        {nullptr, {{"cmd", "capture_freeze"}, {"id", 8}, {"frame", 0}}, {{"freeze_frame", 0}, {"frozen", 0}}},
        {nullptr, {{"cmd", "cyc_watch_dump"}, {"id", 9}},
         {{"armed", 0}, {"max_hits", 16}, {"region", 0}, {"entries", json::array()}}},
        {[] {
             g_dbg_pc_probe.armed = 1;
             g_dbg_pc_probe.n_pcs = 3;
             for (int i = 0; i < 3; ++i)
                 g_dbg_pc_probe.slots[i].pc = 0x10000 + uint32_t(i) * 4;
         },
         {{"cmd", "pc_probe_dump"}, {"id", 10}}, {{"armed", 1}, {"n_pcs", 3}, {"samples", json::array()}}},
        {[] { g_dbg.snapshot_addr[2] = 0x80100000; g_dbg.snapshot_active[2] = 1; }, {{"cmd", "get_snapshots"}, {"id", 11}},
         {{"snapshots", json::array({{{"slot", 0}, {"addr", "0x00000000"}, {"active", 0}},
                                     {{"slot", 1}, {"addr", "0x00000000"}, {"active", 0}},
                                     {{"slot", 2}, {"addr", "0x80100000"}, {"active", 1}},
                                     {{"slot", 3}, {"addr", "0x00000000"}, {"active", 0}}})}}},
    });
    const json probe = debug_request({{"cmd", "pc_probe_dump"}});
    ASSERT_EQ(probe["slots"].size(), 3u);
    EXPECT_EQ(probe["slots"][2]["pc"], "0x00010008");
    EXPECT_EQ(probe["slots"][2]["count"], 0);
    g_dbg.history_count = 0;
    s_frame_count = 0;
    g_dbg_pc_probe = DbgPcProbe{};
}

TEST_F(DebugCommands, AudioAndSoundRam)
{
    // Sound RAM is 0x80000 bytes long, so a read at 0x7FFF0 is cut from 100 bytes to 16, and one
    // at 0x80000 gives none; a length of 0 is raised to 1. For audio_wav a refused path is
    // explained under "error", while a missing path or a failed dump comes under "err", so a
    // client has to know both keys. Tap 7 is out of range, as there are three taps.
    run_cases({
        {nullptr, {{"cmd", "spu_events"}, {"id", 1}}, {{"count", 0}, {"events", json::array()}}},
        {nullptr, {{"cmd", "audio_events"}, {"id", 2}, {"count", -5}}, json::object()},
        {nullptr, {{"cmd", "spu_ram"}, {"id", 3}, {"addr", "0x7FFF0"}, {"len", 100}}, {{"addr", "0x7FFF0"}, {"len", 16}}},
        {nullptr, {{"cmd", "spu_ram"}, {"id", 4}, {"addr", "0x80000"}}, {{"len", 0}, {"hex", ""}}},
        {nullptr, {{"cmd", "spu_ram"}, {"id", 5}, {"addr", 0}, {"len", 0}}, {{"len", 1}, {"hex", "00"}}},
        {nullptr, {{"cmd", "audio_wav"}, {"id", 6}}, {{"ok", false}, {"err", "missing path"}}},
        {nullptr, {{"cmd", "audio_wav"}, {"id", 7}, {"path", "../out.wav"}},
         {{"ok", false}, {"error", "path must be a plain file name"}}},
        {nullptr, {{"cmd", "audio_wav"}, {"id", 8}, {"path", "/tmp/out.wav"}},
         {{"ok", false}, {"error", "path must be a plain file name"}}},
        {nullptr, {{"cmd", "audio_wav"}, {"id", 9}, {"path", "tap.wav"}, {"tap", 7}},
         {{"ok", false}, {"err", "dump failed (bad tap/path or empty ring)"}}},
    });
    const json stats = debug_request({{"cmd", "audio_stats"}});
    ASSERT_EQ(stats["taps"].size(), 3u);
    EXPECT_EQ(stats["taps"][1]["name"], "cd_in");
    EXPECT_EQ(stats["out"]["mode"], "bridge-pull");
    EXPECT_EQ(debug_request({{"cmd", "spu_voices"}})["voices"].size(), 24u);
    EXPECT_TRUE(debug_request({{"cmd", "spu_status"}}).contains("capture_pos"));
    // "../out.wav" would have ended up beside the diagnostics folder, so this checks that the
    // refusal came before any writing.
    EXPECT_FALSE(std::filesystem::exists(server_.folder().parent_path() / "out.wav"));
}

TEST_F(DebugCommands, SerialPortAndCards)
{
    // The serial port and the cards are expected to be idle, hence the zero totals and "n/a" as
    // the last break reason. Where the expected object is empty, the case still checks that the
    // command exists, echoes its id and answers ok.
    run_cases({
        {nullptr, {{"cmd", "imask_trace"}, {"id", 1}, {"count", 0}}, json::object()},
        {nullptr, {{"cmd", "card_handoff"}, {"id", 2}, {"count", 0}}, {{"count", 0}, {"entries", json::array()}}},
        {nullptr, {{"cmd", "sio_burst_stats"}, {"id", 3}}, {{"calls", 0}, {"last_break_reason", "n/a"}}},
        {nullptr, {{"cmd", "sio_pc_trace"}, {"id", 4}}, {{"total", 0}, {"available", 0}, {"entries", json::array()}}},
        {nullptr, {{"cmd", "chain_trace"}, {"id", 5}}, {{"total", 0}, {"entries", json::array()}}},
        {nullptr, {{"cmd", "pace_state"}, {"id", 6}}, {{"sio_model", "cycle_paced"}, {"sio_quantum_cycles", 64}}},
        {nullptr, {{"cmd", "card_read_summary"}, {"id", 7}}, json::object()},
        {nullptr, {{"cmd", "card_data_writes"}, {"id", 8}, {"count", 0}}, json::object()},
    });
    const json cards = debug_request({{"cmd", "mc_status"}});
    EXPECT_EQ(cards["slot1"]["present"], false);
    const json audit = debug_request({{"cmd", "sio_arm_audit"}});
    EXPECT_TRUE(audit["by_device"].contains("card"));
    EXPECT_TRUE(debug_request({{"cmd", "sio_state"}}).contains("last_ctrl_on_tx"));
    EXPECT_TRUE(debug_request({{"cmd", "card_txn_dump"}})["entries"].is_array());
    EXPECT_TRUE(debug_request({{"cmd", "sio_irq_dump"}, {"src", 1}})["entries"].is_array());
    EXPECT_TRUE(debug_request({{"cmd", "sio_trace"}})["entries"].is_array());
}

// The card read summary's destination: set on the newest record only, nothing while none is held.
TEST_F(DebugCommands, TheCardReadSummaryShowsTheDestinationSetOnItsNewestRecord)
{
    server_.stop_emulation();
    card_read_summary_reset();
    // No record exists yet, so this destination must be dropped and not saved up for the next
    // record: the first entry has to show 0x00000000.
    card_read_summary_set_dest(0x80100000);
    uint8_t data[kCardReadSummaryDataBytes] = {};
    card_read_summary_record(0, 0x52, 7, 0x11, 128, data);
    card_read_summary_record(1, 0x52, 8, 0x22, 128, data);
    card_read_summary_set_dest(0x80120000);
    server_.start_emulation();
    const json reply = debug_request({{"cmd", "card_read_summary"}, {"id", 3}});
    ASSERT_EQ(reply["entries"].size(), 2u) << reply.dump();
    EXPECT_EQ(reply["entries"][0]["dest_ram"], "0x00000000");
    EXPECT_EQ(reply["entries"][1]["dest_ram"], "0x80120000");
    EXPECT_EQ(reply["entries"][1]["sector"], 8);
    server_.stop_emulation();
    card_read_summary_reset();
    server_.start_emulation();
}

TEST_F(DebugCommands, CdromTimingBurstsAndLoadSwitches)
{
    server_.stop_emulation();
    const int rate = cdrom_get_instant_rate();
    cdrom_timing_clear();
    // Three data sectors: the first two reach the controller, the third is still open.
    const int32_t lbas[] = {100, 200, 300};
    for (int32_t lba : lbas) {
        cd_timing_sector(lba, 0);
        cd_timing_irq_armed();
        if (lba != 300)
            cd_timing_intc_seen();
    }
    // 200 bursts, each far enough from the last to start a new one.
    for (int i = 0; i < 200; ++i) {
        // Puts the bursts at frames 1000, 2000 and so on up to 200000, the number checked below.
        // That holds only if s_frame_count starts from 0, so tests that raise it have to set it
        // back.
        s_frame_count += 1000;
        cd_burst_note_sector();
    }
    s_frame_count = 0;
    server_.start_emulation();
    // The rate is limited to 4096, so 10000 becomes 4096; 0 and -4 are ignored and leave it there,
    // and 8 is taken as it is. A cdrom_timing reset of 2 clears nothing, and the three records are
    // still counted; a reset of 1 does clear, and its own reply already shows 0 records.
    run_cases({
        {nullptr, {{"cmd", "cdrom_instant_rate"}, {"id", 1}, {"n", 10000}}, {{"instant_max_per_frame", 4096}}},
        {nullptr, {{"cmd", "cdrom_instant_rate"}, {"id", 2}, {"n", 0}}, {{"instant_max_per_frame", 4096}}},
        {nullptr, {{"cmd", "cdrom_instant_rate"}, {"id", 3}, {"n", -4}}, {{"instant_max_per_frame", 4096}}},
        {nullptr, {{"cmd", "cdrom_instant_rate"}, {"id", 4}, {"n", 8}}, {{"instant_max_per_frame", 8}}},
        {nullptr, {{"cmd", "cdrom_timing"}, {"id", 5}, {"reset", 2}}, {{"records", 3}, {"irq_armed", 3}, {"intc_exposed", 2}}},
        {nullptr, {{"cmd", "cdrom_timing"}, {"id", 6}, {"reset", 1}}, {{"records", 0}}},
        {nullptr, {{"cmd", "cd_overwrite"}, {"id", 7}},
         {{"overwrites", 0}, {"first", {{"prev_int", 0}, {"new_int", 0}, {"frame", 0}}}}},
        {nullptr, {{"cmd", "cd_read_log"}, {"id", 8}, {"max_entries", 0}}, {{"entries", json::array()}}},
        // Without a host frame loop the switches read 0 and change nothing.
        {nullptr, {{"cmd", "turbo_loads"}, {"id", 9}, {"n", 1}}, {{"enabled", 0}, {"turbo_frames", 0}}},
        {nullptr, {{"cmd", "load_transitions"}, {"id", 10}}, {{"total", 0}, {"edges", json::array()}}},
        {nullptr, {{"cmd", "fmv_state"}, {"id", 11}}, {{"config_path", "(null)"}, {"pad1", "0x0000"}}},
    });
    // The reset in case 6 cleared the counters of cdrom_timing but not the sector records, so all
    // three are still here. lba_hi is inclusive: 200 keeps the sectors at 100 and 200 and drops
    // 300, and the filter does not change the total.
    const json dump = debug_request({{"cmd", "cdrom_timing_dump"}, {"lba_hi", 200}});
    EXPECT_EQ(dump["total"], 3);
    ASSERT_EQ(dump["entries"].size(), 2u);
    EXPECT_EQ(dump["entries"][1]["lba"], 200);
    EXPECT_EQ(dump["entries"][1]["intc_seen"], 1);
    // All 200 bursts are counted, but the reply lists 128 even when asked for 200. The newest
    // lasts one frame because no second sector followed it.
    const json bursts = debug_request({{"cmd", "cdrom_bursts"}, {"count", 200}});
    EXPECT_EQ(bursts["total"], 200);
    EXPECT_EQ(bursts["bursts"].size(), 128u);
    EXPECT_EQ(bursts["bursts"][0]["start_frame"], 200000);  // newest first
    EXPECT_EQ(bursts["bursts"][0]["frames"], 1);
    EXPECT_TRUE(debug_request({{"cmd", "cdrom_state"}})["read_msf"].is_array());

    // With the host's view the switches take 0 or 1 and ignore anything else.
    static int turbo = 0, sink = 0;
    static uint64_t turbo_frames = 12, sink_frames = 34;
    // The variables are static so that lambdas without a capture can name them, and so that the
    // addresses in the view stay valid as long as the view does.
    static const DebugHostView view = [] {
        DebugHostView v{};
        v.turbo_loads_enabled = &turbo;
        v.turbo_loads_frames = &turbo_frames;
        v.turbo_audio_sink_enabled = &sink;
        v.turbo_audio_sink_active = [] { return 1; };
        v.turbo_audio_sink_frames = &sink_frames;
        return v;
    }();
    debug_server_set_host_view(&view);
    // The commands write straight to the host's variables: 1 is stored, 7 is ignored, and a
    // request without "n" only reads. The frame counters, 12 and 34, are just passed on.
    run_cases({
        {nullptr, {{"cmd", "turbo_loads"}, {"id", 12}, {"n", 1}}, {{"enabled", 1}, {"turbo_frames", 12}}},
        {nullptr, {{"cmd", "turbo_loads"}, {"id", 13}, {"n", 7}}, {{"enabled", 1}}},
        {nullptr, {{"cmd", "turbo_loads"}, {"id", 14}}, {{"enabled", 1}}},
        {nullptr, {{"cmd", "turbo_audio_sink"}, {"id", 15}, {"n", 1}},
         {{"enabled", 1}, {"active", 1}, {"discarded_spu_frames", 34}}},
        {nullptr, {{"cmd", "turbo_audio_sink"}, {"id", 16}, {"n", 0}}, {{"enabled", 0}}},
    });
    // With the view left in place, a later test that expects the switches to change nothing would
    // find these ones.
    debug_server_set_host_view(nullptr);
    cdrom_timing_clear();
    cdrom_set_instant_rate(rate);
}

TEST_F(DebugCommands, InterpreterWatchesLogsAndFreezeCheck)
{
    g_interp_insn_freeze = InterpInsnFreeze{};
    g_interp_insn_freeze.nth = 1;
    g_interp_logs = InterpLogs{};
    // Addresses lose their segment bits, so 0x80012340 is kept as 0x00012340. insn_freeze_target
    // clears both the frozen flag and the valid snapshot, which the two cases after it show.
    // s3_smear_watch is armed by 0x100 to 0x200, and a request without bounds only reads it back.
    // freeze_check holds its window between 1 and 65536.
    run_cases({
        {nullptr, {{"cmd", "insn_freeze"}, {"id", 1}, {"addr", "0x80012340"}, {"nth", 3}},
         {{"freeze_addr", "0x00012340"}, {"nth", 3}}},
        // Without "addr" the address stays; nth, count and the frozen flag reset.
        {[] { g_interp_insn_freeze.count = 2; g_insn_log_frozen = 1; }, {{"cmd", "insn_freeze"}, {"id", 2}},
         {{"freeze_addr", "0x00012340"}, {"nth", 1}}},
        {nullptr, {{"cmd", "insn_freeze_status"}, {"id", 3}}, {{"count", 0}, {"frozen", 0}, {"insn_log_seq", 0}}},
        {[] { g_insn_log_frozen = 1; g_interp_insn_freeze.valid = 1; }, {{"cmd", "insn_freeze_target"}, {"id", 4}},
         {{"freeze_on_target", "0x00000000"}}},
        {nullptr, {{"cmd", "insn_freeze_snapshot"}, {"id", 5}}, {{"valid", 0}}},
        {nullptr, {{"cmd", "insn_freeze_status"}, {"id", 6}}, {{"frozen", 0}}},
        // "lo" alone sets hi and excl to 0, so the watch is not armed.
        {nullptr, {{"cmd", "s3_smear_watch"}, {"id", 7}, {"lo", "0x100"}}, {{"armed", false}, {"lo", "0x00000100"}, {"hi", "0x00000000"}}},
        {nullptr, {{"cmd", "s3_smear_watch"}, {"id", 8}, {"lo", "0x100"}, {"hi", "0x200"}}, {{"armed", true}}},
        {nullptr, {{"cmd", "s3_smear_watch"}, {"id", 9}}, {{"armed", true}, {"hi", "0x00000200"}}},
        {nullptr, {{"cmd", "ra_load_watch"}, {"id", 10}, {"value", "0x1F"}}, {{"watch", "0x0000001F"}, {"valid", 0}}},
        {nullptr, {{"cmd", "dirty_insn_gate"}, {"id", 11}, {"hi", "0x8000"}}, {{"gate_lo", "0x00000000"}, {"gate_hi", "0x00008000"}}},
        {nullptr, {{"cmd", "dirty_insn_log"}, {"id", 12}},
         {{"total", 0}, {"available", 0}, {"entries", json::array()}, {"emitted", 0}, {"pc_hi", "0xFFFFFFFF"}}},
        {nullptr, {{"cmd", "dirty_flow_log"}, {"id", 13}}, {{"total", 0}, {"emitted", 0}}},
        {nullptr, {{"cmd", "dirty_insn_dump_file"}, {"id", 14}}, {{"file", "dirty_insn_log.json"}, {"entries", 0}}},
        {nullptr, {{"cmd", "dirty_block_dump_file"}, {"id", 15}, {"path", "../escape.json"}},
         {{"ok", false}, {"error", "path must be a plain file name"}}},
        {nullptr, {{"cmd", "freeze_check"}, {"id", 16}, {"window", 0}}, {{"window", 1}, {"recent_total", 0}, {"hist", json::array()}}},
        {nullptr, {{"cmd", "freeze_check"}, {"id", 17}, {"window", 100000}}, {{"window", 65536}, {"client_connected", 0}}},
    });
    // An empty log still makes a valid JSON file, under the default name as no path was given.
    EXPECT_EQ(corvane_test::TempFolder::read(server_.folder() / "dirty_insn_log.json"), "[]\n");
    EXPECT_FALSE(std::filesystem::exists(server_.folder().parent_path() / "escape.json"));
    // The dispatch counts arrivals at the freeze address and freezes the log at the nth.
    g_insn_log_frozen = 0;
    // The address is still 0x12340 from the first case, and case 2 reset the count, so two
    // arrivals are needed: the first leaves the log running and the second freezes it.
    g_interp_insn_freeze.nth = 2;
    interp_insn_freeze_note(0x12340);
    EXPECT_EQ(g_insn_log_frozen, 0);
    interp_insn_freeze_note(0x12340);
    EXPECT_EQ(g_insn_log_frozen, 1);

    // A record that passes the filters, and one that changed_only drops.
    g_interp_logs.insn_count = 1;
    g_interp_logs.insn.pc = 0x80010000;
    // s0 is the same before and after, so changed_only has nothing to show for this record, while
    // a pc_lo of 0x80000000 lets it through.
    g_interp_logs.insn.before_s0 = g_interp_logs.insn.after_s0 = 5;
    expect_reply({{"cmd", "dirty_insn_log"}, {"id", 18}, {"pc_lo", "0x80000000"}}, {{"emitted", 1}, {"available", 1}});
    expect_reply({{"cmd", "dirty_insn_log"}, {"id", 19}, {"changed_only", 1}}, {{"emitted", 0}});
    expect_reply({{"cmd", "dirty_insn_dump_file"}, {"id", 20}, {"path", "insn.json"}}, {{"entries", 1}});
    const json file = json::parse(corvane_test::TempFolder::read(server_.folder() / "insn.json"));
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0]["pc"], "0x80010000");
    EXPECT_FALSE(file[0].contains("k0"));

    // The histogram of the newest function entries: counts, largest first.
    auto* ring = static_cast<DbgFnRecord*>(g_dbg.fn_entry.storage);
    // The window of 5 leaves out the oldest entry, the first 0x100. What remains is 0x200 three
    // times and 0x300 and 0x100 once each; the two with equal counts come out in the order in
    // which they were entered.
    const uint32_t funcs[] = {0x100, 0x200, 0x200, 0x300, 0x200, 0x100};
    for (uint64_t i = 0; i < std::size(funcs); ++i)
        ring[i].func = funcs[i];
    g_dbg.fn_entry.count = std::size(funcs);
    const json check = debug_request({{"cmd", "freeze_check"}, {"window", 5}});
    EXPECT_EQ(check["recent_total"], 5);
    EXPECT_EQ(check["recent_func_min"], "0x00000100");
    EXPECT_EQ(check["recent_func_max"], "0x00000300");
    EXPECT_EQ(check["hist"], json::parse(R"([{"func":"0x00000200","count":3},{"func":"0x00000300","count":1},
                                              {"func":"0x00000100","count":1}])"));
    const json stats = debug_request({{"cmd", "dirty_ram_stats"}});
    // 16 words of 32 bits give one bit for each 4 KB page of the 2 MB of RAM.
    EXPECT_EQ(stats["dirty_bitmap_words"].size(), 16u);
    EXPECT_EQ(stats["text_diverged_bitmap_words"].size(), 16u);
    EXPECT_TRUE(debug_request({{"cmd", "dirty_ram_unsupported"}}).contains("reason"));
    dbg_ring_clear(g_dbg.fn_entry);
    g_interp_logs = InterpLogs{};
    g_interp_insn_freeze = InterpInsnFreeze{};
    g_interp_insn_freeze.nth = 1;
    g_insn_log_frozen = 0;
}

TEST_F(DebugCommands, OverlaySwitchesBlockListAndRamDump)
{
    // Addresses are reduced to physical ones before they are compared, so adding 0x12000 after
    // 0x80012000 is a duplicate and the count stays 1. A rate limit below 1 becomes 1. The switch
    // cases depend on their order: overlay_native_ring must see native execution off, and
    // overlay_shadow_dump sees it on again, together with the diff mode that case 11 enabled. The
    // probe's -2 and -1 are its values while its count is still 0.
    run_cases({
        // Clear first, then add: exactly one entry.
        {[] { overlay_loader_native_block_add(0x1000); }, {{"cmd", "overlay_native_block"}, {"id", 1}, {"clear", 1}, {"addr", "0x80012000"}},
         {{"count", 1}, {"hits", 0}, {"blocked", {"0x00012000"}}}},
        {nullptr, {{"cmd", "overlay_native_block"}, {"id", 2}, {"addr", "0x12000"}}, {{"count", 1}}},
        {nullptr, {{"cmd", "overlay_irq_ratelimit"}, {"id", 3}, {"n", 0}}, {{"irq_suppress", 1}, {"ratelimit", 1}}},
        {nullptr, {{"cmd", "overlay_irq_ratelimit"}, {"id", 4}, {"n", -7}}, {{"ratelimit", 1}}},
        {nullptr, {{"cmd", "overlay_irq_ratelimit"}, {"id", 5}, {"n", 9}}, {{"ratelimit", 9}}},
        {nullptr, {{"cmd", "overlay_irq_suppress_off"}, {"id", 6}}, {{"irq_suppress", 0}, {"was_suppressed", 0}}},
        {nullptr, {{"cmd", "overlay_irq_suppress_on"}, {"id", 7}}, {{"irq_suppress", 1}}},
        {nullptr, {{"cmd", "overlay_native_off"}, {"id", 8}}, {{"native_exec", 0}}},
        {nullptr, {{"cmd", "overlay_native_ring"}, {"id", 9}}, {{"ring", {{"native_exec", 0}, {"calls_total", 0}, {"would_run", 0}, {"in_progress", 0}, {"recent", json::array()}}}}},
        {nullptr, {{"cmd", "overlay_native_on"}, {"id", 10}}, {{"native_exec", 1}}},
        {nullptr, {{"cmd", "overlay_diff_on"}, {"id", 11}}, {{"diff_mode", 1}}},
        {nullptr, {{"cmd", "overlay_shadow_dump"}, {"id", 12}}, {{"shadow", {{"diff_mode", 1}, {"shadow_calls", 0}, {"divergences", 0}, {"skipped_device", 0}, {"interior_gated", 0}, {"in_shadow", 0}, {"native_exec", 1}, {"escapes", 0}, {"escapes_native", 0}, {"records", json::array()}}}}},
        {nullptr, {{"cmd", "overlay_diff_off"}, {"id", 13}}, {{"diff_mode", 0}}},
        {nullptr, {{"cmd", "overlay_cps_probe"}, {"id", 14}, {"addr", "0x80045678"}},
         {{"probe_pc", "0x00045678"}, {"count", 0}, {"ci", -2}, {"chosen_nranges", -1}, {"outcome", 0}}},
        {nullptr, {{"cmd", "overlay_candidates"}, {"id", 15}, {"lazy", 1}}, {{"candidates", json::array()}}},
        {nullptr, {{"cmd", "autocompile_status"}, {"id", 16}}, {{"autocapture_enabled", 0}}},
        {nullptr, {{"cmd", "autocompile_run"}, {"id", 17}}, {{"started", 0}}},
        {nullptr, {{"cmd", "overlay_loader_status"}, {"id", 18}}, {{"active", 0}, {"loads", 0}, {"last_msg", ""}}},
        {nullptr, {{"cmd", "overlay_fp_dump"}, {"id", 19}}, {{"file", "overlay_fp.json"}, {"entries", 0}}},
        {nullptr, {{"cmd", "overlay_fp_dump"}, {"id", 20}, {"path", "/etc/fp.json"}}, {{"ok", false}}},
        {nullptr, {{"cmd", "overlay_dump"}, {"id", 21}, {"dir", "a/b"}}, {{"ok", false}}},
    });
    EXPECT_EQ(debug_request({{"cmd", "autocompile_status"}})["autocapture"]["wedged"], 0);
    // A 65th distinct address is refused; the list stays at 64.
    for (uint32_t i = 0; i < 70; ++i)
        debug_request({{"cmd", "overlay_native_block"}, {"addr", 0x100000 + i * 4}});
    // The list already holds 0x12000, so the first 63 of the 70 addresses fit and the last 7 are
    // refused. Without "addr" the request only reads the count.
    EXPECT_EQ(debug_request({{"cmd", "overlay_native_block"}})["count"], 64);
    overlay_loader_native_block_clear();
    overlay_loader_set_irq_suppress(0, 0);

    // Dirty pages 150-153 and 160: the run before the start page is cut at page 152.
    server_.stop_emulation();
    corvane_test::TempFolder bios;
    memory_init(bios.write_blank_bios().c_str());
    interp_install_dispatch_fallback();
    uint32_t words[16] = {};
    // Page n is bit n % 32 of word n / 32: 152 is bit 24 of word 4, and 160 is bit 0 of word 5.
    for (uint32_t page : {150u, 151u, 152u, 153u, 160u})
        words[page / 32] |= 1u << (page % 32);
    dirty_ram_set_bitmap_words(words, 16);
    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < 2 * 4096; ++i)
        ram[152 * 4096 + i] = uint8_t(i * 7);
    // Taken from guest RAM before the dump, over pages 152 and 153. The same value is then
    // expected in the reply, in the file name and over the bytes of the file, so a dump of the
    // wrong pages can't pass.
    const uint32_t crc = crc32_compute(ram + 152 * 4096, 2 * 4096);
    server_.start_emulation();
    // The first region starts at 152 * 4096 = 0x98000 and has two pages, or 8192 bytes; page 160
    // is a region of its own at 0xA0000. Pages 150 and 151 are dirty but lie below the default
    // start.
    const json dump = debug_request({{"cmd", "overlay_dump"}});
    ASSERT_EQ(dump["regions"].size(), 2u);
    char name[16];
    std::snprintf(name, sizeof name, "%08X.bin", crc);
    EXPECT_EQ(dump["regions"][0], json({{"addr", "0x00098000"}, {"size", 8192}, {"crc32", std::string("0x") + std::string(name, 8)}, {"file", name}}));
    EXPECT_EQ(dump["regions"][1]["addr"], "0x000A0000");
    const std::string bytes = corvane_test::TempFolder::read(server_.folder() / "overlays" / name);
    EXPECT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(crc32_compute(bytes.data(), bytes.size()), crc);
    // Nothing dirty at or after the start page: no regions, no files.
    expect_reply({{"cmd", "overlay_dump"}, {"id", 22}, {"lo", "0x100000"}, {"dir", "later"}}, {{"regions", json::array()}});
    // is_empty throws for a missing folder, so this also requires that the command has created
    // "later".
    EXPECT_TRUE(std::filesystem::is_empty(server_.folder() / "later"));
    std::fill(std::begin(words), std::end(words), 0u);
    dirty_ram_set_bitmap_words(words, 16);
}

TEST_F(DebugCommands, TheFrameRecorderFillsTheHistory)
{
    server_.stop_emulation();
    corvane_test::TempFolder bios;
    memory_init(bios.write_blank_bios().c_str());
    interp_install_dispatch_fallback();
    ws_attach();
    gpu_init();
    // The pattern differs at each of the 128 offsets, so a snapshot taken at a shifted address
    // would be noticed: offset 7 holds 7 ^ 0x5A = 0x5D.
    for (uint32_t i = 0; i < 128; ++i)
        psx_write_byte(0x80100000 + i, i ^ 0x5A);
    CPUState cpu{};
    cpu.gpr[4] = 0x12345678;
    // Without a CPU record nothing is recorded.
    EXPECT_EQ(debug_server_record_frame(), 0u);
    EXPECT_EQ(g_dbg.history_count, 0u);
    debug_server_set_cpu(&cpu);
    // One of the four slots is switched on; slot 0 stays off, and its bytes must remain 0.
    g_dbg.snapshot_addr[1] = 0x80100000;
    g_dbg.snapshot_active[1] = 1;
    for (int i = 0; i < 3; ++i)
        debug_server_record_frame();
    // The last of three records. Frames count from 0 in the history, so it is frame 2, while
    // g_dbg_fp_ring numbers the same call 3.
    const DbgFrameRecord& f = g_dbg.frame_history[2];
    EXPECT_EQ(f.frame, 2u);
    // -1 marks a frame that was not verified, which first_failure below must not take for a
    // failure.
    EXPECT_EQ(f.verify, -1);
    EXPECT_EQ(f.gpr[4], 0x12345678u);
    EXPECT_STREQ(f.func, "(no tracking)");
    EXPECT_EQ(f.snapshot_bytes[1][7], 7 ^ 0x5A);
    EXPECT_EQ(f.snapshot_bytes[0][7], 0);
    EXPECT_EQ(g_dbg_fp_ring[2].frame, 3u);
    server_.start_emulation();
    run_cases({
        {nullptr, {{"cmd", "history"}, {"id", 1}}, {{"count", 3}, {"oldest", 0}, {"newest", 2}}},
        // Recorded frames are not verified, so none failed.
        {nullptr, {{"cmd", "first_failure"}, {"id", 2}}, {{"frame", -1}}},
        {nullptr, {{"cmd", "capture_freeze"}, {"id", 3}}, {{"cur_frame", 3}}},
    });
    // The thread is stopped before cpu, a local variable, is withdrawn, so no poll can be using it
    // at that moment. The records in frame_history stay, but a count of 0 puts them out of use.
    server_.stop_emulation();
    debug_server_set_cpu(nullptr);
    g_dbg.snapshot_addr[1] = 0;
    g_dbg.snapshot_active[1] = 0;
    g_dbg.history_count = 0;
    s_frame_count = 0;
    server_.start_emulation();
}

}  // namespace
