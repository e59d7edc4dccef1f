// The product in a window (under Xvfb) on the demo. The freeze watch: the demo plays a few thousand
// frames, the player opens and closes the runtime settings menu (F1) and the savestate menu (F7),
// each held open long enough to be judged, and no freeze dump is written: the demo's own wait for
// each frame is no spin and a paused menu is no stall. The performance lines under OpenGL report
// what the renderer and the SPU did.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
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

    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kLimit;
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

}  // namespace
