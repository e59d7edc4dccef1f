// The launcher screens' parts that need no window: the panel registry and its lookups, the capture
// router fed with synthetic SDL events, the shader preset scan, the pad labels and the memory-card
// usage the save panel shows, and the text check of a drawn frame.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/screens/launcher_capture_router.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/binds/launcher_pad_labels.h"
#include "launcher/screens/launcher_panels.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_assets.h"
#include "launcher/screens/launcher_shader_presets.h"
#include "launcher/screens/launcher_text_audit.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Checks the launcher's screen helpers by calling them directly with made-up input. Table lookups,
// labels, paths and card usage are compared with fixed expectations, while the capture tests first
// put the model into a capture and then push hand-built SDL events through the router. The shader
// scan reads files created in a temporary working folder and refills a global list. The text audit
// runs on draw data from an ImGui context made just for it. Tests that need a model build it from
// the PlayStation game description.
TEST(LauncherPanels, RegistryOrderAndLookups)
{
    const char* const kOrder[] = {"game",   "controller", "identity", "save",    "tpak",   "video",
                                  "audio",  "input",      "system",   "solar",   "hotkeys", "controller_config"};
    const int32_t kViews[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2};
    const LauncherPanel* rows = launcher_panels_all();
    int n = 0;
    // The registry ends with a row whose id is null, and that row stops the loop.
    for (; rows[n].id != nullptr; ++n) {
        // Stops the test before a thirteenth row would read past kOrder and kViews.
        ASSERT_LT(n, 12);
        EXPECT_STREQ(rows[n].id, kOrder[n]);
        EXPECT_EQ(rows[n].view, kViews[n]) << kOrder[n];
        EXPECT_NE(rows[n].draw, nullptr) << kOrder[n];
    }
    EXPECT_EQ(n, 12);
    // The lookup returns the address of the registry's own row, not a copy; hotkeys has index 10
    // in kOrder.
    EXPECT_EQ(launcher_panel_find("hotkeys"), &rows[10]);
    EXPECT_EQ(launcher_panel_find("nope"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);
}

TEST(LauncherPanels, ConsoleRowListsComposeOnlyAvailablePanels)
{
    KeelLauncherCGameInfo g = launcher_test::psx_game_info();
    auto m = launcher_test::make_model(&g);
    ASSERT_NE(m->profile, nullptr);
    const char* const* dash = m->profile->panels_dashboard;
    EXPECT_NE(find_composed(dash, "game", m.get()), nullptr);
    EXPECT_NE(find_composed(dash, "save", m.get()), nullptr) << "the PlayStation row keeps memory cards";
    EXPECT_EQ(find_composed(dash, "identity", m.get()), nullptr) << "not in the PlayStation list";
    const char* const* settings = m->profile->panels_settings;
    EXPECT_NE(find_composed(settings, "system", m.get()), nullptr) << "the host offers a BIOS choice";
    // The system panel is still in the settings list, but it is left out once the host offers no
    // BIOS choice. The flag changes before the second model is made, so that model starts from the
    // new value.
    g.offers_bios = 0;
    auto no_bios = launcher_test::make_model(&g);
    EXPECT_EQ(find_composed(settings, "system", no_bios.get()), nullptr);
    EXPECT_EQ(find_composed(nullptr, "game", m.get()), nullptr);
}

// The capture router with the model's capture state set as the screens set it.
struct CaptureRouter : ::testing::Test {
    // Declared first, so the folder is there before the model is made and outlives it.
    corvane_test::TempWorkingFolder cwd{"corvane_capture_router"};
    KeelLauncherCGameInfo g = launcher_test::psx_game_info();
    // Made from the address of g, so g must stay declared above it.
    std::unique_ptr<LauncherModel> m = launcher_test::make_model(&g);

    static SDL_Event key(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod = KMOD_NONE)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        return e;
    }
    static SDL_Event pad_button(int32_t which, uint8_t button)
    {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.which = which;
        e.cbutton.button = button;
        return e;
    }
};

TEST_F(CaptureRouter, HotkeyCaptureWaitsForTheMainKeyOfACombination)
{
    launcher_model_begin_hk_capture(m.get(), 0);
    ASSERT_TRUE(m->hotkey_capture);
    EXPECT_FALSE(launcher_route_event(m.get(), key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), nullptr)) << "consumed, not for ImGui";
    EXPECT_TRUE(m->hotkey_capture) << "Shift alone changes nothing";
    // The main key's event carries the held Shift in its mod field, and this is the press that
    // ends the capture.
    launcher_route_event(m.get(), key(SDLK_F5, SDL_SCANCODE_F5, KMOD_LSHIFT), nullptr);
    EXPECT_FALSE(m->hotkey_capture);
    EXPECT_STREQ(m->hotkey_text[0], "Shift+F5");

    launcher_model_begin_hk_capture(m.get(), 4);
    launcher_route_event(m.get(), key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), nullptr);
    EXPECT_FALSE(m->hotkey_capture) << "Escape cancels without storing";
    EXPECT_STRNE(m->hotkey_text[4], "Escape");
}

