/*
 * Runs the launcher window as one ImGui loop over SDL2 and OpenGL. launcher_backend_run sets up
 * the ImGui context and its two backends, then each pass handles events, polls the pads, draws the
 * page frame and presents it, until the model holds an exit code or the platform reports a quit.
 * The buttons act only by writing that exit code. The functions in kWindowOps manage the platform
 * object: opening allocates it, running borrows it and closing frees it.
 */
#include "launcher/launcher_imgui.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <new>

#include "launcher/keel_launcher.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_media.h"
#include "launcher/launcher_model_patch.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/launcher_theme.h"
#include "launcher/platform/launcher_debug.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/platform/launcher_platform.h"

namespace {

constexpr int kEventWaitMs = 16;  // an idle launcher still redraws about 60 times a second
constexpr const char* kGlslVersion = "#version 330";
constexpr float kFooterHeight = 64.0f;
constexpr float kButtonWidth = 140.0f;
constexpr float kButtonHeight = 40.0f;

LauncherPadInfo g_pads[kLauncherOpenPads];
int g_pad_count = 0;

ImVec4 color(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

const char* view_name(int32_t view)
{
    // The order must follow the view numbers, since the view is the index. A number outside the
    // range gives an empty heading.
    static constexpr const char* kNames[] = {"Dashboard", "Settings", "Controller", "Netplay", "Mods",
                                             "Assist Tools", "Credits"};
    return view >= 0 && view <= kViewCredits ? kNames[view] : "";
}

void apply_style(const LauncherTheme& t)
{
    // The preset fills the colours that are not assigned below, so it has to run before the
    // theme's own.
    ImGui::StyleColorsDark();
    ImGuiStyle& s = ImGui::GetStyle();
    s.WindowPadding = ImVec2(t.window_padding, t.window_padding);
    s.WindowRounding = s.ChildRounding = t.window_rounding;
    s.FramePadding = ImVec2(t.pad, t.gap);
    s.ItemSpacing = ImVec2(t.pad, t.gap);
    s.FrameRounding = s.GrabRounding = t.frame_rounding;
    s.ChildBorderSize = s.FrameBorderSize = 1.0f;
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = color(t.text);
    c[ImGuiCol_TextDisabled] = color(t.text_dim);
    c[ImGuiCol_WindowBg] = color(t.bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = color(t.panel);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = color(t.border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = color(t.control);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
        c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = color(t.control_hover);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = color(t.accent);
    c[ImGuiCol_NavHighlight] = color(t.focus);
}

// The least page frame: the header with the game's title and the page, the footer with PLAY and QUIT.
void draw_ui(LauncherModel* m, const LauncherTheme& t, const LauncherPlatform& p)
{
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(p.width), float(p.height)));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    // Titles pass through "%s", so a percent sign in one is printed and not taken as a format.
    ImGui::TextColored(color(t.accent), "%s", m->title != nullptr ? m->title : "");
    if (m->subtitle != nullptr && m->subtitle[0] != '\0')
        ImGui::TextColored(color(t.text_dim), "%s", m->subtitle);
    ImGui::Separator();
    ImGui::TextUnformatted(view_name(m->view));
    if (m->rom_chosen)
        ImGui::TextColored(color(t.text_dim), "%s", m->rom_display_name);
    if (m->error[0] != '\0')
        ImGui::TextColored(color(t.warn), "%s", m->error);

    // In a window 720 high the footer starts at 656.
    ImGui::SetCursorPosY(float(p.height) - kFooterHeight);
    ImGui::Separator();
    // Kept in one variable so that BeginDisabled and EndDisabled stay paired even if the click on
    // PLAY changes the model in between.
    const bool can_play = launcher_model_can_launch(m) != 0;
    if (!can_play)
        ImGui::BeginDisabled();
    // The patch is prepared only on a click. If that fails, the exit code is left alone and the
    // launcher stays open.
    if (ImGui::Button("PLAY", ImVec2(kButtonWidth, kButtonHeight)) && launcher_model_prepare_rom_patch(m))
        m->exit_code = kExitPlay;
    if (!can_play)
        ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("QUIT", ImVec2(kButtonWidth, kButtonHeight)))
        m->exit_code = kExitQuit;
    ImGui::End();
}

void route_event(LauncherPlatform* p, const SDL_Event& e)
{
    // A close request only sets a flag: ImGui still gets the event and the current frame is
    // finished before the loop ends.
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
        p->quit_requested = 1;
    ImGui_ImplSDL2_ProcessEvent(&e);
}

int smoke_frames()
{
    const char* v = SDL_getenv("LNG_SMOKE_FRAMES");
    return v != nullptr ? SDL_atoi(v) : 0;
}

void* open_window(const char* title, int width, int height)
{
    auto* p = new (std::nothrow) LauncherPlatform{};
    if (p != nullptr && launcher_platform_open(p, title, width, height))
        return p;
    // Reached with null after a failed allocation, which delete accepts, or with a platform that
    // did not open.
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

}  // namespace

const char* launcher_backend_name() { return "Dear ImGui"; }

const LauncherWindowOps* launcher_imgui_window_ops() { return &kWindowOps; }

int32_t launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme)
{
    if (p == nullptr || m == nullptr || theme == nullptr)
        return kExitQuit;
    launcher_boot_timing_mark("kui:backend_run:begin");
    IMGUI_CHECKVERSION();
    // The context comes first, because the IO settings, the style and both backends belong to it.
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    // A null name keeps ImGui from reading or writing its layout file.
    io.IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init(kGlslVersion);
    launcher_boot_timing_mark("kui:imgui_gl_ready");
    apply_style(*theme);
    launcher_debug_init();
    const int smoke_limit = smoke_frames();

    int frames = 0;
    bool first_swap = true;
    while (m->exit_code == kExitRunning && p->quit_requested == 0) {
        // With a limit of 3, three frames are drawn and the fourth pass quits. Zero or less means
        // no limit.
        if (smoke_limit > 0 && ++frames > smoke_limit) {
            m->exit_code = kExitQuit;
            break;
        }
        SDL_Event e;
        // The first event is waited for and the rest are drained at once, so a burst of input
        // costs one frame and not one frame per event.
        if (SDL_WaitEventTimeout(&e, kEventWaitMs)) {
            route_event(p, e);
            while (SDL_PollEvent(&e))
                route_event(p, e);
        }
        launcher_platform_refresh_metrics(p);
        g_pad_count = launcher_input_poll(g_pads, kLauncherOpenPads, m->offers_gyro ? 1 : 0);
        launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);

        // Both backends go before ImGui::NewFrame, which uses the display size and input they
        // supply.
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        draw_ui(m, *theme, *p);
        ImGui::Render();
        // The viewport is in pixels while the layout uses the window's width and height; the two
        // can differ on high-density displays.
        glViewport(0, 0, p->pixel_width, p->pixel_height);
        glClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Runs before the swap, while the finished frame is still in the back buffer.
        launcher_debug_step(p, m);
        launcher_platform_present(p);
        if (first_swap) {
            launcher_boot_timing_mark("kui:first_swap");
            first_swap = false;
        }
    }

    launcher_input_shutdown();
    // The backends shut down before the context they are attached to is destroyed.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    // If PLAY and a quit request fall in the same pass, PLAY stands: quit replaces only a code
    // that still says running.
    if (p->quit_requested != 0 && m->exit_code == kExitRunning)
        m->exit_code = kExitQuit;
    // Works from the pad list of the last poll, which is why g_pads lives outside the loop.
    if (m->exit_code == kExitPlay || m->exit_code == kExitPlayAfterRebuild)
        launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
    return m->exit_code;
}
