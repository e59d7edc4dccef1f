// SIGTERM against the product in a window (run under Xvfb), started through PATH from another
// folder as a player's shell starts it: with a pause menu open, opened by its hotkey sent to the
// window, and in the launcher. Each time the process ends promptly with status 0 from the place
// it was in, and its keyboard binds are beside the program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"

namespace {

namespace fs = std::filesystem;
using corvane_test::TempFolder;

inline constexpr auto kReadyLimit = std::chrono::minutes(2);
inline constexpr auto kExitLimit = std::chrono::seconds(60);
inline constexpr auto kPoll = std::chrono::milliseconds(50);
inline constexpr int kWindowSearchSeconds = 120;

// Waits until the text shows in what `read` returns; false when the time is up.
template <typename Read>
bool wait_for(Read read, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
    while (read().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

// Sends a key to the visible window of the process, once it is mapped; false when that fails.
bool send_key(pid_t pid, const char* key)
{
    const std::string window = "$(timeout " + std::to_string(kWindowSearchSeconds) +
                               " xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -n 1)";
    const std::string command = "w=" + window + " && [ -n \"$w\" ] && " +
                                "xdotool key --window \"$w\" " + key;
    return std::system(command.c_str()) == 0;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* key;       // sent to the window, or null
    const char* ready;     // the line that shows the program is where the signal is to find it
    const char* origin;    // the exit origin of the run report, or null
};

TEST(SignalWindow, SigtermEndsMenusAndTheLauncherWithZero)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const Case cases[] = {
        {"the runtime settings menu", {"--no-launcher"}, "F1", "corvane: runtime settings menu open: emulation paused\n",
         "signal in the runtime settings menu"},
        {"the save-state menu", {"--no-launcher"}, "F7", "corvane: save-state menu open: emulation paused\n",
         "signal in the save-state menu"},
        {"the launcher", {"--launcher"}, nullptr, "kui:first_swap\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("corvane_signal_window");
        const fs::path program_dir = folder.path() / "program";
        const fs::path work = folder.path() / "work";
        fs::create_directories(work);
        demo_product::lay_out(program_dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
        const std::string path = program_dir.string() + ":" + std::getenv("PATH");
        demo_product::Run run(work, c.args,
                              {{"SDL_AUDIODRIVER", "dummy"}, {"PATH", path}, {"PSX_LAUNCHER_BOOT_TIMING", "1"}}, {},
                              "corvane");
        if (c.key != nullptr) {
            ASSERT_TRUE(send_key(run.pid(), c.key));
        }
        const auto log = [&] { return c.key != nullptr ? run.out() : run.err(); };
        ASSERT_TRUE(wait_for(log, c.ready)) << run.out() << run.err();
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(kExitLimit), 0) << run.err();
        if (c.origin != nullptr) {
            const std::string report = TempFolder::read(work / "psx_last_run_report.json");
            EXPECT_NE(report.find(std::string("\"exit_origin\": \"") + c.origin + "\""), std::string::npos) << report;
            // The binds are found from the program's own folder, not from the name it was started by.
            EXPECT_TRUE(fs::is_regular_file(program_dir / "keybinds.ini"));
            EXPECT_FALSE(fs::exists(work / "corvane"));
        }
    }
}

}  // namespace