TEST_F(CaptureRouter, ACloseDuringACaptureQuitsAndIsNotConsumed)
{
    launcher_model_begin_hk_capture(m.get(), 0);
    unsigned char quit = 0;
    SDL_Event e{};
    e.type = SDL_QUIT;
    launcher_route_event(m.get(), e, &quit);
    EXPECT_EQ(quit, 1);
    EXPECT_TRUE(m->hotkey_capture) << "a close is not a key";

    quit = 0;
    e = SDL_Event{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    // The first half leaves its capture running, so it must be ended before a close without a
    // capture can be tried.
    launcher_model_cancel_hk_capture(m.get());
    EXPECT_TRUE(launcher_route_event(m.get(), e, &quit)) << "with no capture it reaches ImGui";
    EXPECT_EQ(quit, 1);
}

TEST_F(CaptureRouter, PlayStationDirectionCaptureTakesOnlyItsOwnDpadButton)
{
    // The instance id that ties an event to a player: the router compares the event's which with
    // pad_instance.
    constexpr int32_t kPad = 7;
    m->pad_instance[0] = kPad;
    m->settings.player_source[0] = kSourceGamepad;
    launcher_copy_text(m->settings.pad_device[0], sizeof m->settings.pad_device[0], "030000005e0400008e02000014010000");
    m->current_player = 0;
    launcher_model_begin_pad_capture(m.get(), 0);  // Up
    ASSERT_TRUE(m->capturing && m->capture_pad);
    struct Case {
        int32_t which;
        uint8_t button;
        bool stored;
    };
    // The storing press comes last because it ends the capture; each refused press must leave it
    // running for the next row.
    const Case kCases[] = {
        {kPad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false},  // another direction
        {kPad, SDL_CONTROLLER_BUTTON_A, false},          // a face button for a direction input
        {kPad + 1, SDL_CONTROLLER_BUTTON_DPAD_UP, false}, // another player's pad
        {kPad, SDL_CONTROLLER_BUTTON_DPAD_UP, true},
    };
    for (const Case& c : kCases) {
        launcher_route_event(m.get(), pad_button(c.which, c.button), nullptr);
        EXPECT_EQ(!m->capturing, c.stored) << "pad " << c.which << " button " << int(c.button);
    }
}

TEST(LauncherShaderPresets, ScanListsVisiblePresetsByReadableName)
{
    corvane_test::TempWorkingFolder cwd{"corvane_shader_scan"};
    const fs::path dir = fs::path("assets") / "shaders";
    // Three of the six names must be left out: the one in a folder starting with an underscore,
    // the one starting with a dot and the .txt. The extension in capitals still counts.
    for (const char* f : {"crt/crt-scan-lines.glslp", "My_Preset.GLSLP", "_private/hidden.glsl", "crt/.dot.glsl",
                          "notes.txt", "plain.glsl"}) {
        fs::create_directories((dir / f).parent_path());
        std::ofstream(dir / f) << "x";
    }
    refresh_shader_presets();
    std::vector<std::string> names;
    for (const ShaderPresetEntry& e : g_shader_presets)
        names.push_back(e.name);
    // For crt/crt-scan-lines.glslp the extension goes, the slash and dashes become spaces and each
    // word gets a capital. Comparing whole vectors also fixes the order.
    EXPECT_EQ(names, (std::vector<std::string>{"Crt Crt Scan Lines", "My Preset", "Plain"}));
    EXPECT_EQ(g_shader_presets[0].path, "assets/shaders/crt/crt-scan-lines.glslp");

    fs::remove_all("assets");
    // The scan must replace the old entries, or the three names from before would remain.
    refresh_shader_presets();
    EXPECT_TRUE(g_shader_presets.empty()) << "a missing folder lists nothing";
}

TEST(LauncherPadLabels, ButtonsAxesAndChords)
{
    struct Case {
        int32_t code;
        const char* label;
    };
    // Zero and below mean no binding, and 1 + n is button n. A half axis is 100 + 2 * axis, plus 1
    // for the positive side, so 103 is the positive side of axis 1. From 1000 on, the rest is a
    // bit set of buttons: 0b11 is A and B, and an empty set reads as unbound.
    const Case kCases[] = {
        {0, "(unbound)"},
        {-3, "(unbound)"},
        {1 + SDL_CONTROLLER_BUTTON_A, "a"},
        {1 + SDL_CONTROLLER_BUTTON_BACK, "select"},
        {1 + SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "l1"},
        {103, "lefty+"},
        {100, "leftx-"},
        {1000 + 0b11, "a + b"},
        {1000, "(unbound)"},
    };
    for (const Case& c : kCases) {
        char out[kPadLabelBytes];
        settings_pad_label(c.code, out);
        EXPECT_STREQ(out, c.label) << c.code;
    }
}

TEST(LauncherSavePanel, AnUninspectedCardIsUnknownNotAMadeUpPattern)
{
    KeelLauncherCGameInfo g = launcher_test::psx_game_info();
    auto m = launcher_test::make_model(&g);
    for (int slot = 0; slot < kLauncherCards; ++slot) {
        // Both flags are cleared because either one alone makes the usage known, as the lines
        // after the loop show.
        m->card_inspected[slot] = m->card_created[slot] = false;
        const MemcardUsage u = memcard_slot_usage(m.get(), slot);
        EXPECT_FALSE(u.known) << slot;
        EXPECT_EQ(u.mask, 0) << "no blocks drawn as used";
    }
    m->card_created[1] = true;
    EXPECT_TRUE(memcard_slot_usage(m.get(), 1).known) << "a card just made is empty";
    m->card_inspected[0] = true;
    // 0x5 has bits 0 and 2 set, and the mask must come back unchanged.
    m->card_blocks_used[0] = 0x5;
    const MemcardUsage read = memcard_slot_usage(m.get(), 0);
    EXPECT_TRUE(read.known);
    EXPECT_EQ(read.mask, 0x5);
}

TEST(LauncherScreensText, PlatformWordsAndAssetPaths)
{
    EXPECT_TRUE(setup_plat_contains_ci("Sony PlayStation", "PLAYSTATION"));
    EXPECT_TRUE(setup_plat_contains_ci("my ps1 box", "PS1"));
    EXPECT_FALSE(setup_plat_contains_ci("", "PSX"));
    EXPECT_FALSE(setup_plat_contains_ci("GAME BOY", "GBA"));
    // A path with a drive letter counts as absolute, so only its backslashes change.
    EXPECT_EQ(asset("C:\\games\\art.tga"), "C:/games/art.tga");
    EXPECT_EQ(asset("/abs/x.tga"), "/abs/x.tga");
    const std::string rel = asset("assets/img/pad.tga");
    // The size check demands something in front of the slash, so a relative path must come back
    // with a base folder.
    EXPECT_TRUE(rel.size() > std::strlen("/assets/img/pad.tga") && rel.ends_with("/assets/img/pad.tga")) << rel;
    EXPECT_EQ(rel.find("//"), std::string::npos);
}

TEST(TextAudit, CountsFallbackGlyphsAndLabelsCutAtTheirSide)
{
    // The button's width in glyphs of its label "WWWWWW": with half a glyph it ends through one.
    const struct {
        const char* text;
        float button_glyphs;
        bool fallback, cut;
    } cases[] = {
        {"Plain text", 8, false, false},
        {"Dash \xE2\x80\x94 lacking", 8, true, false},  // the built-in font has no dash
        {"Plain text", 2.5f, false, true},
    };
    for (const auto& c : cases) {
        // A new context per case keeps windows and fonts of one case out of the next.
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // no settings file is read or written
        io.DisplaySize = ImVec2(800, 600);
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which must exist before NewFrame as no
        // renderer backend is here to build it.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // Nothing is sent to a GPU, so a dummy nonzero handle is enough.
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t(1)));
        for (int frame = 0; frame < 2; ++frame) {  // a new window shows from its second frame
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("audit");
            ImGui::TextUnformatted(c.text);
            // The label starts one padding in from the left and is clipped at the box's right
            // edge, so only the left padding is added. With 2.5 glyphs that edge falls in the
            // middle of the third W; with 8 all six fit.
            const float width = ImGui::GetStyle().FramePadding.x + c.button_glyphs * ImGui::CalcTextSize("W").x;
            ImGui::Button("WWWWWW", ImVec2(width, 0));
            ImGui::End();
            ImGui::Render();
        }
        // The draw data belongs to the context, so the audit must run before DestroyContext.
        const LauncherTextAudit a = launcher_text_audit(ImGui::GetDrawData());
        // Plain text alone has nine letters, so this fails if the audit finds no text at all.
        EXPECT_GT(a.glyphs, 8) << c.text;
        EXPECT_EQ(a.fallback_glyphs > 0, c.fallback) << c.text << " " << c.button_glyphs;
        EXPECT_EQ(a.cut_glyphs > 0, c.cut) << c.text << " " << c.button_glyphs;
        ImGui::DestroyContext();
    }
}

}  // namespace
