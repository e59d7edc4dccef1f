/*
 * Builds launcher models from host records picked for their edge values and checks what comes out:
 * fallbacks for an absent or zeroed host, limits on stored settings, the console row, netplay
 * defaults and the starting bind texts. A host record and an optional settings record go into
 * make_model, which returns an owned model, and the expectations read its fields directly. The
 * last two tests leave that path: one copies the working settings back to a caller's record, the
 * other looks names up by index. Table-driven tests build a new model per row, so rows do not
 * affect each other.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/launcher_system_profile.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

using launcher_test::make_model;
using launcher_test::psx_game_info;

TEST(LauncherModelInit, EmptyHostGivesTheFallbacks)
{
    // A null host and a zeroed one must give the same model, so both run through one set of
    // expectations. The cast gives the braced list a single element type; a bare nullptr beside
    // &zero would stop its type from being deduced.
    const KeelLauncherCGameInfo zero{};
    for (const KeelLauncherCGameInfo* g : {&zero, static_cast<const KeelLauncherCGameInfo*>(nullptr)}) {
        auto m = make_model(g);
        EXPECT_STREQ(m->title, "Unknown Game");
        EXPECT_STREQ(m->subtitle, "");
        EXPECT_STREQ(m->media_noun, "ROM");
        EXPECT_EQ(m->max_players, 2);
        EXPECT_EQ(m->profile, &kSystemProfileSnes);
        EXPECT_FALSE(m->offers_bios);
        EXPECT_FALSE(m->netplay_ok);
        EXPECT_EQ(m->settings.rewind_depth, 50);
        EXPECT_EQ(m->settings.rewind_interval, 15);
        EXPECT_STREQ(m->rom_size_text, "--");
        EXPECT_STREQ(m->rom_display_name, "(none)");
        EXPECT_STREQ(m->np_host_port, "7777");
        // No lobby is selected at the start. Index 0 would already mean the first entry of the
        // lobby list, so the empty choice is -1.
        EXPECT_EQ(m->np_selected_lobby, -1);
    }
}

// Each row edits a PlayStation-like host record and a zeroed settings record, then judges the
// built model. The lambdas capture nothing, which is what lets them convert to the plain function
// pointers held in Case.
TEST(LauncherModelInit, ClampsWhatTheRecordsHold)
{
    // Static, so the captureless lambda below can name it. With three labels the valid indexes are
    // 0 to 2; a stored 5 is out of range and ends at 1, the first label that mentions OpenGL.
    static const char* const kRenderers[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
    struct Case {
        const char* what;
        void (*host)(KeelLauncherCGameInfo*);
        void (*settings)(KeelLauncherCSettings*);
        bool (*check)(const LauncherModel&);
    };
    const Case cases[] = {
        {"12 players on the console row give 8", [](KeelLauncherCGameInfo* g) { g->max_players = 12; },
         [](KeelLauncherCSettings*) {}, [](const LauncherModel& m) { return m.max_players == 8; }},
        {"0 players give 2", [](KeelLauncherCGameInfo* g) { g->max_players = 0; }, [](KeelLauncherCSettings*) {},
         [](const LauncherModel& m) { return m.max_players == 2; }},
        {"rewind 75 / 10 give 50 / 15", [](KeelLauncherCGameInfo*) {},
         [](KeelLauncherCSettings* s) {
             // Both values end at the pair an empty host also gets: 75 becomes 50 and 10 becomes
             // 15.
             s->rewind_depth = 75;
             s->rewind_interval = 10;
         },
         [](const LauncherModel& m) { return m.settings.rewind_depth == 50 && m.settings.rewind_interval == 15; }},
        {"renderer 5 becomes the first OpenGL label",
         [](KeelLauncherCGameInfo* g) {
             g->offers_renderer = 1;
             g->renderer_labels = kRenderers;
             g->renderer_label_count = 3;
         },
         [](KeelLauncherCSettings* s) { s->renderer = 5; }, [](const LauncherModel& m) { return m.settings.renderer == 1; }},
        {"interpolation 100 becomes display refresh", [](KeelLauncherCGameInfo* g) { g->offers_frame_interp = 1; },
         [](KeelLauncherCSettings* s) { s->frame_interp_fps = 100; },
         [](const LauncherModel& m) { return m.settings.frame_interp_fps == 0; }},
        {"interpolation 144 stays", [](KeelLauncherCGameInfo* g) { g->offers_frame_interp = 1; },
         [](KeelLauncherCSettings* s) { s->frame_interp_fps = 144; },
         [](const LauncherModel& m) { return m.settings.frame_interp_fps == 144; }},
        {"mouse sensitivity 0 gives the keyboard-and-mouse defaults", [](KeelLauncherCGameInfo* g) { g->offers_mouse = 1; },
         [](KeelLauncherCSettings* s) { s->player_source[0] = kSourceGamepad; },
         [](const LauncherModel& m) {
             // A sensitivity of 0 resets the whole mouse group, not just that one number. Even the
             // gamepad source stored for player 1 is replaced by the keyboard.
             return m.settings.player_source[0] == kSourceKeyboard && m.settings.mouse_enabled == 1 &&
                    m.settings.mouse_sensitivity == 0.06f && m.settings.mouse_invert_y == 1 &&
                    m.settings.mouse_buttons[1] == 2 && m.settings.mouse_buttons[2] == -1;
         }},
        {"coarse deadzone 48 gives 45 for players 1 and 2", [](KeelLauncherCGameInfo* g) { g->offers_deadzone = 1; },
         [](KeelLauncherCSettings* s) { s->deadzone_pct[0] = 48; },
         [](const LauncherModel& m) { return m.settings.deadzone_pct[0] == 45 && m.settings.deadzone_pct[1] == 45; }},
        {"a keyboard player runs digital", [](KeelLauncherCGameInfo*) {},
         [](KeelLauncherCSettings* s) {
             // Index 3 is player 4. Its keyboard source turns mode 1 into 2, while player 1, whose
             // record was left at zero, gets mode 1, so the rule applies per player.
             s->player_source[3] = kSourceKeyboard;
             s->pad_mode[3] = 1;
         },
         [](const LauncherModel& m) { return m.settings.pad_mode[3] == 2 && m.settings.pad_mode[0] == 1; }},
        {"a fixed pad mode is forced on every player", [](KeelLauncherCGameInfo* g) {
             // The host's 7 is not kept as a fixed mode but becomes 2, and that 2 then replaces
             // the 1 stored for player 6.
             g->offers_analog = 0;
             g->fixed_pad_mode = 7;
         },
         [](KeelLauncherCSettings* s) { s->pad_mode[5] = 1; },
         [](const LauncherModel& m) { return m.settings.pad_mode[5] == 2 && m.fixed_pad_mode == 2; }},
        {"card enables of 0 become 1", [](KeelLauncherCGameInfo*) {}, [](KeelLauncherCSettings*) {},
         [](const LauncherModel& m) { return m.settings.memcard_enabled[0] == 1 && m.settings.memcard_enabled[1] == 1; }},
        {"a stale netplay launch is cleared", [](KeelLauncherCGameInfo*) {},
         [](KeelLauncherCSettings* s) { s->netplay_launch.valid = 1; },
         [](const LauncherModel& m) { return m.settings.netplay_launch.valid == 0; }},
    };
    for (const Case& c : cases) {
        // Both records are built again in each pass, so one row's edits cannot leak into the next.
        KeelLauncherCGameInfo g = psx_game_info();
        c.host(&g);
        KeelLauncherCSettings s{};
        c.settings(&s);
        auto m = make_model(&g, &s);
        EXPECT_TRUE(c.check(*m)) << c.what;
    }
}

// The name is compared without regard to case and decides first. "PLAYSTATION 2" matches no row by
// name, so the capability flag decides: with it the PlayStation row is chosen, without it the SNES
// row, which is also the answer for a null name.
TEST(LauncherModelInit, ConsoleRowByNameThenByCapabilities)
{
    const struct {
        const char* name;
        bool psx_flags;
        const LauncherSystemProfile* row;
    } cases[] = {
        {"PLAYSTATION", false, &kSystemProfilePsx},   {"playstation", false, &kSystemProfilePsx},
        {"PLAYSTATION 2", true, &kSystemProfilePsx},  {"PLAYSTATION 2", false, &kSystemProfileSnes},
        {"", true, &kSystemProfilePsx},               {nullptr, false, &kSystemProfileSnes},
        {"Genesis", false, &kSystemProfileGenesis},   {"NINTENDO", false, &kSystemProfileNes},
        {"game boy", false, &kSystemProfileGb},       {"GAME BOY COLOR", false, &kSystemProfileGbc},
        {"NINTENDO 64", false, &kSystemProfileN64},   {"VIRTUAL BOY", false, &kSystemProfile_vb},
    };
    for (const auto& c : cases) {
        KeelLauncherCGameInfo g{};
        g.console_name = c.name;
        g.offers_window_size = c.psx_flags;
        // Asking for 8 players makes the row's own player_limit the value that must come out.
        g.max_players = 8;
        auto m = make_model(&g);
        EXPECT_EQ(m->profile, c.row) << (c.name ? c.name : "(null)");
        EXPECT_EQ(m->max_players, c.row->player_limit) << (c.name ? c.name : "(null)");
    }
}

// The callbacks supply a name and an address, but they may reach the model only when the flag is
// set and the table is present. With either one missing, the three texts stay empty.
TEST(LauncherModelInit, NetplayNeedsBothTheFlagAndTheTable)
{
    KeelLauncherCNetplayCallbacks np{};
    np.player_name = [](void*) -> const char* { return "Ana"; };
    np.default_url = [](void*) -> const char* { return "wss://lobby.invalid"; };
    const struct {
        int32_t enabled;
        const KeelLauncherCNetplayCallbacks* table;
        bool ok;
    } cases[] = {{1, &np, true}, {1, nullptr, false}, {0, &np, false}};
    for (const auto& c : cases) {
        KeelLauncherCGameInfo g = psx_game_info();
        g.netplay_enabled = c.enabled;
        g.netplay = c.table;
        auto m = make_model(&g);
        EXPECT_EQ(m->netplay_ok, c.ok);
        EXPECT_STREQ(m->np_name, c.ok ? "Ana" : "");
        EXPECT_STREQ(m->np_lobby_name, c.ok ? "Ana's Lobby" : "");
        EXPECT_STREQ(m->np_lobby_url, c.ok ? "wss://lobby.invalid" : "");
    }
}

TEST(LauncherModelInit, BindTextsStartAsPlaceholders)
{
    const KeelLauncherCGameInfo g = psx_game_info();
    auto m = make_model(&g);
    EXPECT_STREQ(m->key_text[0][0], "Up");
    EXPECT_STREQ(m->key_text[0][11], "RShift");
    // Indexes 0 to 11 carry default keys. Index 12 is the first past the named buttons and starts
    // unbound, as do the second key set and the pads.
    EXPECT_STREQ(m->key_text[0][12], "(unbound)");
    EXPECT_STREQ(m->key_text_2[0][0], "(unbound)");
    EXPECT_STREQ(m->pad_text[1][23], "(unbound)");
}

TEST(LauncherModelCommit, CopiesTheWorkingSettingsWhole)
{
    const KeelLauncherCGameInfo g = psx_game_info();
    auto m = make_model(&g);
    m->settings.volume = 37;
    std::strcpy(m->settings.bios_path, "/bios/x.bin");
    KeelLauncherCSettings out{};
    launcher_model_commit(m.get(), &out);
    // Comparing raw bytes covers each field, so a setting added to the record later but left out
    // of the copy would show up here.
    EXPECT_EQ(std::memcmp(&out, &m->settings, sizeof out), 0);
    // A null target must be accepted; returning normally is the whole check.
    launcher_model_commit(m.get(), nullptr);
}

TEST(LauncherNames, TablesAndTheirEnds)
{
    // Each table is read at its last valid index and one past it. Out-of-range indexes, negative
    // ones included, must give "?" instead of reading outside the table.
    EXPECT_STREQ(launcher_view_name(6), "Credits");
    EXPECT_STREQ(launcher_view_name(7), "?");
    EXPECT_STREQ(launcher_view_name(-1), "?");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_STREQ(launcher_hotkey_name(15), "Save states menu");
    EXPECT_STREQ(launcher_hotkey_name(16), "?");
    EXPECT_TRUE(lps_streq_ci("PlayStation", "PLAYSTATION"));
    // The comparison covers the whole string, so a shared prefix is not a match.
    EXPECT_FALSE(lps_streq_ci("PLAYSTATION", "PLAYSTATION 2"));
}

}  // namespace
