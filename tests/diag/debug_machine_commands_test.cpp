// The debug commands that read and drive the machine, through a real loopback socket: one table of
// requests and golden reply fields per command family, with the state each case needs set up
// beforehand (with the emulation thread stopped while the test touches the devices).
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <nlohmann/json.hpp>

#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/diag/dbg_input.h"
#include "runtime/diag/debug_phase.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gte/pgxp.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/interp/interp_watch.h"
#include "runtime/widescreen/ws_attach.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_hooks.h"
#include "tests/diag/debug_client.h"

namespace {

using corvane_test::Case;
using corvane_test::debug_request;
using corvane_test::expect_reply;
using corvane_test::run_cases;
using nlohmann::json;

// Expected fields of a refused request. A case lists just the fields it checks, so a command whose
// refusal carries more than these two, as callret_watch does for a window without its end, spells
// out its expectation instead of using this.
json error(const char* text) { return {{"ok", false}, {"error", text}}; }

// Gives a test a running debug server and a machine with a blank BIOS. A test body sends its
// requests with the emulation thread running and wraps its direct changes to the devices in
// quiet(). Much of the state behind the commands is global and outlives the fixture, so a test
// that changes more than TearDown() resets ends by putting it back itself.
class MachineCommands : public ::testing::Test {
protected:
    // The emulation thread is stopped before memory, dispatch, widescreen and GPU are set up,
    // because it could otherwise run on half-initialised devices, and it is started again as the
    // last step so that the test body begins with it running.
    void SetUp() override
    {
        // A fatal failure here leaves SetUp() at once; googletest then skips the test body but
        // still calls TearDown().
        ASSERT_TRUE(server_.started());
        server_.stop_emulation();
        memory_init(bios_.write_blank_bios().c_str());
        interp_install_dispatch_fallback();
        ws_attach();
        gpu_init();
        server_.start_emulation();
    }
    // Leaves the emulation thread stopped before the shared state is reset. The CPU state a test
    // registers is a local of its body, so the server must not keep the pointer, and the input
    // override is a global that the next test would inherit.
    void TearDown() override
    {
        server_.stop_emulation();
        debug_server_set_cpu(nullptr);
        g_dbg_input = DbgInputOverride{};
    }
    // Runs f with the emulation thread stopped, so it may touch the devices.
    template <typename F>
    void quiet(F f)
    {
        // Stop and start must pair up, so f has to return normally. The checks made inside these
        // callbacks are EXPECTs, which carry on after a failure. No request is sent from within f;
        // they are all made before or after it.
        server_.stop_emulation();
        f();
        server_.start_emulation();
    }
    // Declared before server_ and therefore destroyed after it, so the folder with the BIOS image
    // is still there while the server goes away.
    corvane_test::TempFolder bios_;
    corvane_test::DebugServerFixture server_;
};

// Covers the commands that read or write guest memory and registers: lengths are pulled into range
// rather than refused, while a write outside RAM and scratchpad is refused. The second half asks
// for VRAM windows that miss the VRAM and for event block tables too small and too large.
TEST_F(MachineCommands, GuestMemoryReadsClampAndWritesStayInRamAndScratchpad)
{
    // Two recognisable values: register 4 and pc are read back through get_registers, once in the
    // table and once by index below.
    CPUState cpu{};
    cpu.gpr[4] = 0xA0;
    cpu.pc = 0x80010000;
    quiet([&] {
        // Bytes 0x10 to 0x17 in a row, so a hex reply shows both where a read began and how long
        // it was.
        for (uint32_t i = 0; i < 8; ++i)
            psx_write_byte(0x80001000 + i, 0x10 + i);
        psx_write_byte(0x124, 20);  // an EvCB table of 20 bytes holds no whole block
        debug_server_set_cpu(&cpu);
    });
    // The order matters, as later reads look at what earlier writes left. Lengths 0 and -4 both
    // become 1, and a read without a length returns one byte. The value 1FF is cut to its low
    // byte: the read after it gives 10ff, with the byte before the written one untouched.
    // Addresses are hexadecimal text, with or without 0x.
    run_cases({
        {nullptr, {{"cmd", "read_ram"}, {"id", 1}, {"addr", "80001000"}, {"len", 0}}, {{"len", 1}, {"hex", "10"}}},
        {nullptr, {{"cmd", "dump_ram"}, {"id", 2}, {"addr", "0x80001000"}, {"len", -4}}, {{"len", 1}}},
        {nullptr, {{"cmd", "read_ram"}, {"id", 3}, {"addr", "80001000"}, {"len", 4}}, {{"hex", "10111213"}}},
        {nullptr, {{"cmd", "write_ram"}, {"id", 4}, {"addr", "80001001"}, {"val", "1FF"}}, json::object()},
        {nullptr, {{"cmd", "read_ram"}, {"id", 5}, {"addr", "80001000"}, {"len", 2}}, {{"hex", "10ff"}}},
        {nullptr, {{"cmd", "write_ram"}, {"id", 6}, {"addr", "1F800010"}, {"val", "5A"}}, json::object()},
        {nullptr, {{"cmd", "read_ram"}, {"id", 7}, {"addr", "1F800010"}}, {{"hex", "5a"}}},
        // A store to an I/O register or the BIOS is refused and changes nothing.
        {nullptr, {{"cmd", "write_ram"}, {"id", 8}, {"addr", "1F801070"}, {"val", "1"}},
         error("addr outside RAM and scratchpad")},
        {nullptr, {{"cmd", "write_ram"}, {"id", 9}, {"addr", "BFC00000"}, {"val", "1"}},
         error("addr outside RAM and scratchpad")},
        {nullptr, {{"cmd", "write_ram"}, {"id", 10}, {"addr", "80001000"}}, error("missing val")},
        {nullptr, {{"cmd", "mem_words"}, {"id", 11}}, error("missing addr")},
        {nullptr, {{"cmd", "get_registers"}, {"id", 12}}, {{"pc", "0x80010000"}}},
        {nullptr, {{"cmd", "gte_state"}, {"id", 13}}, {{"gte_exec", 0}}},
        {nullptr, {{"cmd", "card_buffer_dump"}, {"id", 14}, {"slot", 2}}, error("bad slot")},
        {nullptr, {{"cmd", "card_buffer_dump"}, {"id", 15}, {"offset", -1}}, error("bad offset")},
        {nullptr, {{"cmd", "evcb_walk_dump"}, {"id", 16}}, {{"total", 0}, {"shown", 0}, {"snapshots", json::array()}}},
    });
    // A count of 1000 is cut to 256 words rather than refused.
    EXPECT_EQ(debug_request({{"cmd", "mem_words"}, {"addr", "80001000"}, {"count", 1000}})["words"].size(), 256u);
    // 4096 bytes are still served whole, at two hex digits per byte.
    EXPECT_EQ(debug_request({{"cmd", "read_ram"}, {"addr", "80001000"}, {"len", 4096}})["hex"].get<std::string>().size(),
              8192u);
    // The lower end of the clamp: a count of 0 gives one word, not an empty list.
    EXPECT_EQ(debug_request({{"cmd", "mem_words"}, {"addr", "80001000"}, {"count", 0}})["words"].size(), 1u);
    EXPECT_EQ(debug_request({{"cmd", "get_registers"}})["gpr"][4], "0x000000A0");
    // Four real pixels, then four outside the VRAM.
    const std::string peek = debug_request({{"cmd", "vram_peek"}, {"x", 1020}, {"w", 8}})["hex"];
    // A 16-bit pixel takes four hex digits and a missing h means one row, so eight pixels give 32
    // digits. The VRAM is 1024 pixels wide: x 1020 to 1023 fill the first 16 digits, and x 1024 to
    // 1027 must read as zeros instead of wrapping round.
    EXPECT_EQ(peek.size(), 32u);
    EXPECT_EQ(peek.substr(16), "0000000000000000");
    // Corners far outside the VRAM, up to the ends of an int and past them, read as blank pixels; the
    // largest window arrives whole.
    for (const json& corner : {json{{"x", 2147483647}, {"y", 0}}, json{{"x", 0}, {"y", 2147483647}},
                               json{{"x", -2147483647 - 1}, {"y", -2147483647 - 1}}, json{{"x", "0x7FFFFFFFFF"}},
                               json{{"x", -130}, {"y", 511}}}) {
        // The corner is copied because the loop variable is const. The last corner is the near
        // miss: from x -130, a width of 128 ends at x -3, so the window stays outside even though
        // y 511 is a real row.
        json request = corner;
        request["cmd"] = "vram_peek";
        request["w"] = 128;
        request["h"] = 128;
        const json reply = debug_request(request);
        // value() falls back to an empty string, so a refused request fails the comparison and
        // prints its corner instead of throwing. The full window is 128 x 128 pixels at four
        // digits, 65,536 digits in all.
        EXPECT_EQ(reply.value("hex", ""), std::string(128 * 128 * 4, '0')) << corner.dump();
    }
    // Taken with the table size still at 20 bytes: an event control block is 28 bytes, so there
    // are no entries, and the list is an empty array rather than null.
    json snap = debug_request({{"cmd", "evcb_snapshot"}})["snapshot"];
    EXPECT_EQ(snap["entry_count"], 0);
    EXPECT_EQ(snap["entries"], json::array());
    // The size is stored low byte first, 0x03E8. It has room for 35 whole blocks of 28 bytes, but
    // the snapshot stops at 32.
    quiet([] { psx_write_byte(0x124, 0xE8), psx_write_byte(0x125, 0x03); });  // 1000 bytes
    snap = debug_request({{"cmd", "evcb_snapshot"}})["snapshot"];
    EXPECT_EQ(snap["entry_count"], 32);
    // A snapshot made on request carries the highest 64-bit number as its sequence. It is compared
    // as an unsigned value, since a signed -1 would be a different JSON number.
    EXPECT_EQ(snap["seq"], json(~0ull));
}

// Covers the limits on frame ranges while no frame has been recorded, then the pad override that
// press and set_input leave in g_dbg_input and that the pad read uses up.
TEST_F(MachineCommands, FrameHistoryRangesAndPadInjection)
{
    // Ranges include both ends, so 10 to 210 is 201 frames and one too many, while 10 to 209 below
    // just fits. An end before the start is an empty list, not an error, and a negative frame to
    // record reads back as -1. The press case has to stay last, because the checks after the table
    // look at the override it leaves.
    run_cases({
        {nullptr, {{"cmd", "frame_range"}, {"id", 1}, {"start", 10}, {"end", 210}}, error("max 200 frames per request")},
        {nullptr, {{"cmd", "frame_timeseries"}, {"id", 2}, {"start", 1}}, error("missing start/end")},
        {nullptr, {{"cmd", "frame_range"}, {"id", 3}, {"start", 5}, {"end", 4}}, {{"frames", json::array()}}},
        {nullptr, {{"cmd", "get_frame"}, {"id", 4}}, error("missing frame")},
        {nullptr, {{"cmd", "get_frame"}, {"id", 5}, {"frame", 3}}, error("frame not in buffer")},
        {nullptr, {{"cmd", "record_frame"}, {"id", 6}, {"frame", -5}}, {{"armed_frame", -1}}},
        {nullptr, {{"cmd", "pause"}, {"id", 7}},
         error("pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
               "synthesizing a snapshot")},
        {nullptr, {{"cmd", "press"}, {"id", 8}}, error("missing buttons")},
        {nullptr, {{"cmd", "press"}, {"id", 9}, {"buttons", 0}, {"lx", 300}}, json::object()},
    });
    const json frames = debug_request({{"cmd", "frame_range"}, {"start", 10}, {"end", 209}})["frames"];
    // Fatal, because the next line indexes the array. The 200 frames asked for are listed although
    // none is held.
    ASSERT_EQ(frames.size(), 200u);
    EXPECT_EQ(frames[0], json({{"frame", 10}, {"available", false}}));
    // This command marks a frame it does not hold with a bare null, where frame_range gives an
    // object that says so.
    EXPECT_EQ(debug_request({{"cmd", "frame_timeseries"}, {"start", 0}, {"end", 1}})["ts"], json({nullptr, nullptr}));
    // The pressed word is all released, lasts two reads, and the other axes stay centred.
    EXPECT_EQ(g_dbg_input.axes[0], 255);
    // The request gave only lx, as 300, which was clamped to 255 in axis 0. Axis 1 was not named
    // and takes the centre value 128.
    EXPECT_EQ(g_dbg_input.axes[1], 128);
    // Naming one axis is enough to mark the axes as valid; the set_input below names none and
    // clears the mark again.
    EXPECT_EQ(g_dbg_input.axis_valid, 1);
    // Reading the override uses it up. Two reads return the pressed word 0 and the third returns
    // -1, so a word of 0 can be told from having no override.
    quiet([] {
        EXPECT_EQ(debug_server_get_input_override(), 0);
        EXPECT_EQ(debug_server_get_input_override(), 0);
        EXPECT_EQ(debug_server_get_input_override(), -1);
    });
    // Text is read as hexadecimal and a JSON number is taken as it is: "ffbf" and 65471 are the
    // same pad word, 0xFFBF.
    expect_reply({{"cmd", "set_input"}, {"id", 10}, {"buttons", "ffbf"}}, json::object());
    EXPECT_EQ(g_dbg_input.button, 0xFFBF);
    EXPECT_EQ(g_dbg_input.axis_valid, 0);
    expect_reply({{"cmd", "set_input"}, {"id", 11}, {"buttons", 65471}}, json::object());
    EXPECT_EQ(g_dbg_input.button, 0xFFBF);
    // Unlike press, set_input leaves no count of reads behind.
    EXPECT_EQ(g_dbg_input.frames, 0);
}

// Covers turbo, save states, scripted input routes and event granularity, each with values just
// outside what it accepts.
TEST_F(MachineCommands, RunControlChecksItsFieldsExactly)
{
    // The route cases form one sequence: starting fails while the route is empty, the two bad
    // appends add nothing, the good one makes it one step long, and once started it refuses
    // further steps. 65536 is the first value past a 16-bit pad word. turbo takes "on" as another
    // name for "enabled" and turns 5 into 1, the savestate op is matched by case, and an unknown
    // granularity reads back as normal.
    run_cases({
        {nullptr, {{"cmd", "turbo"}, {"id", 1}, {"enabled", 5}}, {{"enabled", 1}}},
        {nullptr, {{"cmd", "turbo"}, {"id", 2}, {"on", 0}}, {{"enabled", 0}}},
        {nullptr, {{"cmd", "turbo"}, {"id", 3}}, error("missing enabled")},
        {nullptr, {{"cmd", "savestate"}, {"id", 4}, {"slot", 1}, {"op", "Save"}}, error("op must be save|load")},
        {nullptr, {{"cmd", "savestate"}, {"id", 5}, {"op", "save"}}, error("missing slot")},
        {nullptr, {{"cmd", "savestate"}, {"id", 6}, {"slot", 12}, {"op", "save"}},
         error("savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)")},
        {nullptr, {{"cmd", "input_route_start"}, {"id", 7}}, error("input route is empty")},
        {nullptr, {{"cmd", "input_route_append"}, {"id", 8}, {"frames", 60}, {"buttons", 65536}},
         error("buttons must be a 16-bit pad word")},
        {nullptr, {{"cmd", "input_route_append"}, {"id", 9}, {"frames", 0}, {"buttons", 0}},
         error("frames must be positive")},
        {nullptr, {{"cmd", "input_route_append"}, {"id", 10}, {"frames", 1}, {"buttons", 0}}, {{"steps", 1}}},
        {nullptr, {{"cmd", "input_route_start"}, {"id", 11}}, {{"steps", 1}}},
        {nullptr, {{"cmd", "input_route_append"}, {"id", 12}, {"frames", 1}, {"buttons", 1}}, error("input route is active")},
        {nullptr, {{"cmd", "overlay_native_event_granularity"}, {"id", 13}, {"mode", "fast"}},
         {{"event_granularity", "normal"}}},
        {nullptr, {{"cmd", "overlay_native_event_granularity"}, {"id", 14}, {"mode", "conservative"}},
         {{"event_granularity", "conservative"}}},
    });
    // The one-frame route ends by itself; then steps may be appended again.
    quiet([] {
        // The route's single frame: this read returns its word 0, and the same read already marks
        // the route as finished.
        EXPECT_EQ(debug_server_get_input_override(), 0);
        EXPECT_EQ(g_dbg_input.route_active, 0);
        // The last case switched on conservative stepping for the whole process, so it is switched
        // off here.
        psx_set_event_step_conservative(0);
    });
    // The finished route keeps its step, so this append makes two steps and does not begin a new
    // route.
    expect_reply({{"cmd", "input_route_append"}, {"id", 15}, {"frames", 2}, {"buttons", 3}}, {{"steps", 2}});
}

// A display 704 pixels wide (640 mode over a long horizontal range), 240 lines, red at its corner.
void set_wide_display(bool depth24)
{
    gpu_write_gp1(0x03000000);                        // display on
    gpu_write_gp1(0x05000000);                        // display area at (0, 0)
    // The start of the range is in the low 12 bits and the end in the 12 bits above: 0xD60 - 0x260
    // = 3424 - 608 = 2816.
    gpu_write_gp1(0x06000000 | (0xD60 << 12) | 0x260);  // 2,816 dots: 704 pixels at 4 dots each
    gpu_write_gp1(0x07000000 | (0x100 << 10) | 0x010);  // 240 lines
    // The low two bits select the 640 mode, and bit 4 switches the scan-out to 24 bits per pixel.
    gpu_write_gp1(0x08000003 | (depth24 ? 0x10 : 0));   // 640 mode
    // A fill takes three words: the command with its colour, blue in the high byte and red in the
    // low one, then the corner, then the size. The GPU waits for the other two, so they must
    // follow directly.
    gpu_write_gp0(0x020000FF);                        // fill red
    gpu_write_gp0(0x00000000);
    // Height in the high half and width in the low half, a square of 16 by 16 pixels.
    gpu_write_gp0(0x00100010);
}

// Writes screenshots of a known picture and reads the files back with stb_image, so that the
// pixels are checked and not just the reply. It then covers file name checks and the two states in
// which a screenshot may be refused, 24-bit scan-out and a disabled display.
TEST_F(MachineCommands, ScreenshotsClipTheDisplayAndDecode)
{
    quiet([] { set_wide_display(false); });
    const json shot = debug_request({{"cmd", "screenshot"}, {"id", 1}});
    EXPECT_EQ(shot["path"], "psx_screenshot.png");
    // The display range works out at 704 pixels, but the picture is clipped to the 640 of the
    // mode.
    EXPECT_EQ(shot["width"], 640);
    int w = 0, h = 0, n = 0;
    const std::string file = (server_.folder() / "psx_screenshot.png").string();
    // The final 3 asks for three bytes per pixel whatever the file holds, which the indexing below
    // relies on; n receives the file's own channel count.
    stbi_uc* px = stbi_load(file.c_str(), &w, &h, &n, 3);
    // Fatal, because the pixel checks read through the pointer.
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, shot["height"]);
    // A bound instead of an exact value: full red is 31 in five bits, which is 248 when shifted up
    // and 255 when the top bits are repeated, and both pass.
    EXPECT_GT(px[0], 200);
    EXPECT_EQ(px[1], 0);
    // Three bytes per pixel, so this is the red byte of pixel 20; the filled square ends at pixel
    // 15.
    EXPECT_EQ(px[3 * 20], 0);  // beyond the filled square
    stbi_image_free(px);
    run_cases({
        {nullptr, {{"cmd", "dump_buffer"}, {"id", 2}, {"y", 300}, {"path", "buf.png"}}, {{"path", "buf.png"}, {"y", 300}}},
        {nullptr, {{"cmd", "screenshot_file"}, {"id", 3}, {"path", "../out.png"}}, error("path must be a plain file name")},
        {nullptr, {{"cmd", "wide_shot"}, {"id", 4}}, error("native-wide not engaged (extra=0; need a wide game frame)")},
        {nullptr, {{"cmd", "display_ring_get"}, {"id", 5}, {"path", "f.png"}}, error("missing frame")},
        {nullptr, {{"cmd", "display_ring_aux"}, {"id", 6}, {"frame", 1}}, error("missing path")},
    });
    EXPECT_TRUE(stbi_info((server_.folder() / "buf.png").string().c_str(), &w, &h, &n));
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 240);
    EXPECT_FALSE(std::filesystem::exists(server_.folder().parent_path() / "out.png"));
    // A 24-bit scan-out: the plain screenshot reads it, the renderer's copy refuses it.
    quiet([] { set_wide_display(true); });
    run_cases({
        {nullptr, {{"cmd", "screenshot_file"}, {"id", 7}}, {{"width", 640}}},
        {nullptr, {{"cmd", "screenshot_hires"}, {"id", 8}}, error("24bpp scanout (unsupported)")},
    });
    // The low bit of this command turns the display off. The screenshot then reports an error
    // instead of writing a black picture.
    quiet([] { gpu_write_gp1(0x03000001); });
    expect_reply({{"cmd", "screenshot_file"}, {"id", 9}}, error("display disabled"));
}

