/*
 * Runs the launcher's frame loop and hands it to the rest of the program as a table of window
 * operations. The run call sets up ImGui, its SDL2 and OpenGL backends, the assets and the debug
 * hooks, then repeats frames until the model holds an exit code or the platform records a quit
 * request. Within a frame, events go through the capture router and then the early-release filter
 * before ImGui sees them; pads are polled next, then the UI is built and rendered. Teardown undoes
 * the setup before the caller closes the window, because the GL resources need its context.
 */
#include "launcher/screens/launcher_imgui.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cmath>
#include <new>

#include "launcher/keel_launcher.h"
#include "launcher/screens/launcher_assets.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/screens/launcher_capture_router.h"
#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/netplay/launcher_np_script.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_text_audit.h"
#include "launcher/launcher_theme.h"
#include "launcher/platform/launcher_debug.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/platform/launcher_platform.h"
#include "runtime/diag/crash_report.h"

namespace {

constexpr int kEventWaitMs = 16;  // an idle launcher still redraws about 60 times a second
constexpr const char* kGlslVersion = "#version 330";

struct LoopSwitches {
    bool nav_always = false;
    int smoke_frames = 0;
    bool force_scale = false;
};

// An unset variable leaves its switch off. LNG_FORCE_SCALE only counts when it parses above 1.0,
// and its number is not kept here: the frame uses the platform's own scale.
LoopSwitches read_switches()
{
    LoopSwitches s;
    const char* nav = SDL_getenv("LNG_NAV_ALWAYS");
    s.nav_always = nav != nullptr && nav[0] == '1';
    const char* smoke = SDL_getenv("LNG_SMOKE_FRAMES");
    s.smoke_frames = smoke != nullptr ? SDL_atoi(smoke) : 0;
    const char* scale = SDL_getenv("LNG_FORCE_SCALE");
    s.force_scale = scale != nullptr && scale[0] != '\0' && SDL_atof(scale) > 1.0;
    return s;
}

void to_imgui(const SDL_Event& e) { ImGui_ImplSDL2_ProcessEvent(&e); }

// The order of the two tests matters: an event the router keeps for itself never reaches the
// release filter, so a captured key press is not recorded there as one ImGui has seen.
void route(LauncherPlatform* p, LauncherModel* m, const SDL_Event& e)
{
    if (launcher_route_event(m, e, &p->quit_requested) && !compat_hold_early_key_up(e))
        to_imgui(e);
}

// The starting value 0 differs from a real scale, which forces the first build. A NaN on either
// side also counts as a change.
bool scale_changed(float applied, float now)
{
    return std::isnan(applied) || std::isnan(now) || applied != now;
}

// The caller owns the returned window and gives it back through close_window. A failed allocation
// or a failed open both end in null, and deleting a null pointer does nothing.
void* open_window(const char* title, int width, int height)
{
    auto* p = new (std::nothrow) LauncherPlatform{};
    if (p != nullptr && launcher_platform_open(p, title, width, height))
        return p;
    delete p;
    return nullptr;
}

int32_t run_window(void* window, LauncherModel* model, const LauncherTheme* theme)
{
    return launcher_backend_run(static_cast<LauncherPlatform*>(window), model, theme);
}

void close_window(void* window)
{
    auto* p = static_cast<LauncherPlatform*>(window);
    launcher_platform_close(p);
    delete p;
}

void set_quit_sdl(int32_t quit) { launcher_platform_set_quit_sdl(quit); }

constexpr LauncherWindowOps kWindowOps = {open_window, run_window, close_window, set_quit_sdl};

void run_frame(LauncherPlatform* p, LauncherModel* m, const LauncherTheme& theme, const LoopSwitches& sw,
               float* applied_scale, bool* first_build)
{
    // Releases held back in the last frame go to ImGui before new events are read, so each lands
    // one frame after its press.
    compat_new_event_frame(to_imgui);
    SDL_Event e;
    // Waits for the first event only, then drains the queue without waiting, so a burst of input
    // is handled in one frame.
    if (SDL_WaitEventTimeout(&e, kEventWaitMs)) {
        route(p, m, e);
        while (SDL_PollEvent(&e))
            route(p, m, e);
    }
    launcher_platform_refresh_metrics(p);
    // Fonts and style are rebuilt only when the scale moves, and before ImGui's frame starts,
    // since the font atlas must not change inside a frame.
    if (scale_changed(*applied_scale, p->scale)) {
        apply_scale(theme);
        *applied_scale = p->scale;
        if (*first_build) {
            launcher_boot_timing_mark("kui:fonts_built");
            *first_build = false;
        }
    }
    // The poll fills g_pads and g_pad_count, which the three calls below depend on, so it has to
    // come first.
    g_pad_count = launcher_input_poll(g_pads, kLauncherPadSlots, m->offers_gyro ? 1 : 0);
    launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
    compat_pads_new_frame();
    launcher_capture_held_dpad(m);

    ImGui_ImplOpenGL3_NewFrame();
    // A pad button pressed for a capture must not also move the focus.
    ImGuiIO& io = ImGui::GetIO();
    if (m->capturing || m->hotkey_capture || m->camera_capture)
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    else
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    // The SDL backend reads the gamepad flag set above and writes the display size, so the flag
    // goes before it and the forced size after it, both ahead of ImGui::NewFrame.
    ImGui_ImplSDL2_NewFrame();
    if (sw.force_scale) {
        io.DisplaySize = ImVec2(float(p->width), float(p->height));
        io.DisplayFramebufferScale = ImVec2(p->scale, p->scale);
    }
    ImGui::NewFrame();
    // NewFrame may hide the focus outline after mouse use, so the override follows it and precedes
    // the drawing of the widgets.
    if (sw.nav_always)
        compat_keep_nav_cursor_visible();
    draw_ui(m, theme, float(p->width));
    ImGui::Render();
    // The viewport is in pixels, while the layout above uses the window's width.
    glViewport(0, 0, p->pixel_width, p->pixel_height);
    glClearColor(theme.bg.r, theme.bg.g, theme.bg.b, theme.bg.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

const char* launcher_backend_name() { return "Dear ImGui"; }

const LauncherWindowOps* launcher_imgui_window_ops() { return &kWindowOps; }

int32_t launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme)
{
    // A null argument returns the quit code without touching the model.
    if (p == nullptr || m == nullptr || theme == nullptr)
        return kExitQuit;
    launcher_boot_timing_mark("kui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    // A null name stops ImGui from loading or saving its settings file.
    io.IniFilename = nullptr;
    // Only the pointer is kept, so the theme must outlive the loop.
    g_th = theme;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init(kGlslVersion);
    launcher_boot_timing_mark("kui:imgui_gl_ready");
    launcher_assets_load(m);
    launcher_boot_timing_mark("kui:textures_loaded");
    launcher_fonts_resolve();
    launcher_debug_init();
    launcher_debug_set_shot_hook(launcher_text_audit_write);
    launcher_debug_set_hooks(LauncherScriptHooks{np_script_command, np_script_condition});
    const LoopSwitches sw = read_switches();
    float applied_scale = 0.0f;  // never a display scale, so the first frame builds fonts and style
    bool first_build = true;

    int frames = 0;
    bool first_swap = true;
    while (m->exit_code == kExitRunning && p->quit_requested == 0) {
        // SIGINT and SIGTERM close the launcher as its window's close button does.
        if (psx_soft_exit_requested()) {
            p->quit_requested = 1;
            break;
        }
        // With a limit of 3, passes 1 to 3 draw and the fourth sets the quit code instead. Zero or
        // a negative number means no limit.
        if (sw.smoke_frames > 0 && ++frames > sw.smoke_frames) {
            m->exit_code = kExitQuit;
            break;
        }
        run_frame(p, m, *theme, sw, &applied_scale, &first_build);
        // Runs before the swap, while the back buffer still holds the frame just drawn.
        launcher_debug_step(p, m);
        launcher_platform_present(p);
        if (first_swap) {
            launcher_boot_timing_mark("kui:first_swap");
            first_swap = false;
        }
    }

    launcher_input_shutdown();
    launcher_assets_free();
    // The backends keep their state in the ImGui context, so they shut down before it is
    // destroyed.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    // An exit code the model has already set wins over a quit request from the same frame.
    if (p->quit_requested != 0 && m->exit_code == kExitRunning)
        m->exit_code = kExitQuit;
    if (m->exit_code == kExitPlay || m->exit_code == kExitPlayAfterRebuild)
        launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
    return m->exit_code;
}
