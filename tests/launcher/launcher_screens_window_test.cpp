// The netplay, mods, controller, assist tools and credits screens in a real window under Xvfb: each case prepares the model and the
// stand-in records, and a short script runs frames over the page and its dialogs and photographs the
// end: every glyph in the fonts, none cut at its box. Dear ImGui checks every window, popup and table
// it is handed; a misuse aborts the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "launcher/launcher_file_browser.h"
#include "launcher/screens/launcher_imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/platform/launcher_platform.h"
#include "tests/launcher/fake_mods.h"
#include "tests/launcher/fake_netplay.h"
#include "tests/support/fake_file_dialog.h"
#include "tests/support/temp_folder.h"

namespace {

using launcher_test::FakeMods;
using launcher_test::FakeNetplay;
using launcher_test::feature;
using launcher_test::member;

// Runs whole launcher pages from prepared state and judges them by the text audit written beside a
// screenshot. For each run a fresh stage supplies the netplay and mod records, a model is built
// from the stage's game info, and the script goes into LNG_SCRIPT before the launcher starts. The
// launcher then plays the script, takes the shot and quits, and the test reads the audit's glyph
// counts. The model holds pointers into the stage, so the stage is declared first and outlives it.
struct Stage {
    FakeNetplay net;
    FakeMods mods;
};

// Fills the range and the choice count whatever the type is, so one helper serves all four options
// of fill_mods. The id doubles as the label. Values run from 0 to 10 in steps of 3, so the value 7
// used below is in range but not on a step counted from 0.
KeelLauncherCModOption option(const char* id, unsigned type, const char* value, const char* group)
{
    KeelLauncherCModOption o{};
    launcher_copy_text(o.id, sizeof o.id, id);
    launcher_copy_text(o.label, sizeof o.label, id);
    launcher_copy_text(o.value, sizeof o.value, value);
    launcher_copy_text(o.group, sizeof o.group, group);
    launcher_copy_text(o.description, sizeof o.description, "What it does.");
    o.type = type;
    o.min = 0;
    o.max = 10;
    o.step = 3;
    o.choice_count = 2;
    return o;
}

void fill_mods(FakeMods& mods)
{
    KeelLauncherCModFeature cam = feature("pkg.cam", "cam", "Free camera", "Camera", true);
    cam.camera = 1;
    // Must match the number of entries in mods.options below.
    cam.option_count = 4;
    cam.has_diagnostic = 1;
    launcher_copy_text(cam.diagnostic, sizeof cam.diagnostic, "Needs the camera pack");
    launcher_copy_text(cam.author, sizeof cam.author, "Ann and Bea");
    launcher_copy_text(cam.author_links[0].name, sizeof cam.author_links[0].name, "Bea");
    launcher_copy_text(cam.author_links[0].url, sizeof cam.author_links[0].url, "https://example.org/bea");
    cam.author_link_count = 1;
    mods.features = {cam, feature("pkg.a", "fast", "Fast loads", "")};
    mods.options = {option("on", 0, "true", ""), option("mode", 1, "b", "Look"), option("speed", 2, "7", "Look"),
                    option("name", 3, "hello", "")};
    // A lambda without captures, because the callback is a plain function pointer. Choice 0 has a
    // label and choice 1 an empty one, and the mode option's value b is the choice without a
    // label.
    mods.p.feature_choice_get = [](void*, const char*, const char*, const char*, int i, KeelLauncherCModChoice* out) {
        launcher_copy_text(out->value, sizeof out->value, i == 0 ? "a" : "b");
        launcher_copy_text(out->label, sizeof out->label, i == 0 ? "Alpha" : "");
        return 1;
    };
    // Shares the id pkg.cam with the camera feature; the other feature's pkg.a has no package
    // here.
    KeelLauncherCModPackage pkg{};
    launcher_copy_text(pkg.id, sizeof pkg.id, "pkg.cam");
    launcher_copy_text(pkg.name, sizeof pkg.name, "Camera pack");
    launcher_copy_text(pkg.version, sizeof pkg.version, "1.2");
    launcher_copy_text(pkg.source_url, sizeof pkg.source_url, "https://example.org/cam");
    pkg.option_count = 4;
    pkg.removable = 1;
    mods.packages = {pkg};
}

// One page to run: setup changes the model and the stage before the launcher opens, and the script
// has no shot of its own because the loop appends it.
struct Case {
    const char* what;
    int32_t view;
    std::function<void(LauncherModel&, Stage&)> setup;
    const char* script;
};

struct LauncherScreensWindow : ::testing::Test {
    corvane_test::NoFileDialog no_dialog;  // the pages' picks show the built-in browser
    corvane_test::TempWorkingFolder cwd{"corvane_launcher_screens"};
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    // The environment belongs to the whole process, so a script left set could drive a later
    // test's launcher.
    void TearDown() override { unsetenv("LNG_SCRIPT"); }
};

TEST_F(LauncherScreensWindow, ScriptsOverTheNetplayModsAssistAndCreditsPagesRunToTheirEnd)
{
    // Puts the model into an open room of two seats, seen from the host's or the guest's side. The
    // third argument of member is true for just one seat: Host when host is true, Guest otherwise.
    const auto in_room = [](LauncherModel& m, Stage& s, bool host) {
        s.net.host = host;
        s.net.cb.in_lobby = [](void*) -> int32_t { return 1; };
        s.net.members = {member(0, "Host", host, 0), member(1, "Guest", !host, 45, false)};
        m.np_room_open = true;
        launcher_copy_text(m.np_endpoint, sizeof m.np_endpoint, "192.168.1.5:7777");
    };
    const Case cases[] = {
        {"lobby list and the first name dialog", kViewNetplay,
         [](LauncherModel&, Stage& s) {
             // The two entries differ on purpose: a has just an id, while b has no id, is locked
             // and has a latency of -1.
             KeelLauncherCNetplayLobby a{}, b{};
             launcher_copy_text(a.id, sizeof a.id, "lan:192.168.1.9:7777");
             b.kind = 1;
             b.locked = 1;
             b.latency_ms = -1;
             s.net.lobbies = {a, b};
         },
         "wait:3;key:Tab;wait:2"},
        {"host dialog with two addresses", kViewNetplay,
         [](LauncherModel& m, Stage& s) {
             // The first case stores no name and is about the name dialog; here a name is stored,
             // so the host dialog is the one on show.
             launcher_copy_text(m.settings.netplay_name, sizeof m.settings.netplay_name, "Ann");
             KeelLauncherCNetplayLocalAddress a{}, b{};
             launcher_copy_text(a.address, sizeof a.address, "192.168.1.5");
             // One address has a label and the other none, so the dialog draws both forms.
             launcher_copy_text(b.address, sizeof b.address, "10.0.0.5");
             launcher_copy_text(b.label, sizeof b.label, "wlan0");
             s.net.addresses = {a, b};
             m.np_host_modal_open = true;
         },
         "wait:3;key:Tab;wait:2"},
        {"join dialogs in a narrow window", kViewNetplay,
         [](LauncherModel& m, Stage&) {
             launcher_copy_text(m.settings.netplay_name, sizeof m.settings.netplay_name, "Ann");
             // Both dialogs are flagged open in the same frame, so the page has to cope with two
             // requests at once.
             m.np_join_direct_open = true;
             m.np_network_popup_open = true;
         },
         "size:640x600;wait:3;wait:2"},
        {"host room with its settings", kViewNetplay,
         [&](LauncherModel& m, Stage& s) {
             launcher_copy_text(m.settings.netplay_name, sizeof m.settings.netplay_name, "Ann");
             in_room(m, s, true);
             m.np_settings_open = true;
         },
         "wait:3;key:Tab;wait:2"},
        {"host room with the lobby's mods", kViewDashboard,
         [&](LauncherModel& m, Stage& s) {
             fill_mods(s.mods);
             // Points into the stage, which the loop keeps alive until the model is gone.
             m.mods = &s.mods.p;
             in_room(m, s, true);
             m.np_mods_open = true;
         },
         "wait:3;wait:2"},
        {"guest room with the host's plan", kViewNetplay,
         [&](LauncherModel& m, Stage& s) {
             launcher_copy_text(m.settings.netplay_name, sizeof m.settings.netplay_name, "Bea");
             fill_mods(s.mods);
             m.mods = &s.mods.p;
             in_room(m, s, false);
             m.np_mods_open = true;
         },
         "wait:3;wait:2"},
        {"mod features with search", kViewMods,
         [](LauncherModel& m, Stage& s) {
             fill_mods(s.mods);
             m.mods = &s.mods.p;
             launcher_copy_text(m.mod_search, sizeof m.mod_search, "CAM");
         },
         "wait:3;key:Tab;key:Tab;wait:2"},
        {"installed packages with options", kViewMods,
         [](LauncherModel& m, Stage& s) {
             fill_mods(s.mods);
             s.mods.p.feature_count = nullptr;  // no features: the packages screen edits the options
             // Returns a for both choices and fills in no label, while the mode option holds b, so
             // the current value matches neither choice.
             s.mods.p.choice_get = [](void*, const char*, const char*, int, KeelLauncherCModChoice* out) {
                 launcher_copy_text(out->value, sizeof out->value, "a");
                 return 1;
             };
             m.mods = &s.mods.p;
         },
         "wait:3;key:Tab;wait:2"},
        {"assist tools listening for a key", kViewAssist,
         [](LauncherModel& m, Stage&) {
             // Static because the model keeps just the pointer and reads the labels after setup
             // has returned.
             static const char* const kLabels[] = {"Rewind", "Save states"};
             m.offers_assist_tools = m.offers_host_shortcuts = true;
             m.host_shortcut_labels = kLabels;
             m.host_shortcut_count = 2;
             m.fast_forward_min = 2;
             m.fast_forward_max = 8;
             // 1003 is 1000 plus bits 0 and 1, the pad chord labelled a + b.
             m.settings.shortcut_pads[1] = 1003;
             m.capturing = m.assist_capture = true;
         },
         "wait:3;wait:2"},
        {"controller page with a camera mod, a camera key listening", kViewController,
         [](LauncherModel& m, Stage& s) {
             fill_mods(s.mods);
             m.mods = &s.mods.p;
             m.camera_capture = true;
             m.camera_index = 2;
         },
         "wait:3;key:Tab;wait:2"},
        {"dashboard card of a netplay seat", kViewDashboard,
         [&](LauncherModel& m, Stage& s) {
             // The stored name is the same as the guest seat's name in the room.
             launcher_copy_text(m.settings.netplay_name, sizeof m.settings.netplay_name, "Guest");
             in_room(m, s, false);
         },
         "wait:3;wait:2"},
        {"owner-file folder browser over the mods page", kViewMods,
         [](LauncherModel& m, Stage& s) {
             fill_mods(s.mods);
             m.mods = &s.mods.p;
             request_other_picker(&m, "Owner files", nullptr, 0, nullptr, kPickFolder, nullptr, nullptr);
         },
         "wait:3;key:Tab;wait:2"},
        {"new memory card browser over the dashboard", kViewDashboard,
         [](LauncherModel& m, Stage&) {
             // Static, so the patterns are still there when the browser draws after setup has
             // returned.
             static const char* const kCards[] = {"*.mcd", "*.mcr", "*.mc"};
             request_other_picker(&m, "Create new memory card", kCards, 3, "PS1 memory card (.mcd)",
                                  kPickPathToWrite, nullptr, nullptr);
         },
         "wait:3;key:Tab;wait:2"},
        {"credits", kViewCredits,
         [](LauncherModel& m, Stage&) { m.credits_text = "Made by the Corvane team.\nThanks for playing."; },
         "wait:3;wait:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The picker is global, so a browser left open by the case before would show up here. It
        // must be reset before setup, because two cases open a browser there.
        g_rom_picker = BuiltinPicker{};
        Stage stage;
        KeelLauncherCGameInfo info = stage.net.game_info();
        auto m = launcher_test::make_model(&info);
        LauncherTheme theme{};
        launcher_theme_fill(&theme, "psx");
        c.setup(*m, stage);
        // Set after setup, so the case's view is the one the launcher starts on.
        m->view = c.view;
        // The page ends photographed: every glyph the fonts have, and none cut at the side of its box.
        const std::string shot = (cwd.path() / ("screen" + std::to_string(&c - cases) + ".png")).string();
        // The first case, for example, becomes wait:3;key:Tab;wait:2;shot: followed by the path
        // ending in screen0.png. The launcher quits after the last command, which is why kExitQuit
        // is expected.
        setenv("LNG_SCRIPT", (std::string(c.script) + ";shot:" + shot).c_str(), 1);
        LauncherPlatform p{};
        ASSERT_EQ(launcher_platform_open(&p, "Screens", 1100, 720), 1);
        EXPECT_EQ(launcher_backend_run(&p, m.get(), &theme), kExitQuit) << "the script ran to its end";
        launcher_platform_close(&p);
        // The shot command writes its audit next to the picture, under the same name with .txt
        // added.
        const std::string audit = corvane_test::TempFolder::read(shot + ".txt");
        // Searching backwards from position 0 can match just at the start, so this tests that the
        // audit begins with two zero counts.
        EXPECT_EQ(audit.rfind("fallback_glyphs 0\ncut_glyphs 0\nglyphs ", 0), 0u) << audit;
        // The search starts at the last count, because fallback_glyphs 0 and cut_glyphs 0 also
        // contain the text looked for.
        EXPECT_EQ(audit.find("glyphs 0\n", audit.find("\nglyphs ")), std::string::npos) << "text was drawn";
    }
}

// A bind or hotkey edit that could not be saved says so on the controller page and the hotkeys panel:
// every glyph of the message is drawn, wrapped inside its panel, none cut.
TEST_F(LauncherScreensWindow, AnUnsavedBindIsToldWhereTheBindingsAre)
{
    const char* const kMessage =
        "Not saved: keybinds.ini could not be written (Is a directory). The old binding stays.";
    // Spaces draw no glyph and the message is plain ASCII, so counting the other bytes gives the
    // glyphs to expect, 72 here.
    int message_glyphs = 0;
    for (const char* c = kMessage; *c != '\0'; ++c)
        message_glyphs += *c != ' ';
    for (const int32_t view : {kViewController, kViewSettings}) {
        int glyphs[2] = {};
        // The page runs once without and once with the message, so the difference is the message's
        // own glyphs, whatever else the page draws. Both runs must otherwise start from the same
        // state.
        for (int with_message = 0; with_message < 2; ++with_message) {
            Stage stage;
            KeelLauncherCGameInfo info = stage.net.game_info();
            auto m = launcher_test::make_model(&info);
            LauncherTheme theme{};
            launcher_theme_fill(&theme, "psx");
            m->view = view;
            if (with_message)
                launcher_copy_text(m->bind_message, sizeof m->bind_message, kMessage);
            // The second view writes the same two file names again, so each audit has to be read
            // before the next run.
            const std::string shot = (cwd.path() / ("bind" + std::to_string(with_message) + ".png")).string();
            setenv("LNG_SCRIPT", ("size:1100x1000;wait:10;shot:" + shot).c_str(), 1);  // every panel in view
            LauncherPlatform p{};
            ASSERT_EQ(launcher_platform_open(&p, "Screens", 1100, 720), 1);
            EXPECT_EQ(launcher_backend_run(&p, m.get(), &theme), kExitQuit);
            launcher_platform_close(&p);
            const std::string audit = corvane_test::TempFolder::read(shot + ".txt");
            EXPECT_EQ(audit.rfind("fallback_glyphs 0\ncut_glyphs 0\nglyphs ", 0), 0u) << audit;
            // Skips the 8 characters of the line break, the word glyphs and the space, to land on
            // the number.
            std::sscanf(audit.c_str() + audit.find("\nglyphs ") + 8, "%d", &glyphs[with_message]);
        }
        // A page with 400 glyphs must reach 472 with the message. Fewer means part of it was not
        // drawn, more that something else appeared too.
        EXPECT_EQ(glyphs[1] - glyphs[0], message_glyphs) << "view " << view;
    }
}

}  // namespace
