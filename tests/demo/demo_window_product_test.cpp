// The product in a window (under Xvfb) on the demo. The freeze watch: the demo plays a few thousand
// frames, the player opens and closes the runtime settings menu (F1) and the savestate menu (F7),
// each held open long enough to be judged, and no freeze dump is written: the demo's own wait for
// each frame is no spin and a paused menu is no stall. The performance lines under OpenGL report
// what the renderer and the SPU did. The developer's Start traces follow the Start key offline. A
// state saved and loaded through the savestate menu is traced by the post-load probe.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x11_keys.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

inline constexpr uint64_t kFramesPlayed = 2400;
inline constexpr uint64_t kFramesBeforeMenus = 300;
inline constexpr uint64_t kFramesBetweenMenus = 300;
// Beats of the watch (one each 100 ms) that a menu stays open: past the window of 20 in which a
// stall would be judged.
inline constexpr size_t kHeldBeats = 30;
// Beats that show a menu has opened.
inline constexpr size_t kMenuBeats = 5;
inline constexpr auto kLimit = std::chrono::minutes(6);
inline constexpr auto kPoll = std::chrono::milliseconds(50);

// The watch's heartbeat file, once it parses.
json heartbeat(const fs::path& dir)
{
    const json hb = json::parse(corvane_test::TempFolder::read(dir / "psx_freeze_heartbeat.json"), nullptr, false);
    return hb.is_discarded() ? json() : hb;
}

uint64_t frame_count(const json& hb) { return hb.is_object() ? hb.value("frame_count", uint64_t(0)) : 0; }

// The newest n beats all saw the same frame: the guest stood still for them.
bool held_for(const json& hb, size_t n)
{
    if (!hb.is_object() || !hb.contains("ring") || hb["ring"].size() < n)
        return false;
    const json& ring = hb["ring"];
    const uint64_t last = ring.back()["frame"];
    for (size_t i = ring.size() - n; i < ring.size(); ++i)
        if (ring[i]["frame"] != last)
            return false;
    return true;
}

std::vector<std::string> freeze_dumps(const fs::path& dir)
{
    std::vector<std::string> dumps;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("psx_freeze_dump_", 0) == 0)
            dumps.push_back(entry.path().filename().string());
    return dumps;
}

class DemoInAWindow : public ::testing::Test {
protected:
    // Polls until ready() or the run's time is up.
    bool wait_until(const std::function<bool()>& ready)
    {
        while (std::chrono::steady_clock::now() < deadline_) {
            if (ready())
                return true;
            std::this_thread::sleep_for(kPoll);
        }
        return false;
    }

    // Lays the product out in dir and starts it in a window, software-rendered, with the switches
    // of env; returns once it has played up to the menus and its window is known.
    void start_in_window(corvane_test::X11Keys& keys, const fs::path& dir, std::map<std::string, std::string> env)
    {
        ASSERT_TRUE(keys.connected()) << "no X display";
        demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
        env["SDL_AUDIODRIVER"] = "dummy";
        run_ = std::make_unique<demo_product::Run>(dir, std::vector<std::string>{"--no-launcher", "--renderer", "software"},
                                                   env);
        ASSERT_TRUE(wait_until([&] { return frame_count(heartbeat(dir)) >= kFramesBeforeMenus; })) << run_->err();
        ASSERT_TRUE(wait_until([&] { return (window_ = keys.window_of(run_->pid())) != 0; })) << "no window";
    }

    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kLimit;
    std::unique_ptr<demo_product::Run> run_;
    Window window_ = 0;
};

TEST_F(DemoInAWindow, PlayAndMenusWriteNoFreezeDump)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::X11Keys keys;
    ASSERT_TRUE(keys.connected()) << "no X display";
    corvane_test::TempFolder folder("corvane_freeze_watch");
    const fs::path dir = folder.path();
    demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
    demo_product::Run run(dir, {"--no-launcher", "--renderer", "software"}, {{"SDL_AUDIODRIVER", "dummy"}});
    const auto failure = [&] { return run.out() + run.err(); };

    ASSERT_TRUE(wait_until([&] { return frame_count(heartbeat(dir)) >= kFramesBeforeMenus; })) << failure();
    Window window = 0;
    ASSERT_TRUE(wait_until([&] { return (window = keys.window_of(run.pid())) != 0; })) << "no window";

    for (const KeySym key : {XK_F1, XK_F7}) {
        SCOPED_TRACE(key == XK_F1 ? "F1" : "F7");
        // The key is held until the menu has opened, as a player's press lasts longer than a frame;
        // pressed again, it closes the menu.
        keys.press(window, key);
        ASSERT_TRUE(wait_until([&] { return held_for(heartbeat(dir), kHeldBeats); })) << failure();
        keys.release(window, key);
        const uint64_t paused_at = frame_count(heartbeat(dir));
        keys.press(window, key);
        keys.release(window, key);
        ASSERT_TRUE(wait_until([&] { return frame_count(heartbeat(dir)) >= paused_at + kFramesBetweenMenus; }))
            << failure();
    }
    ASSERT_TRUE(wait_until([&] { return frame_count(heartbeat(dir)) >= kFramesPlayed; })) << failure();

    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(std::chrono::minutes(1)), 0) << failure();
    EXPECT_EQ(freeze_dumps(dir), std::vector<std::string>{}) << failure();
}