// With no OpenGL pipeline running, some commands answer with an error and others with empty or
// zero values.
TEST_F(MachineCommands, RendererDiagnosticsWithoutTheOpenGlPipeline)
{
    // The rings and gl_interp still succeed, with nothing to list. gl_wide_fast is asked to switch
    // on and reports 0, so its reply gives the state in effect and not the one requested.
    run_cases({
        {nullptr, {{"cmd", "gl_vram_diff"}, {"id", 1}}, error("GL pipeline inactive")},
        {nullptr, {{"cmd", "gl_fbo_peek"}, {"id", 2}, {"x", 1020}, {"w", 8}}, error("GL pipeline inactive or rect out of range")},
        {nullptr, {{"cmd", "frame_perf"}, {"id", 3}},
         error("no frame_perf samples (GL timer queries unavailable, or no GL frames yet)")},
        {nullptr, {{"cmd", "present_ring"}, {"id", 4}, {"n", 0}}, {{"total", 0}, {"events", json::array()}}},
        {nullptr, {{"cmd", "gl_coh_ring"}, {"id", 5}, {"frame_min", 10}}, {{"total", 0}, {"events", json::array()}}},
        {nullptr, {{"cmd", "gl_interp"}, {"id", 6}}, {{"enabled", 0}, {"host_hz", 0.0}}},
        {nullptr, {{"cmd", "gl_wide_fast"}, {"id", 7}, {"on", 1}}, {{"on", 0}}},
    });
}

