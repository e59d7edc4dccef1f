// The session's steps in their order, the first-session exit handlers, the refusals that end the
// run, and the teardown's order, through recording tables of the runtime's entry points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cdrom_push.h"
#include "app/launch_sequence.h"
#include "app/shell_settings.h"
#include "app/shutdown.h"
#include "host/frontend_hooks.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/present.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch.h"
#include "runtime/diag/debug_server.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/spu/spu_cd_audio_internal.h"
#include "tests/cdrom/cdrom_drive.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The log lives at file level because the lambdas in the tables capture nothing.
std::vector<std::string> s_calls;
int s_has_disc = 1;
bool s_bios_ok = true;

void note(const std::string& what) { s_calls.push_back(what); }

// Builds a table whose entries log their name and the arguments that matter. The backend, scale
// and disc speed entries also call into the runtime, so the state and output that depend on them
// are real; the others only log.
LaunchOps recording_ops()
{
    LaunchOps ops{};
    ops.validate_bios = [](const std::filesystem::path&) { note("validate_bios"); return s_bios_ok; };
    ops.memory_init = [](const char* bios) { note(std::string("memory_init ") + bios); };
    // Logs the number that was asked for but always selects the software backend, so a plan that
    // asks for another renderer needs no graphics device here.
    ops.gr_set_backend = [](int b) { note("gr_set_backend " + std::to_string(b)); gr_set_backend(GR_SOFTWARE); };
    ops.gpu_init = [] { note("gpu_init"); };
    ops.gr_set_scale = [](int s) { note("gr_set_scale " + std::to_string(s)); gr_set_scale(s); };
    ops.dma_init = [] { note("dma_init"); };
    ops.mdec_init = [] { note("mdec_init"); };
    ops.timers_init = [] { note("timers_init"); };
    ops.interrupts_init = [] { note("interrupts_init"); };
    ops.sio_init = [] { note("sio_init"); };
    ops.spu_init = [] { note("spu_init"); };
    // A null path means an empty drive and is logged as "(none)"; adding a null pointer to a
    // std::string would be undefined.
    ops.cdrom_init = [](const char* disc) { note(std::string("cdrom_init ") + (disc ? disc : "(none)")); };
    ops.cdrom_has_disc = [] { note("cdrom_has_disc"); return s_has_disc; };
    ops.arm_text_image_guard = [](const std::string& exe, uint32_t, const std::string& disc) {
        note("arm_text_image_guard " + exe + " " + disc);
    };
    ops.cdrom_set_speed = [](const CdromStartSettings& s) {
        note("cdrom_set_speed " + s.disc_speed);
        push_cdrom_speed(s);
    };
    // The two enabled flags are logged as digits side by side: slot 1 on and slot 2 off gives
    // "10".
    ops.memcard_init_slots = [](const char* folder, const MemcardSlotConfig slots[2]) {
        note(std::string("memcard_init_slots ") + folder + " " + std::to_string(slots[0].enabled) +
             std::to_string(slots[1].enabled));
    };
    ops.install_exit_handlers = [] { note("install_exit_handlers"); };
    return ops;
}

// A plan with a game, a disc and cards. The disc path need not exist, because the recording table
// never opens it and s_has_disc answers for the drive.
LaunchPlan game_plan()
{
    LaunchPlan p;
    p.bios_path = "bios/openbios.bin";
    p.disc_path = "/nowhere/game.cue";
    p.game_in_use = true;
    p.exe_path = "GAME.EXE";
    p.load_address = 0x80010000;
    p.entry_pc = 0x80010000;
    p.cdrom.disc_speed = "2x";
    // One warm route at LBA 1234 with two entries and 8 sectors per frame, the same numbers the
    // first test looks for in the printed line.
    p.cdrom.warm_cd_routes = {{1234, {1240, 1300}, 8}};
    p.memcard_dir = "/cards";
    p.card_enabled[1] = false;
    return p;
}

struct Session {
    int status;
    std::string out, err;
};

