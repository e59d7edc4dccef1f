// The first player of a netplay match waits for the second: a wait of several seconds for a peer is
// no frozen game, so the freeze watch writes no dump while the barrier waits and reports it.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Twice the freeze watch's two-second window, as the barrier reports it.
constexpr const char* kWaitedLong = "corvane: netplay admit waiting sim=0 stall=ok lead=0 (4";
constexpr auto kLimit = std::chrono::minutes(2);

std::vector<std::string> freeze_dumps(const fs::path& dir)
{
    std::vector<std::string> dumps;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("psx_freeze_dump_", 0) == 0)
            dumps.push_back(entry.path().filename().string());
    return dumps;
}

}  // namespace

TEST(DemoNetplayWait, APlayerWaitingForTheOtherWritesNoFreezeDump)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::TempFolder folder("corvane_np_wait");
    const fs::path dir = folder.path();
    demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
    // Nobody answers at the peer's address: the host waits for its guest until it is stopped.
    demo_product::Run run(dir,
                          {"--headless", "--net-slot", "0", "--net-bind", "127.0.0.1:0", "--net-peer",
                           "127.0.0.1:9", "--net-session-id", "corvane-wait", "--net-delay", "2"},
                          {{"SDL_AUDIODRIVER", "dummy"}, {"PSX_NET_MODE", "rollback"}});
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (run.err().find(kWaitedLong) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(run.err().find(kWaitedLong), std::string::npos) << run.err();
    run.signal(SIGTERM);
    run.wait(std::chrono::minutes(1));
    EXPECT_EQ(freeze_dumps(dir), std::vector<std::string>{}) << run.err();
    EXPECT_NE(corvane_test::TempFolder::read(dir / "psx_freeze_heartbeat.json").find("\"frame_count\""),
              std::string::npos)
        << "the watch was running";
}