// Fills rings by hand with numbered records and checks which of them the replies list: the newest
// when a ring has wrapped, and the records between two byte sequences for the window commands.
TEST_F(MachineCommands, SchedulerRingsListTheNewestTheyHold)
{
    // 300 records go into a ring of 256, so the first 44 are overwritten. The low bit of the
    // number becomes the operation, which makes even records saves and odd ones restores.
    quiet([] {
        for (uint32_t s = 0; s < 300; ++s)
            g_thread_ctx_ring[s % kSchedRingSize] = {s, s / 2, uint8_t(s & 1), 0x100 + s, 0, 0, 0, 0, 0};
        // The ring's reader goes by this running total, so it has to match the number of records
        // written above.
        g_thread_ctx_ring_seq = 300;
    });
    const json ring = debug_request({{"cmd", "thread_ctx_ring"}, {"count", 1000}});
    EXPECT_EQ(ring["total"], 300);
    // A count of 1000 is cut to what the ring holds. The oldest surviving record is 300 - 256 =
    // 44, an even number and so a save; the last is 299, a restore.
    EXPECT_EQ(ring["available"], 256);
    ASSERT_EQ(ring["entries"].size(), 256u);
    EXPECT_EQ(ring["entries"][0]["seq"], 44);
    EXPECT_EQ(ring["entries"][0]["op"], "save");
    EXPECT_EQ(ring["entries"][255]["op"], "restore");
    // These traces are still empty: looking for a record reports found as false instead of an
    // error, a count of 0 emits nothing, and a window needs the sequence it is built around.
    run_cases({
        {nullptr, {{"cmd", "sreg_trace_find"}, {"id", 1}, {"tcb", "0x80010000"}}, {{"found", false}, {"total", 0}}},
        {nullptr, {{"cmd", "sreg_trace_dump"}, {"id", 2}, {"count", 0}}, {{"total", 0}, {"emitted", 0}}},
        {nullptr, {{"cmd", "restore_trace_window"}, {"id", 3}}, error("missing byte_seq")},
        {nullptr, {{"cmd", "sio_pc_window"}, {"id", 4}, {"byte_seq", 9}}, {{"byte_seq", 9}, {"entries", json::array()}, {"emitted", 0}}},
        {nullptr, {{"cmd", "thread_trace"}, {"id", 5}, {"kind", "3"}}, {{"total", 0}, {"emitted", 0}, {"oldest_seq", 0}}},
    });
    // Restores in a byte-sequence window that starts at 0.
    quiet([] {
        auto* r = static_cast<DbgRestoreRecord*>(g_dbg.restore_trace.storage);
        // Record i gets byte sequence i, from 0 to 29. That leaves the default window around 10
        // whole: 10 - 8 = 2 to 10 + 16 = 26, which is 25 entries.
        for (uint32_t i = 0; i < 30; ++i)
            r[i] = DbgRestoreRecord{i, 1 + i % 5, 0, 0, 0, 0, 0, i, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        g_dbg.restore_trace.count = 30;
    });
    const json window = debug_request({{"cmd", "restore_trace_window"}, {"byte_seq", 3}, {"before", 8}, {"after", 2}});
    // 3 - 8 would lie below zero, so the window begins at 0 and not at a huge unsigned number. It
    // runs to 3 + 2 = 5, both ends included, which makes six records.
    EXPECT_EQ(window["emitted"], 6);
    EXPECT_EQ(window["entries"][0]["byte_seq"], 0);
    // Record 4 holds 1 + 4 % 5 = 5 in its second field, the highest value the loop writes, and is
    // listed as unknown.
    EXPECT_EQ(window["entries"][4]["name"], "unknown");
    // The window edges every window command shares: a negative before counts as none, a negative
    // after ends the window at the asked sequence, and the defaults are 8 before and 16 after.
    run_cases({
        {nullptr, {{"cmd", "restore_trace_window"}, {"id", 6}, {"byte_seq", 10}, {"before", -4}, {"after", 1}},
         {{"emitted", 2}}},
        {nullptr, {{"cmd", "restore_trace_window"}, {"id", 7}, {"byte_seq", 10}, {"before", 2}, {"after", -3}},
         {{"emitted", 3}}},
        {nullptr, {{"cmd", "restore_trace_window"}, {"id", 8}, {"byte_seq", 10}}, {{"emitted", 25}}},
    });
    // Both rings are globals. Setting the count back is enough to make the thread ring read as
    // empty; the old records may stay in place.
    quiet([] {
        g_thread_ctx_ring_seq = 0;
        dbg_ring_clear(g_dbg.restore_trace);
    });
}

// Covers arming and disarming of the watch commands, with their slot numbers and limits, and then
// calls the hook directly to see that a cycle watch and an address break respond to the right
// program counters.
TEST_F(MachineCommands, ArmingWatchesRangesProbesAndBreaks)
{
    std::vector<Case> cases;
    // Fills the eight slots in order, so address 0x80001000 + i sits in slot i.
    for (int i = 0; i < 8; ++i)
        cases.push_back({nullptr, {{"cmd", "watch"}, {"id", i}, {"addr", 0x80001000 + i}}, {{"slot", i}}});
    cases.push_back({nullptr, {{"cmd", "watch"}, {"id", 8}, {"addr", "80002000"}}, error("all watchpoint slots full (max 8)")});
    // This address is in slot 3. Removing it twice shows that the second attempt finds nothing,
    // and the watch after it takes the freed slot 3.
    cases.push_back({nullptr, {{"cmd", "unwatch"}, {"id", 9}, {"addr", "80001003"}}, json::object()});
    cases.push_back({nullptr, {{"cmd", "unwatch"}, {"id", 10}, {"addr", "80001003"}}, error("watchpoint not found")});
    cases.push_back({nullptr, {{"cmd", "watch"}, {"id", 11}, {"addr", "80003000"}}, {{"slot", 3}}});
    run_cases(cases);
    // The slot numbers show ranges already armed at the start: two read ranges and 22 write
    // ranges. The added write range gets slot 22, so 23 is the first invalid one, and disarming
    // slot 0 brings the count back to 22. Setting a range whose ends are equal clears the list.
    // For callret_watch, an empty window does not record, and one without its end is refused while
    // the earlier window stays armed.
    run_cases({
        {nullptr, {{"cmd", "rtrace_arm"}, {"id", 1}, {"lo", "1F801040"}, {"hi", "1F801050"}}, {{"slot", 2}, {"lo", "0x1F801040"}}},
        {nullptr, {{"cmd", "wtrace_add"}, {"id", 2}, {"lo", "80010000"}, {"hi", "80010010"}}, {{"slot", 22}, {"lo", "0x00010000"}}},
        {nullptr, {{"cmd", "wtrace_arm"}, {"id", 3}, {"lo", "10"}}, error("missing hi")},
        {nullptr, {{"cmd", "wtrace_del"}, {"id", 4}, {"slot", 23}}, error("invalid slot")},
        {nullptr, {{"cmd", "wtrace_disarm"}, {"id", 5}, {"slot", 0}}, json::object()},
        {nullptr, {{"cmd", "wtrace_ranges"}, {"id", 6}}, {{"count", 22}}},
        {nullptr, {{"cmd", "wtrace_range"}, {"id", 7}, {"lo", "100"}, {"hi", "100"}}, json::object()},
        {nullptr, {{"cmd", "wtrace_ranges"}, {"id", 8}}, {{"count", 0}, {"ranges", json::array()}}},
        {nullptr, {{"cmd", "pc_probe_arm"}, {"id", 9}, {"qx_intro", 9}}, {{"n_pcs", 9}, {"qx_intro", 9}}},
        {nullptr, {{"cmd", "pc_probe_arm"}, {"id", 10}, {"pcs", "0x80010000,0x80010000"}}, {{"n_pcs", 1}, {"sample_max", 32}}},
        {nullptr, {{"cmd", "pc_probe_arm"}, {"id", 11}, {"pcs", "0x80010000,80010000"}, {"n", 99}}, {{"n_pcs", 2}, {"sample_max", 64}}},
        {nullptr, {{"cmd", "pc_probe_arm"}, {"id", 12}}, error("pc_probe_arm needs pcs=... and/or qx_intro=1..5")},
        {nullptr, {{"cmd", "cyc_watch"}, {"id", 13}, {"pc", "80010000"}, {"end", "80000000"}}, {{"region", 0}, {"anchor_phys", "0x00010000"}}},
        {nullptr, {{"cmd", "cyc_watch"}, {"id", 14}}, error("cyc_watch requires pc")},
        {nullptr, {{"cmd", "dirty_break_range"}, {"id", 15}, {"lo", "80020000"}, {"hi", "80020000"}}, error("invalid range")},
        {nullptr, {{"cmd", "fntrace_arm"}, {"id", 16}}, error("missing target")},
        {nullptr, {{"cmd", "fntrace_armed"}, {"id", 17}}, {{"count", 0}, {"targets", json::array()}}},
        {nullptr, {{"cmd", "callret_watch"}, {"id", 18}, {"lo", "80010000"}, {"hi", "80010000"}},
         {{"armed", false}, {"note", "empty window (hi <= lo) - NOT recording"}}},
        {nullptr, {{"cmd", "callret_watch"}, {"id", 19}, {"lo", "80010000"}, {"hi", "80020000"}}, {{"armed", true}}},
        {nullptr, {{"cmd", "callret_watch"}, {"id", 20}, {"lo", "80010000"}},
         {{"ok", false}, {"error", "lo without hi"}, {"armed", true}, {"hi", "0x80020000"}}},
        {nullptr, {{"cmd", "callret_watch"}, {"id", 21}, {"disarm", true}}, {{"armed", false}, {"lo", "0x00000000"}}},
    });
    // The newest 64 calls caught, oldest first.
    quiet([] {
        // A hundred calls into a ring of 64. Each record's f is its own number, so the entries
        // show which calls survived.
        for (uint64_t s = 0; s < 100; ++s)
            g_callret_ring[s % kCallretRingSize].f = uint32_t(s);
        g_callret_seq = 100;
    });
    const json caught = debug_request({{"cmd", "callret_watch"}});
    EXPECT_EQ(caught["total"], 100);
    ASSERT_EQ(caught["entries"].size(), 64u);
    // 100 - 64 = 36 is the oldest call still held.
    EXPECT_EQ(caught["entries"][0]["f"], 36);
    // The hook records anchor-to-end passages once per PC and cycle, and fires the break once.
    expect_reply({{"cmd", "cyc_watch"}, {"id", 22}, {"pc", "80010000"}, {"end", "80010100"}, {"n", 2}}, {{"region", 1}});
    expect_reply({{"cmd", "dirty_break_range"}, {"id", 23}, {"lo", "80020000"}, {"hi", "80020010"}}, {{"active", true}});
    CPUState cpu{};
    // Register 4 is a0 in the MIPS naming; dirty_break_state must report this value after the
    // break.
    cpu.gpr[4] = 0x44;
    quiet([&] {
        // The anchor of the region just armed. Region 0 from the table has the same anchor, but
        // its end is never passed here, so it adds no hit.
        EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010000, &cpu), 0);
        psx_cycle_count += 100;
        // The end address, 100 cycles after the anchor, which completes one passage of 100 cycles.
        // A return of 0 tells the caller not to pause.
        EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010100, &cpu), 0);
        EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010100, &cpu), 0);  // same PC, same cycle
        // Inside the range from 0x80020000 to 0x80020010, so the break asks for a pause; the same
        // address asked again no longer does.
        EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020004, &cpu), 1);
        EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020004, &cpu), 0);
    });
    const json dump = debug_request({{"cmd", "cyc_watch_dump"}});
    // One hit, although the end address was reported twice: the repeat in the same cycle was not
    // counted.
    EXPECT_EQ(dump["hits"], 1);
    EXPECT_EQ(dump["entries"][0]["cycles"], 100);
    EXPECT_EQ(debug_request({{"cmd", "dirty_break_state"}})["a0"], "0x00000044");
    // The rings, regions, break and probe are globals, so fresh values keep them from reaching
    // later tests.
    quiet([] {
        g_callret_seq = 0;
        g_dbg_cyc_watch = DbgCycWatch{};
        g_dbg_dirty_break = DbgDirtyBreak{};
        g_dbg_pc_probe = DbgPcProbe{};
    });
}