// Runs one session with the recording table. The log is cleared first, so s_calls afterwards holds
// the calls of this session alone.
Session begin(const LaunchPlan& plan)
{
    s_calls.clear();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = launch_begin_session(plan, recording_ops());
    Session s{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return s;
}

class LaunchSequence : public testing::Test {
protected:
    void SetUp() override
    {
        shell_settings_reset();
        host_settings_edit().headless = 1;
        // With the counter at 0 the next session counts as the first one. Left over from another
        // test it would be a rematch, which prints other lines and installs no exit handlers.
        s_emu_session = 0;
        s_has_disc = 1;
        s_bios_ok = true;
    }
};

// Compares the whole call list, so an added, dropped or moved step fails, then begins a second
// session in the same process to check what a rematch repeats and what it resets.
TEST_F(LaunchSequence, StepsRunInOrderAndExitHandlersOnlyOnce)
{
    g_video_renderer = GR_SOFTWARE;
    Session first = begin(game_plan());
    ASSERT_EQ(first.status, 0) << first.err;
    const std::vector<std::string> expected = {
        "validate_bios",
        "memory_init bios/openbios.bin",
        "gr_set_backend 0",
        "gpu_init",
        "gr_set_scale 1",
        "dma_init",
        "mdec_init",
        "timers_init",
        "interrupts_init",
        "sio_init",
        "spu_init",
        "cdrom_init /nowhere/game.cue",
        "cdrom_has_disc",
        "arm_text_image_guard GAME.EXE /nowhere/game.cue",
        "cdrom_set_speed 2x",
        "memcard_init_slots /cards 10",
        "install_exit_handlers",
    };
    // The disc is asked about after cdrom_init, and the text guard is armed only after that
    // answer; the exit handlers come last.
    EXPECT_EQ(s_calls, expected);
    EXPECT_NE(first.out.find("corvane runtime: loading BIOS from bios/openbios.bin\n"), std::string::npos);
    // The warm routes are registered after the disc speed and the instant budget.
    const size_t speed = first.out.find("corvane: disc speed divisor=2 ");
    const size_t warm = first.out.find("corvane: warm CD route armed at LBA 1234 (2 entries, 8 sectors/frame)\n");
    ASSERT_NE(speed, std::string::npos) << first.out;
    ASSERT_NE(warm, std::string::npos) << first.out;
    EXPECT_LT(speed, warm);
    EXPECT_NE(first.out.find("corvane: renderer backend requested: software\n"), std::string::npos);

    // A rematch starts its counters again: what the first session left raised is cleared.
    debug_frame_count_set(900);
    // These stand for what a running session leaves behind; without them the zeros checked below
    // could be mere starting values.
    g_debug_current_func_addr = 0x80012345;
    g_psx_dispatch_depth = 3;
    s_disabled_frame_presented = true;
    Session again = begin(game_plan());
    // Counted up from the 0 set in SetUp, once for each begin().
    EXPECT_EQ(s_emu_session, 2);
    EXPECT_EQ(debug_frame_count(), 0u);
    EXPECT_EQ(psx_dispatch_current_func(), 0u);
    EXPECT_EQ(psx_dispatch_depth(), 0);
    EXPECT_FALSE(s_disabled_frame_presented);
    EXPECT_NE(again.out.find("loading BIOS from bios/openbios.bin (rematch)"), std::string::npos);
    EXPECT_NE(again.out.find("corvane: rematch BIOS activated id="), std::string::npos);
    EXPECT_EQ(first.out.find("rematch BIOS"), std::string::npos);
    // begin() cleared the log, so this counts the second session only.
    EXPECT_EQ(std::count(s_calls.begin(), s_calls.end(), "install_exit_handlers"), 0);
}

// A plan that sets neither a game nor a disc still succeeds. The drive is initialised with a null
// path, cdrom_has_disc is not asked, so an empty drive is no mount failure, and no text guard is
// armed.
TEST_F(LaunchSequence, NoGameNoDiscBootsTheBiosWithAnEmptyDrive)
{
    LaunchPlan plan;
    plan.bios_path = "bios/openbios.bin";
    Session s = begin(plan);
    EXPECT_EQ(s.status, 0);
    EXPECT_NE(std::find(s_calls.begin(), s_calls.end(), "cdrom_init (none)"), s_calls.end());
    EXPECT_EQ(std::find(s_calls.begin(), s_calls.end(), "cdrom_has_disc"), s_calls.end());
    for (const std::string& call : s_calls)
        EXPECT_EQ(call.rfind("arm_text_image_guard", 0), std::string::npos);
}

// Uses the real memcard_init_slots on two bad files. Card 1 has 1000 bytes and fails on its size;
// card 2 has the right size but holds only zeros and fails on its contents. The session starts all
// the same, with status 0.
TEST_F(LaunchSequence, CardsThatCannotBeUsedShowOnScreenOneAfterTheOther)
{
    corvane_test::TempFolder cards;
    cards.write("card1.mcd", std::string(1000, 'x'));
    cards.write("card2.mcd", std::string(kMemcardBytes, '\0'));
    LaunchPlan plan;
    plan.bios_path = "bios/openbios.bin";
    plan.memcard_dir = cards.path();
    LaunchOps ops = recording_ops();
    ops.memcard_init_slots = memcard_init_slots;
    uint32_t now = 1000;
    // The clock callback captures nothing, so it reaches the local time through this static
    // pointer.
    static uint32_t* s_now = nullptr;
    s_now = &now;
    host_osd_set_clock([] { return *s_now; });
    host_osd_reset();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(launch_begin_session(plan, ops), 0);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("card1.mcd\" is 1000 bytes"), std::string::npos) << err;
    EXPECT_STREQ(host_osd_last_message(), "Memory card 1 left out: wrong size");
    // The second notice waits behind the first and shows once the clock has moved on from 1000 to
    // 7000; it does not overwrite it.
    now += 6000;
    EXPECT_STREQ(host_osd_last_message(), "Memory card 2 left out: not a card");
    host_osd_reset();
    // The clock reads a variable on this stack frame, so it has to be taken out before the test
    // returns.
    host_osd_set_clock(nullptr);
    memcard_set_notice_sink(nullptr);
}