// The first number after `label` in line (a negative value when there is none).
double figure(const std::string& line, const std::string& label)
{
    const size_t at = line.find(label);
    return at == std::string::npos ? -1.0 : std::stod(line.substr(at + label.size()));
}

TEST_F(DemoInAWindow, PerfLinesUnderOpenGlReportUploadsAndTheSpuRate)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::TempFolder folder("corvane_perf_lines");
    const fs::path dir = folder.path();
    demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
    demo_product::Run run(dir, {"--no-launcher", "--renderer", "opengl"},
                          {{"SDL_AUDIODRIVER", "dummy"}, {"PSX_RUNTIME_PERF_DIAG", "1"}, {"PSX_RUNTIME_PERF_DIAG_MS", "250"}});
    const std::string kCadence = "corvane: runtime cadence: ";
    // Lines until the demo has drawn for a while: its textures go up from the CPU's copy of VRAM.
    std::vector<std::string> lines;
    ASSERT_TRUE(wait_until([&] {
        lines.clear();
        const std::string out = run.out();
        for (size_t at = out.find(kCadence); at != std::string::npos; at = out.find(kCadence, at + 1))
            if (const size_t end = out.find('\n', at); end != std::string::npos)
                lines.push_back(out.substr(at, end - at));
        return frame_count(heartbeat(dir)) >= kFramesBeforeMenus && lines.size() >= 4;
    })) << run.out() << run.err();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(std::chrono::minutes(1)), 0) << run.err();

    double most_calls = 0, most_pixels = 0, spu_at_end = 0;
    for (const std::string& line : lines) {
        most_calls = std::max(most_calls, figure(line, "GL upload="));
        most_pixels = std::max(most_pixels, figure(line, " rect/s "));
        spu_at_end = figure(line, "spu=");
        EXPECT_GE(figure(line, "guest="), 0.0) << line;
    }
    EXPECT_GT(most_calls, 0.0) << lines.back();
    EXPECT_GT(most_pixels, 0.0) << lines.back();
    // The SPU makes its 44,100 frames a second of guest time; the guest may run slower than real time.
    EXPECT_GT(spu_at_end, 0.0) << lines.back();
    EXPECT_LT(spu_at_end, 2 * 44100.0) << lines.back();
}

TEST_F(DemoInAWindow, StartTracesFollowTheStartKeyOffline)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::X11Keys keys;
    corvane_test::TempFolder folder("corvane_start_traces");
    ASSERT_NO_FATAL_FAILURE(
        start_in_window(keys, folder.path(), {{"PSX_START_CONSUMER", "1"}, {"PSX_START_BISECT", "1"}}));
    demo_product::Run& run = *run_;
    const Window window = window_;
    // Start is the keyboard's Return in the default binds: pressed until the game sees it, then let go.
    const auto seen = [&](const char* what) { return run.err().find(what) != std::string::npos; };
    keys.press(window, XK_Return);
    ASSERT_TRUE(wait_until([&] { return seen(" slot=0 start=1 edge=↓ ") && seen(" slot=0 start=1 edge=- "); }))
        << run.err();
    keys.release(window, XK_Return);
    ASSERT_TRUE(wait_until([&] { return seen(" slot=0 start=0 edge=↑ "); })) << run.err();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(std::chrono::minutes(1)), 0) << run.err();

    const std::string err = run.err();
    for (const char* line :
         {"corvane: start-consumer ON (PSX_START_CONSUMER=1", "corvane: start-bisect ON (PSX_START_BISECT=1",
          " mode=offline sim=", " mode=offline path=offline ",
          // The press as it was written (the port still held the released word), then held.
          " sdl=na cap=1 deb=na sio=0 latch=0 tip_hold=0 resim=0\n", " sdl=na cap=1 deb=na sio=1 ",
          // The release.
          " sdl=na cap=0 deb=na sio=1 "})
        EXPECT_NE(err.find(line), std::string::npos) << line;
    // One line per frame and port; the press and the release each mark one edge of port 0.
    const auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(" slot=0 start=1 edge=↓ "), 1u) << err;
    EXPECT_EQ(count(" slot=0 start=0 edge=↑ "), 1u) << err;
    EXPECT_GT(count(" slot=0 start=1 edge=- "), 0u) << err;
}