// Covers switches that answer with the state they leave behind, and how they treat values out of
// range, unreadable or missing. It ends with the display registers as gpu_state reports them.
TEST_F(MachineCommands, WidescreenGpuAndPgxpSwitches)
{
    // Several cases build on the one before: the margin set to 3 is what the query without a value
    // then reports, and the tolerance of 0.25 survives the two strings that are not accepted as
    // numbers. The sign of the margin selects the mode: 0 is off, -1 the whole row, 3 a widening
    // by columns. Addresses lose their segment bits, so 80040000 becomes 00040000, and the clut
    // 0x17FFF is cut to 7fff.
    run_cases({
        {nullptr, {{"cmd", "ws_dome"}, {"id", 1}}, {{"on", 1}, {"num", 16}, {"den", 9}}},
        {nullptr, {{"cmd", "ws_backdrop_margin"}, {"id", 2}, {"m", 0}}, {{"margin", 0}, {"mode", "off"}}},
        {nullptr, {{"cmd", "ws_backdrop_margin"}, {"id", 3}, {"m", -1}}, {{"mode", "whole-row"}}},
        {nullptr, {{"cmd", "ws_backdrop_margin"}, {"id", 4}, {"m", 3}}, {{"mode", "widen-cols"}}},
        {nullptr, {{"cmd", "ws_backdrop_margin"}, {"id", 5}}, {{"margin", 3}}},
        {[] { g_ws_bd_phase_mode = 0, g_ws_bd_stretch_on = 0; }, {{"cmd", "ws_dbg_stretch"}, {"id", 6}, {"mode", 0}, {"lo", "80040000"}, {"clut", "0x17FFF"}},
         {{"mode", 0}, {"on", 1}, {"lo", "00040000"}, {"clut", "7fff"}}},
        {nullptr, {{"cmd", "ws_backdrop_stretch"}, {"id", 7}, {"thresh", 30}}, {{"thresh", 30}, {"mode", 1}}},
        {nullptr, {{"cmd", "qzr6_freshfix"}, {"id", 8}}, {{"validate_total", 0}, {"validate_bad", -1}}},
        {nullptr, {{"cmd", "gl_ws_ablate"}, {"id", 9}, {"mode", 7}}, {{"mode", 0}}},
        {nullptr, {{"cmd", "pgxp"}, {"id", 10}, {"tolerance", 0.25}}, {{"tolerance", 0.25}}},
        {nullptr, {{"cmd", "pgxp"}, {"id", 11}, {"tolerance", "+1"}}, {{"tolerance", 0.25}}},
        {nullptr, {{"cmd", "pgxp"}, {"id", 12}, {"tolerance", "high"}}, {{"tolerance", 0.25}}},
        {nullptr, {{"cmd", "geom_correction"}, {"id", 13}}, {{"geometry_correction", 0}, {"lookups", 0}}},
        {nullptr, {{"cmd", "ws_census"}, {"id", 14}, {"action", "ON"}}, error("missing start/end (or action on|off)")},
        {nullptr, {{"cmd", "ws_census"}, {"id", 15}, {"start", 0}, {"end", 9}}, {{"rows", 0}, {"path", "psx_census.csv"}}},
        {nullptr, {{"cmd", "ws_aspect"}, {"id", 16}, {"num", 16}}, error("need num>0 den>0 (4 3 = squash off)")},
        {nullptr, {{"cmd", "ws_hud_mode"}, {"id", 17}, {"tag_rects", 7}}, {{"tag_rects", 1}}},
        {nullptr, {{"cmd", "ws_margin"}, {"id", 18}, {"value", -3}}, error("missing value (>=0 to force, -1 to clear)")},
        {nullptr, {{"cmd", "ws_aspect_cone_site"}, {"id", 19}, {"address", "8001F000"}}, error("aspect-cone site not configured")},
        {nullptr, {{"cmd", "ws_backdrop_ring"}, {"id", 20}}, {{"n", 0}}},
    });
    // The census answered with its default path and zero rows; with no rows, no file is made.
    EXPECT_FALSE(std::filesystem::exists(server_.folder() / "psx_census.csv"));
    quiet([] { set_wide_display(true); });
    expect_reply({{"cmd", "gpu_state"}, {"id", 21}}, {{"depth", 24}, {"depth24", 1}, {"width", 640}, {"disabled", 0}});
    quiet([] { set_wide_display(false); });
    // h_display holds the raw ends of the range in dots, 608 and 3424, not pixels.
    expect_reply({{"cmd", "gpu_state"}, {"id", 22}}, {{"depth", 15}, {"depth24", 0}, {"h_display", json({0x260, 0xD60})}});
    // Writes plain values back over settings the table changed, since TearDown() does not touch
    // them.
    quiet([] {
        pgxp_set_tolerance(0.5f);
        g_ws_bd_margin = 0;
        g_ws_bd_phase_thresh = 24;
        g_dbg_mode = 0;
        g_dbg_lo = 0;
        g_dbg_clut = 0;
    });
}