// Each refusal returns status 1 and stops the sequence where it happens, so nothing after the
// failed step is initialised.
TEST_F(LaunchSequence, RefusalsEndTheSession)
{
    s_bios_ok = false;
    Session refused = begin(game_plan());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "corvane: BIOS activate failed for bios/openbios.bin\n");
    EXPECT_EQ(s_calls, std::vector<std::string>{"validate_bios"});

    s_bios_ok = true;
    s_has_disc = 0;
    Session unmounted = begin(game_plan());
    EXPECT_EQ(unmounted.status, 1);
    // A search that may match only at position 0, which makes this a test of how the message
    // begins.
    EXPECT_EQ(unmounted.err.rfind("Disc Could Not Be Mounted: The disc image was found and verified", 0), 0u)
        << unmounted.err;
    EXPECT_NE(unmounted.err.find("Selected:\n/nowhere/game.cue"), std::string::npos);
    EXPECT_NE(unmounted.err.find("selecting the .bin directly also works.\n"), std::string::npos);
    // The drive's answer is the last call, so the guard, the card slots and the exit handlers were
    // not reached.
    EXPECT_EQ(s_calls.back(), "cdrom_has_disc");
}

// The session rewrites the shared settings themselves: the renderer goes from Vulkan to software
// and the scale from 3 to 1, while the messages still name the earlier values.
TEST_F(LaunchSequence, NetplayClampsTheScaleAndRefusesVulkan)
{
    LaunchPlan plan = game_plan();
    plan.netplay = true;
    g_video_renderer = GR_VULKAN;
    host_settings_edit().video_scale = 3;
    Session s = begin(plan);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(g_video_renderer, GR_SOFTWARE);
    EXPECT_EQ(host_settings().video_scale, 1);
    EXPECT_NE(s.out.find("netplay — Vulkan present not yet CPU-auth; using software window (was vulkan)\n"
                         "corvane: renderer backend requested: software (netplay sim)\n"),
              std::string::npos);
    EXPECT_NE(s.out.find("netplay sim supersampling clamped to 1x (settings 3x kept for offline)"), std::string::npos);
}

// The aspect is compared as a ratio: 8:6 equals 4:3 and prints nothing. At 16:9 the row with
// native_wide 0 announces the squash, and the one with native_wide 1, an anchor and the HUD flag
// announces the native-wide picture.
TEST_F(LaunchSequence, WidescreenAspectIsAnnouncedAndWaitsForTheGame)
{
    const struct {
        int num, den, native_wide;
        uint32_t anchor;
        uint8_t hud;
        const char* line;  // null: no line, the engaged flag is left alone
    } cases[] = {
        {4, 3, 1, 0x80100000, 1, nullptr},
        {16, 9, 0, 0, 0, "corvane: widescreen 16:9 (GTE X-squash + stretched present; engages at game entry)\n"},
        {16, 9, 1, 0x80100000, 1,
         "corvane: widescreen 16:9 (native-wide, present 1:1 + sprite tags + HUD squash; engages at game entry)\n"},
        {8, 6, 0, 0, 1, nullptr},
    };
    for (const auto& c : cases) {
        shell_settings_reset();
        host_settings_edit().headless = 1;
        host_settings_edit().video_aspect_num = c.num;
        host_settings_edit().video_aspect_den = c.den;
        ws_set_game_config(c.anchor, c.hud);
        ws_set_game_native_wide(c.native_wide);
        // Raised before the session so both outcomes can be told apart: a widescreen session
        // lowers it until game entry, a 4:3 session leaves it up.
        ws_set_engaged(true);
        Session s = begin(game_plan());
        EXPECT_EQ(s.status, 0);
        if (c.line == nullptr) {
            EXPECT_EQ(s.out.find("widescreen"), std::string::npos) << c.num << ":" << c.den;
            EXPECT_TRUE(ws_engaged());
        } else {
            EXPECT_NE(s.out.find(c.line), std::string::npos) << s.out;
            EXPECT_FALSE(ws_engaged());
        }
    }
    // SetUp does not set these, so they are put back by hand for the tests that follow.
    ws_set_game_config(0, 0);
    ws_set_game_native_wide(0);
    ws_set_engaged(false);
}

