// The frame-drawing run of the end-to-end fixture with the OpenGL renderer in a window (under
// Xvfb): the GPU copy, read back through the backend, holds the same VRAM as the run drawn by the
// software rasteriser.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/core/psx_scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/widescreen/ws_attach.h"
#include "tests/e2e/e2e_machine.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace e2e_test {
namespace {

inline constexpr uint32_t kVblanks = 8;
inline constexpr int kWindowW = 640, kWindowH = 480;

// SetUp brings up the window and a ready GL renderer, because run_machine only selects a backend
// and never creates one. The test body then runs the same fixture twice, and TearDown undoes the
// process-wide state (backend, SDL, environment) that later tests would inherit.
class EndToEndGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(load_fixture(CORVANE_GUEST_ELF_e2e_game, CORVANE_GUEST_EXE_e2e_game, &fixture_, &error)) << error;
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // SDL applies these attributes to windows and contexts created afterwards, so they must
        // precede SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window_ = SDL_CreateWindow("corvane e2e gl", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWindowW,
                                   kWindowH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        // The backend is registered before it is selected, and the context comes last, once the
        // window exists.
        gr_provide_backend(GR_OPENGL, gl_backend_get);
        gr_set_backend(GR_OPENGL);
        ws_attach();
        gpu_init();
        ASSERT_EQ(gl_renderer_init_context(window_), 1);
    }

    // GoogleTest also calls this when SetUp skipped or failed, so window_ may still be null. The
    // renderer shuts down while its window still exists.
    void TearDown() override
    {
        gl_renderer_shutdown();
        gr_set_backend(GR_SOFTWARE);
        if (window_ != nullptr)
            SDL_DestroyWindow(window_);
        SDL_Quit();
        ::unsetenv("PSX_HLE_SCHEDULER");
        psx_hle_scheduler_reload_switch();
    }

    corvane_test::TempWorkingFolder folder_{"corvane_e2e_gl"};
    Fixture fixture_;
    SDL_Window* window_ = nullptr;
};

TEST_F(EndToEndGlTest, TheRunDrawnThroughOpenGlHasTheSoftwareRasterisersVram)
{
    RunOptions options;
    options.vblanks = kVblanks;
    options.renderer = GR_OPENGL;
    // The primitive counter carries over between runs, so only its growth shows that this run drew
    // through OpenGL.
    const uint64_t prims_before = gl_renderer_perf_prim_split(nullptr);
    const RunResult gl = run_machine(fixture_, options);
    EXPECT_GT(gl_renderer_perf_prim_split(nullptr), prims_before) << "the run drew through the renderer";
    // Nothing but the renderer changes, so equal callbacks and RAM show that it did not affect the
    // guest's course.
    options.renderer = GR_SOFTWARE;
    const RunResult sw = run_machine(fixture_, options);
    EXPECT_EQ(gl.end_kind, kSchedReturnToLauncher);
    EXPECT_EQ(gl.callbacks, sw.callbacks);
    EXPECT_EQ(gl.ram_digest, sw.ram_digest);
    EXPECT_EQ(gl.vram_digest, sw.vram_digest);
}

}  // namespace
}  // namespace e2e_test