// Covers the phase sampler's totals and rankings, using counts written by hand so that the shares
// can be worked out exactly, along with the replies of several statistics commands that have
// little or nothing to report.
TEST_F(MachineCommands, StatisticsAndPhaseProfile)
{
    quiet([&] {
        // Cleared first, because anything sampled earlier would change the totals and shares.
        g_phase = PhaseSampler{};
        // Equal counts are listed in slot order.
        g_phase.static_addr[7] = 0x80010000, g_phase.static_cnt[7] = 5;
        g_phase.static_addr[3] = 0x80020000, g_phase.static_cnt[3] = 5;
        g_phase.static_addr[9] = 0x80030000, g_phase.static_cnt[9] = 9;
        // The sum of the three counts, 5 + 5 + 9. Shares are taken from this total, so it must
        // agree with them.
        g_phase.static_total = 19;
    });
    // A window of 100 seconds is cut to 62. xprobe_watch without targets says in a note that
    // nothing will be recorded, so that an empty dump is not mistaken for a result.
    run_cases({
        {nullptr, {{"cmd", "phase_profile"}, {"id", 1}, {"window", 100}}, {{"window_s", 62}}},
        {nullptr, {{"cmd", "phase_hot"}, {"id", 3}, {"set", "native"}}, {{"set", "native"}, {"top", json::array()}}},
        {nullptr, {{"cmd", "idle_skip"}, {"id", 4}, {"enable", 2}}, {{"skips", 0}}},
        {nullptr, {{"cmd", "xprobe_watch"}, {"id", 5}},
         {{"count", 0},
          {"watching", json::array()},
          {"note", "no targets watched - the xprobe watched dump will be empty regardless of what the game calls; "
                   "pass targets=0x... to watch"}}},
        {nullptr, {{"cmd", "vk_perf"}, {"id", 8}}, {{"vk_perf", json::array()}}},
    });
    // The newest complete second alone (asked again should the second turn over meanwhile, since the
    // sampler thread fills the second it is in).
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The current second is still filling, so the one before it is the newest complete one.
        const uint64_t s = dbg_phase_now_ms() / 1000 - 1;
        // The slot is chosen by the second modulo the ring size and carries the second itself as
        // its first field. Of 100 samples, 50 are interpreted and 30 fall in another class.
        quiet([&] { g_phase.slots[s % kPhaseSlots] = {s, 100, 50, 0, 30, 0, 10}; });
        const json p = debug_request({{"cmd", "phase_profile"}, {"window", 0}});
        // If the second has turned over, the reply may describe a second other than the one
        // filled, so the round is repeated before anything is checked.
        if (dbg_phase_now_ms() / 1000 - 1 != s)
            continue;
        // A window of 0 is raised to one second.
        EXPECT_EQ(p["window_s"], 1);
        EXPECT_EQ(p["samples"], 100);
        EXPECT_EQ(p["interp_share"], 0.5);
        // What the classes leave over: 100 - 50 - 30 = 20. The 10 exception samples are reported
        // apart and are not subtracted.
        EXPECT_EQ(p["other_samples"], 20);
        EXPECT_EQ(p["exc_samples"], 10);
        break;
    }
    // A window alone changes nothing of the lockstep comparison.
    EXPECT_EQ(debug_request({{"cmd", "lockstep"}, {"lo", 100}})["lockstep"]["window"], json({-1, -1}));
    // An unknown set name falls back to static, and a top of 0 is raised to one entry.
    const json hot = debug_request({{"cmd", "phase_hot"}, {"set", "sx"}, {"top", 0}});
    EXPECT_EQ(hot["set"], "static");
    EXPECT_EQ(hot["phase_samples_total"], 19);
    // Slot 9 leads with 9 of 19 samples, and 9 / 19 is rounded to four decimals as 0.4737.
    EXPECT_EQ(hot["top"], json::parse(R"([{"addr":"0x80030000","samples":9,"share":0.4737}])"));
    const json both = debug_request({{"cmd", "phase_hot"}, {"set", "static"}, {"top", 3}});
    // Slots 3 and 7 tie at five samples, and slot 3 comes first although slot 7 was filled before
    // it.
    EXPECT_EQ(both["top"][1]["addr"], "0x80020000");
    EXPECT_EQ(both["top"][2]["addr"], "0x80010000");
    const json latency = debug_request({{"cmd", "latency"}});
    // By default the latency reply has a summary and leaves out the frames.
    EXPECT_TRUE(latency.contains("summary"));
    EXPECT_FALSE(latency.contains("frames"));
    EXPECT_TRUE(debug_request({{"cmd", "event_ring_tail"}, {"n", 0}})["ring"].is_object());
    quiet([] { g_phase = PhaseSampler{}; });
}