// The drive mounts what the disc path rules make of the effective disc, which stays the data file
// the shell carries: the cue sheet that owns a data file, so its CD audio plays into the SPU; and
// for a cue sheet that cannot be mounted, the image beside it.
TEST_F(LaunchSequence, TheDriveMountsWhatTheDiscPathRulesChoose)
{
    constexpr uint64_t kPlayedSectors = 8;
    corvane_test::TempFolder dir;
    const fs::path cue = cdrom_test::write_raw_disc(dir);
    // The data file has the cue sheet's name with another ending, so one written disc serves both
    // rows.
    const fs::path bin = fs::path(cue).replace_extension(".bin");
    dir.write("broken.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // The broken sheet names gone.bin, which is never written; this copy of the data file under
    // the sheet's own name is what the fall-back should find.
    fs::copy_file(bin, dir.path() / "broken.img");
    const struct {
        const char* name;
        fs::path disc;
        fs::path mounted;
        int tracks;
        const char* told;  // on standard output, or standard error for a fall-back
    } cases[] = {
        {"a data file its cue sheet names", bin, cue, 2,
         "corvane: Mounting \"disc.cue\" instead of \"disc.bin\" so the disc's 2 tracks (including CD audio) are "
         "available.\n"},
        {"a cue sheet whose file is missing", dir.path() / "broken.cue", dir.path() / "broken.img", 1,
         "corvane: The cue sheet \"broken.cue\" does not resolve to a usable BINARY payload; falling back to "
         "\"broken.img\". CD audio tracks described by the cue will not be available.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchOps ops = recording_ops();
        // Logs like the recording entry but also mounts the disc, since this test reads the track
        // count and plays from the drive. Both rows give a disc, so no null path arrives here.
        ops.cdrom_init = [](const char* disc) {
            note(std::string("cdrom_init ") + disc);
            cdrom_init(disc);
        };
        ops.cdrom_has_disc = cdrom_has_disc;
        LaunchPlan plan = game_plan();
        plan.disc_path = c.disc;
        s_calls.clear();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = launch_begin_session(plan, ops);
        // One row is told on standard output and the other on standard error, so both are joined
        // before the search.
        const std::string told = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        ASSERT_EQ(status, 0) << told;
        // The two paths differ on purpose: the drive gets the file that was chosen for mounting,
        // while the text guard still gets the disc named in the plan.
        EXPECT_NE(std::find(s_calls.begin(), s_calls.end(), "cdrom_init " + c.mounted.string()), s_calls.end());
        EXPECT_NE(std::find(s_calls.begin(), s_calls.end(), "arm_text_image_guard GAME.EXE " + c.disc.string()),
                  s_calls.end());
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
        EXPECT_EQ(iso_track_count(g_cd_iso), c.tracks);

        // Play of track 2: CD-DA frames reach the SPU's CD input only where the disc has that track.
        const uint64_t pushed = g_spu_cd.push_frames;
        cdrom_test::send(0x03, {0x02});
        cdrom_test::run(kPlayedSectors * kCdSectorPeriod1x);
        // The frame counter is compared with its value before the play command, because it carries
        // over between rows. It must grow for the two-track sheet and stand still for the
        // one-track image.
        EXPECT_EQ(g_spu_cd.push_frames > pushed, c.tracks == 2) << g_spu_cd.push_frames - pushed;
    }
    // The drive was last given an image inside dir, so it is pointed elsewhere before the folder
    // goes out of scope.
    cdrom_init("/nonexistent/none.cue");
}

std::vector<std::string> s_shutdown;

TEST(Shutdown, RuntimeTeardownOrder)
{
    s_shutdown.clear();
    ShutdownOps ops{};
    ops.netplay_shutdown = [] { s_shutdown.push_back("netplay"); };
    ops.memcard_flush_all = [] { s_shutdown.push_back("memcards"); };
    ops.overlay_shutdown = [] { s_shutdown.push_back("overlay cache"); };
    ops.audio_shutdown = [] { s_shutdown.push_back("audio"); };
    ops.release_players = [] { s_shutdown.push_back("players"); };
    ops.debug_server_shutdown = [] { s_shutdown.push_back("debug server"); };
    shutdown_runtime_with(ops);
    EXPECT_EQ(s_shutdown, (std::vector<std::string>{"netplay", "memcards", "overlay cache", "audio", "players",
                                                    "debug server"}));
}

}  // namespace