// The slot file a save wrote somewhere below dir, once it is there.
bool slot_written(const fs::path& dir)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename().string().find("_slot00.") != std::string::npos)
            return true;
    return false;
}

TEST_F(DemoInAWindow, ALoadFromTheSavestateMenuIsTracedByThePostLoadProbe)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::X11Keys keys;
    corvane_test::TempFolder folder("corvane_post_load_probe");
    const fs::path dir = folder.path();
    ASSERT_NO_FATAL_FAILURE(start_in_window(keys, dir, {{"PSX_POST_LOAD_PROBE", "1"}}));
    demo_product::Run& run = *run_;
    const Window window = window_;
    const auto seen = [&](const char* what) { return run.err().find(what) != std::string::npos; };
    // F7 opens the menu on slot 1 (held until the game stands still behind it), S saves there and
    // closes it; F7 and L load it back.
    const auto in_menu = [&](KeySym key) {
        keys.press(window, XK_F7);
        ASSERT_TRUE(wait_until([&] { return held_for(heartbeat(dir), kMenuBeats); })) << run.err();
        keys.release(window, XK_F7);
        keys.press(window, key);
        keys.release(window, key);
    };
    in_menu(XK_s);
    ASSERT_TRUE(wait_until([&] { return slot_written(dir); })) << run.err();
    const uint64_t saved_at = frame_count(heartbeat(dir));
    ASSERT_TRUE(wait_until([&] { return frame_count(heartbeat(dir)) >= saved_at + kFramesBetweenMenus; }))
        << run.err();
    in_menu(XK_l);
    ASSERT_TRUE(wait_until([&] { return seen("post_load_probe DONE: "); })) << run.err();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(std::chrono::minutes(1)), 0) << run.err();

    const std::string err = run.err();
    EXPECT_NE(err.find("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n"),
              std::string::npos);
    // The drawing goes on after the load: GP0 commands arrive through the traced vblanks.
    const std::vector<std::string_view> done = corvane_test::lines_reading_as(
        err, "post_load_probe DONE: n=300 swap_tot={d} skip_tot={d} dirty_tot={d} gp0_tot={d}");
    ASSERT_FALSE(done.empty()) << err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
    uint64_t gp0 = 0;
    ASSERT_TRUE(corvane_test::number_after(done.front(), " gp0_tot=", &gp0)) << done.front();
    EXPECT_GT(gp0, 0u);
    // Each line's global-pointer words and device advances since the vblank before: the devices
    // moved in steps, the longest no longer than their sum, in at least one service.
    const char* const kProbeLine = "post_load_probe #{d}: {*} tcb=0x{X8} gp9f8={-d} gpA48={-d} {*} cyc={d} "
                                   "{*} adv(n={d} sum={d} max={d} svc={d}) idle_skip{*}";
    size_t lines = 0;
    std::set<uint64_t> sums;
    uint64_t all_cycles = 0, all_advanced = 0;
    for (std::string_view line : corvane_test::lines_reading_as(err, kProbeLine)) {
        // The device advances follow " adv(", the cycles the guest ran come before it.
        const std::string_view advances = line.substr(line.rfind(" adv("));
        uint64_t cycles = 0, steps = 0, sum = 0, longest = 0, services = 0;
        ASSERT_TRUE(corvane_test::number_after(line.substr(0, line.size() - advances.size()), " cyc=", &cycles) &&
                    corvane_test::number_after(advances, "(n=", &steps) &&
                    corvane_test::number_after(advances, " sum=", &sum) &&
                    corvane_test::number_after(advances, " max=", &longest) &&
                    corvane_test::number_after(advances, " svc=", &services))
            << line;
        ++lines;
        sums.insert(sum);
        all_cycles += cycles;
        all_advanced += sum;
        EXPECT_GT(cycles, 0u) << line;
        EXPECT_GT(steps, 0u) << line;
        EXPECT_GT(services, 0u) << line;
        EXPECT_GE(sum, longest) << line;
        EXPECT_GE(longest * steps, sum) << line;
    }
    // The first 32 vblanks each have their line, then every 15th and the last.
    EXPECT_GE(lines, 32u + (300u - 32u) / 15u);
    EXPECT_GE(sums.size(), 2u);
    // The devices are brought up to the guest's time at every vblank: what they were advanced by is
    // what the guest ran, give or take a service cut short at the vblank.
    EXPECT_LE(all_advanced, all_cycles + all_cycles / 20);
    EXPECT_GE(all_advanced + all_cycles / 20, all_cycles);
}

}  // namespace
