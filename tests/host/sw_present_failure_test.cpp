// The software presenter's start-up failures, with SDL's renderer and texture calls replaced at link
// time: each failure prints the presenter's own line, and a renderer that only a second attempt made
// gets no vsync.
#include <gtest/gtest.h>

#include <string>

#include "host/host_settings.h"
#include "host/sw_present.h"

namespace {

struct FakeSdl {
    int renderer_failures = 0;  // attempts that fail before one succeeds
    bool texture_fails = false;
    int vsync_calls = 0;
} s_sdl;

SDL_Renderer* const kRenderer = reinterpret_cast<SDL_Renderer*>(0x1000);
SDL_Texture* const kTexture = reinterpret_cast<SDL_Texture*>(0x2000);

}  // namespace

extern "C" {
SDL_Renderer* __wrap__ZN8platform19sdl_create_rendererEP10SDL_Window(SDL_Window*)
{
    if (s_sdl.renderer_failures > 0) {
        --s_sdl.renderer_failures;
        return nullptr;
    }
    return kRenderer;
}
bool __wrap__ZN8platform20sdl_set_render_vsyncEP12SDL_Rendererb(SDL_Renderer*, bool)
{
    ++s_sdl.vsync_calls;
    return true;
}
SDL_Texture* __wrap__ZN8platform28sdl_create_streaming_textureEP12SDL_Rendererii(SDL_Renderer*, int, int)
{
    return s_sdl.texture_fails ? nullptr : kTexture;
}
void __wrap__ZN8platform28sdl_set_logical_presentationEP12SDL_Rendererii(SDL_Renderer*, int, int) {}
void __wrap__ZN8platform22sdl_set_texture_linearEP11SDL_Textureb(SDL_Texture*, bool) {}
const char* __wrap__ZN8platform9sdl_errorEv() { return "no renderer here"; }
}

namespace {

// Runs the presenter's set-up on a stand-in window; returns its status and what it printed.
int set_up(const FakeSdl& sdl, std::string* err)
{
    s_sdl = sdl;
    sdl_renderer = nullptr;
    sdl_texture = nullptr;
    host_settings_edit().window = reinterpret_cast<SDL_Window*>(0x3000);
    testing::internal::CaptureStderr();
    const int status = ensure_sw_sdl_present();
    *err = testing::internal::GetCapturedStderr();
    host_settings_edit().window = nullptr;
    return status;
}

TEST(SwPresentFailures, EachFailurePrintsThePresentersLine)
{
    std::string err;
    FakeSdl none;
    none.renderer_failures = 2;
    EXPECT_EQ(set_up(none, &err), -1);
    EXPECT_EQ(err, "SDL_CreateRenderer failed: no renderer here\n");

    FakeSdl texture;
    texture.texture_fails = true;
    EXPECT_EQ(set_up(texture, &err), -1);
    EXPECT_EQ(err, "SDL_CreateTexture failed: no renderer here\n");
}

TEST(SwPresentFailures, OnlyAFirstAttemptsRendererGetsVsync)
{
    HostSettings& hs = host_settings_edit();
    hs.video_vsync = 1;
    hs.host_refresh_hz = 60.0;  // a panel whose vsync can pace the guest's frames
    std::string err;
    EXPECT_EQ(set_up(FakeSdl{}, &err), 0) << err;
    const int first_attempt_vsync = s_sdl.vsync_calls;
    FakeSdl second;
    second.renderer_failures = 1;
    EXPECT_EQ(set_up(second, &err), 0) << err;
    EXPECT_EQ(s_sdl.vsync_calls, 0);
    EXPECT_EQ(first_attempt_vsync, 1);
}

}  // namespace
