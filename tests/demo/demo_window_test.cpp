// The demo in a window (run under Xvfb): the host's software presenter shows every frame of the demo
// booted from its disc, and the window's picture at frame 200 is the reviewed one
// (demo_window_200.png beside this file).
#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/host_settings.h"
#include "host/present.h"
#include "host/sw_present.h"
#include "runtime/disc/sha256.h"
#include "tests/demo/demo_machine.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace demo_test {
namespace {

inline constexpr int kWindowW = 640;
inline constexpr int kWindowH = 480;
inline constexpr uint32_t kBytesPerPixel = 4;
// SHA-256 of the window's ARGB8888 pixels, row by row, after the presenter showed frame 200.
inline constexpr const char* kReviewedWindowDigest = "bbb48ae81874be3716d6636475472c48839bf4673f43e1a110e441064324efb5";

int s_presented = 0;

void present_frame(uint32_t /*callback*/) { s_presented += present_displayed_frame(); }

std::string hex_sha256(const std::vector<uint8_t>& bytes)
{
    uint8_t digest[kPsxSha256DigestSize];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    std::string hex;
    for (uint8_t b : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

// The window's pixels as a PNG for review.
std::string write_window_for_review(const std::vector<uint8_t>& argb)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(argb.size() / kBytesPerPixel * 3);
    for (size_t i = 0; i < argb.size(); i += kBytesPerPixel)
        rgb.insert(rgb.end(), {argb[i + 2], argb[i + 1], argb[i]});
    const std::string path = CORVANE_DEMO_REVIEW_WINDOW;
    EXPECT_NE(stbi_write_png(path.c_str(), kWindowW, kWindowH, 3, rgb.data(), kWindowW * 3), 0) << path;
    return path;
}

class DemoWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(demo_.load(&error)) << error;
        // The software renderer keeps the presented picture readable.
        SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        HostSettings& hs = host_settings_edit();
        hs.window = SDL_CreateWindow("corvane demo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWindowW,
                                     kWindowH, 0);
        ASSERT_NE(hs.window, nullptr) << SDL_GetError();
        hs.video_aspect_num = 4;
        hs.video_aspect_den = 3;
    }
    void TearDown() override
    {
        sw_present_shutdown();
        HostSettings& hs = host_settings_edit();
        if (hs.window != nullptr)
            SDL_DestroyWindow(hs.window);
        hs.window = nullptr;
        SDL_Quit();
    }

    corvane_test::TempWorkingFolder folder_{"corvane_demo_window"};
    DemoMachine demo_;
};

TEST_F(DemoWindow, ThePresenterShowsTheReviewedFrame200)
{
    s_presented = 0;
    const e2e_test::RunResult run = demo_.run(CORVANE_DEMO_CUE, kReviewedFrame, folder_.path(), present_frame);
    ASSERT_EQ(run.callbacks, kReviewedFrame);
    EXPECT_EQ(run.vram_digest, kReviewedVramDigest);
    EXPECT_GT(s_presented, 0);
    ASSERT_NE(sdl_renderer, nullptr);
    std::vector<uint8_t> pixels(size_t(kWindowW) * kWindowH * kBytesPerPixel);
    ASSERT_EQ(SDL_RenderReadPixels(sdl_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                   kWindowW * int(kBytesPerPixel)),
              0)
        << SDL_GetError();
    EXPECT_EQ(hex_sha256(pixels), kReviewedWindowDigest) << "the window is in " << write_window_for_review(pixels);
}

}  // namespace
}  // namespace demo_test
