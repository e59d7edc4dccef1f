/*
 * Brings up one hidden SDL window with a core-profile OpenGL context and keeps it across test
 * suites, so the same drawing operations can run on the OpenGL renderer and on the software
 * rasteriser and their VRAM be compared. The first suite's set-up builds it and sets s_ready;
 * later suites then return early. The global test environment shuts it down once, after the last
 * test, which is why the suite's own tear-down is empty.
 */
#include "tests/gpu/opengl/gl_window_fixture.h"

#include <SDL.h>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/software/sw_renderer.h"

namespace gl_test {
namespace {

SDL_Window* s_window = nullptr;
bool s_ready = false;
constexpr int kWindowW = 640;
constexpr int kWindowH = 480;
constexpr int kNeutral = 128;

// The renderer (and its presenter thread) is torn down before the process ends.
class GlEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (!s_ready)
            return;
        gl_renderer_shutdown();
        SDL_DestroyWindow(s_window);
        s_window = nullptr;
        s_ready = false;
        SDL_Quit();
    }
};

// Registered during static initialisation, before the tests start. GoogleTest takes ownership and
// deletes the object.
const ::testing::Environment* const s_environment = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

}  // namespace

void default_state(const RenderBackend& b)
{
    b.set_draw_area(0, 0, kVramW - 1, kVramH - 1);
    b.set_mask_bits(0, 0);
    b.set_semi_transparency(0, 0);
    b.set_texture_window(0);
    b.set_color_modulation(kNeutral, kNeutral, kNeutral, 0);
    b.set_texture_filter(0);
}

void GlWindowTest::SetUpTestSuite()
{
    if (s_ready)
        return;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL reads these attributes when it creates the window, so they must be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    s_window = SDL_CreateWindow("corvane gl test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWindowW,
                                kWindowH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(s_window, nullptr) << SDL_GetError();
    // The GPU core with the renderer selected, as the program starts it.
    gr_provide_backend(GR_OPENGL, gl_backend_get);
    gr_set_backend(GR_OPENGL);
    // gr_set_backend falls back to software when a renderer is unavailable, so the selection is
    // read back.
    ASSERT_EQ(gr_backend(), GR_OPENGL);
    gr_set_scale(1);
    gpu_init();
    gl_renderer_set_cpu_auth_dual(0);
    ASSERT_EQ(gl_renderer_init_context(s_window), 1);
    s_ready = true;
}

void GlWindowTest::TearDownTestSuite() {}

void GlWindowTest::SetUp()
{
    // A failed assertion in the suite set-up leaves s_ready false; each test then stops here.
    ASSERT_TRUE(s_ready);
    gl_renderer_set_cpu_auth_dual(0);
}

const RenderBackend& GlWindowTest::gl() { return *gl_backend_get(); }
uint16_t* GlWindowTest::gl_vram() { return gpu_get_vram(); }

std::vector<uint16_t> GlWindowTest::vram_copy() { return std::vector<uint16_t>(gl_vram(), gl_vram() + kVramPixels); }
SDL_Window* GlWindowTest::window() { return s_window; }

void GlWindowTest::reset_both(const std::vector<uint16_t>& background)
{
    gl().init(gl_vram());
    default_state(gl());
    // Only a pointer is passed, so background must hold at least 1024 x 512 = 524288 words.
    gl().vram_transfer_in(0, 0, kVramW, kVramH, background.data());
}

std::vector<uint16_t> GlWindowTest::software_reference(const std::vector<uint16_t>& background,
                                                       void (*ops)(const RenderBackend&))
{
    std::vector<uint16_t> ref(background);
    // The rasteriser draws straight into ref, so background stays unchanged.
    sw_renderer_init(ref.data());
    default_state(SW_BACKEND);
    ops(SW_BACKEND);
    return ref;
}

std::vector<uint16_t> GlWindowTest::renderer_result(const std::vector<uint16_t>& background,
                                                    void (*ops)(const RenderBackend&))
{
    reset_both(background);
    ops(gl());
    // Must come before vram_copy, which reads only the CPU copy.
    gl_renderer_sync_cpu();
    return vram_copy();
}

}  // namespace gl_test