// Fills the function, write, dispatch, fingerprint and frame records by hand and checks how the
// dump commands filter and limit them. Most other traces are empty and show what a dump with
// nothing to list looks like.
TEST_F(MachineCommands, TraceDumpsWalkTheirWindows)
{
    quiet([] {
        // 300 calls that cycle through three functions, 0x80010000, 0x80010004 and 0x80010008, so
        // a filter on one address matches a third of them.
        auto* entries = static_cast<DbgFnRecord*>(g_dbg.fn_entry.storage);
        for (uint64_t s = 0; s < 300; ++s)
            entries[s % kDbgFnRingCap] = DbgFnRecord{s, 0, uint32_t(0x80010000 + 4 * (s % 3)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        g_dbg.fn_entry.count = 300;
        auto* boot = static_cast<DbgWriteRecord*>(g_dbg.wtrace_boot.storage);
        // Address A written 1, 2, 1, 2 ... ten times; address B once.
        for (uint32_t i = 0; i < 10; ++i) {
            // Blanked first, so that the fields not set here do not keep values from an earlier
            // write trace.
            boot[i] = DbgWriteRecord{};
            boot[i].seq = i, boot[i].addr = 0x1000, boot[i].new_value = 1 + i % 2;
        }
        boot[10] = DbgWriteRecord{};
        boot[10].seq = 10, boot[10].addr = 0x2000, boot[10].new_value = 0xFF;
        // The number stored and the number seen are kept apart; both have to cover the eleven
        // records.
        g_dbg.wtrace_boot_stored = 11;
        g_dbg.wtrace_boot.count = 11;
        psx_unknown_dispatch_reset();
        // Alternates between two targets, so five records give 0x50000 three times and 0x50004
        // twice.
        for (uint32_t i = 0; i < 5; ++i)
            psx_unknown_dispatch_record(0x80050000, 0x50000 + (i % 2) * 4, 0, 0, 0);
    });
    // The first case narrows to one function and stops after two of its matches. Elsewhere a count
    // of 0 still emits one boot write, a count of 100000 is cut to 65536, an offset of -5 becomes
    // 0, and a sequence range that runs backwards is empty instead of an error. Giving addr_lo
    // alone, even as 0, counts as a filter.
    run_cases({
        {nullptr, {{"cmd", "fn_entry_dump"}, {"id", 1}, {"addr_lo", "80010004"}, {"addr_hi", "80010005"}, {"count", 2}},
         {{"total", 300}, {"seq_lo", 0}, {"emitted", 2}}},
        {nullptr, {{"cmd", "fn_exit_dump"}, {"id", 2}}, {{"total", 0}, {"emitted", 0}}},
        {nullptr, {{"cmd", "call_focus_dump"}, {"id", 3}, {"func", "80012340"}}, {{"total", 0}, {"emitted", 0}}},
        {nullptr, {{"cmd", "card_mgr_trace"}, {"id", 4}, {"before", 0}}, {{"entries", json::array()}}},
        {nullptr, {{"cmd", "wtrace_boot_dump"}, {"id", 5}, {"count", 0}}, {{"stored", 11}, {"emitted", 1}}},
        {nullptr, {{"cmd", "wtrace_dump"}, {"id", 6}}, {{"total", 0}, {"emitted", 0}}},
        {nullptr, {{"cmd", "mdec_trace"}, {"id", 8}, {"seq_lo", 5}, {"seq_hi", 2}}, {{"entries", json::array()}, {"emitted", 0}}},
        {nullptr, {{"cmd", "gpu_frame_dump"}, {"id", 9}, {"frame", 7}}, {{"count", 0}, {"entries", json::array()}}},
        {nullptr, {{"cmd", "gpu_frame_dump"}, {"id", 10}}, error("missing frame")},
        {nullptr, {{"cmd", "card_trace_dump"}, {"id", 11}, {"count", 100000}, {"addr_lo", "0"}}, {{"count", 65536}, {"filtered", 1}}},
        {nullptr, {{"cmd", "gte_intpl_dump"}, {"id", 12}, {"offset", -5}}, {{"offset", 0}, {"entries", json::array()}}},
        {nullptr, {{"cmd", "mmio_dump"}, {"id", 13}, {"addr", "1F801070"}}, {{"total", 0}, {"emitted", 0}}},
        {nullptr, {{"cmd", "bioscall_dump"}, {"id", 14}}, {{"total", 0}, {"counts", json::array()}}},
        {nullptr, {{"cmd", "guest_tty_dump"}, {"id", 15}, {"tail", 0}}, {{"tail", 0}, {"hex", ""}}},
        {nullptr, {{"cmd", "starv_ring"}, {"id", 16}}, {{"total", 0}, {"returned", 0}, {"entries", json::array()}}},
        {nullptr, {{"cmd", "sio_trace_window"}, {"id", 17}}, error("missing seq")},
        {nullptr, {{"cmd", "dma_trace_dump"}, {"id", 18}}, {{"total", 0}, {"emitted", 0}}},
        {nullptr, {{"cmd", "event_ring_dump"}, {"id", 19}, {"path", "/tmp/x.json"}}, error("path must be a plain file name")},
        {nullptr, {{"cmd", "record_frame_dump"}, {"id", 20}, {"offset", 10}}, {{"total", 0}, {"entries", json::array()}}},
        {nullptr, {{"cmd", "set_snapshot"}, {"id", 21}, {"slot", 4}, {"addr", "0"}}, error("invalid slot (0-3)")},
        {nullptr, {{"cmd", "set_snapshot"}, {"id", 22}, {"slot", 0}, {"addr", "0"}}, {{"addr", "0x00000000"}}},
        {[] {
             // Three fingerprints at frames 50, 100 and 150. The range from -1 to 100 includes its
             // upper end and lists two of them, while total and available still count three. The
             // wr field shows the seed unchanged.
             g_dbg_fp_total = 3, g_dbg_fp_head = 3;
             for (uint32_t i = 0; i < 3; ++i)
                 g_dbg_fp_ring[i] = DbgFingerprint{50 * (i + 1), kDbgFingerprintSeed, 0, 0, 0, 0, 0, 0, 0};
         },
         {{"cmd", "frame_fingerprint"}, {"id", 23}, {"frame_lo", -1}, {"frame_hi", 100}},
         {{"total", 3},
          {"available", 3},
          {"entries",
           json::parse(R"([{"frame":50,"wr":"0x14650fb0739d0383","pc":"0x0000000000000000","wc":0,
                            "mmio":"0x0000000000000000","mc":0,"sp":"0x0000000000000000","sc":0,"cyc":0},
                           {"frame":100,"wr":"0x14650fb0739d0383","pc":"0x0000000000000000","wc":0,
                            "mmio":"0x0000000000000000","mc":0,"sp":"0x0000000000000000","sc":0,"cyc":0}])")}}},
    });
    // The tail is cut to 256 entries, so it starts at 300 - 256 = 44.
    const json tail = debug_request({{"cmd", "fn_entry_tail"}, {"count", 1000}});
    ASSERT_EQ(tail["entries"].size(), 256u);
    EXPECT_EQ(tail["entries"][0]["seq"], 44);
    // With room for one address, the second one written sets overflow and is not counted in
    // distinct.
    const json summary = debug_request({{"cmd", "wtrace_boot_summary"}, {"max_addrs", 1}});
    EXPECT_EQ(summary["overflow"], true);
    EXPECT_EQ(summary["distinct"], 1);
    EXPECT_EQ(summary["entries"][0]["writes"], 10);
    // Only eight transitions are listed, while transition_count goes on to count all ten writes.
    EXPECT_EQ(summary["entries"][0]["transitions"].size(), 8u);
    EXPECT_EQ(summary["entries"][0]["transition_count"], 10);
    // Without a limit both addresses are listed. The second one received 0xFF, which sets has_ff.
    EXPECT_EQ(debug_request({{"cmd", "wtrace_boot_summary"}})["entries"][1]["has_ff"], true);
    // Two summaries in a row: the second shows the counts rebuilt from the ring.
    const json first = debug_request({{"cmd", "unknown_dispatch_log"}});
    EXPECT_EQ(first["summary"], json::parse(R"([{"phys":"0x00050000","count":3},{"phys":"0x00050004","count":2}])"));
    EXPECT_EQ(debug_request({{"cmd", "unknown_dispatch_log"}})["summary"], first["summary"]);
    // Nine were asked for and five recorded, so the reply gives the number actually available.
    EXPECT_EQ(debug_request({{"cmd", "unknown_dispatch_log"}, {"tail", 9}})["tail"], 5);
    // A frame's RAM snapshot: a region based at B holds 128 bytes.
    quiet([] {
        // Frame 4 belongs in slot 4, and a count of five makes frames 0 to 4 the ones held; frame
        // 5 is therefore missing in the cases below.
        DbgFrameRecord& rec = g_dbg.frame_history[4];
        rec.frame = 4;
        rec.snapshot_addr[2] = 0x80100000;
        // Byte 120 is 0x78, the offset the cases read from. Eight bytes from there end exactly at
        // the region's 128, while 16 would need 136, so that read is refused as a whole and not
        // shortened.
        rec.snapshot_bytes[2][120] = 0xAB;
        g_dbg.history_count = 5;
    });
    run_cases({
        {nullptr, {{"cmd", "read_frame_ram"}, {"id", 24}, {"frame", 4}, {"addr", "80100078"}, {"len", 16}},
         error("address not in any snapshot region for this frame")},
        {nullptr, {{"cmd", "read_frame_ram"}, {"id", 25}, {"frame", 4}, {"addr", "80100078"}, {"len", 8}},
         {{"hex", "ab00000000000000"}}},
        {nullptr, {{"cmd", "read_frame_ram"}, {"id", 26}, {"frame", 5}, {"addr", "80100078"}}, error("frame not in buffer")},
        {nullptr, {{"cmd", "get_frame"}, {"id", 27}, {"frame", 4}}, {{"frame", 4}, {"last_func", ""}}},
    });
    // Other tests expect an empty frame history, so the count, the borrowed record, the
    // fingerprints and the dispatch log are put back.
    quiet([] {
        psx_unknown_dispatch_reset();
        g_dbg_fp_total = 0, g_dbg_fp_head = 0;
        g_dbg.history_count = 0;
        g_dbg.frame_history[4] = DbgFrameRecord{};
    });
}

}  // namespace
