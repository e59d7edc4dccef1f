/*
 * Builds one constant row per console and finds a row by its console name. rom_row fills in the
 * facts the consoles share, and the small helpers and lambdas below take such a row by value,
 * change what differs and hand it on, so a new shared default belongs in rom_row. The button,
 * panel, pattern and label tables are static arrays that the rows only point to. The name look-ups
 * at the end check their index against the table's length.
 */
#include "launcher/launcher_system_profile.h"

#include <cstddef>

namespace {

constexpr uint32_t kPsxHotkeyMask = 0x8391;      // Fullscreen, Fast-forward, Volume +/-, FPS, Save states
// Bit n of a hotkey mask stands for entry n of kHotkeyNames: 0x3800 has bits 11, 12 and 13 set,
// which are "Solar level up", "Solar level down" and "Resume live solar". Moving a name in that
// table therefore changes what the masks mean.
constexpr uint32_t kSolarHotkeys = 0x3800;       // the three solar-level hotkeys of the handheld row
constexpr int32_t kRowFlagsDefault[kLauncherRowFlags] = {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

const char* const kViewNames[kLauncherViewCount] = {"Dashboard", "Settings", "Controller", "Netplay",
                                                     "Mods",      "Assist Tools", "Credits"};
// The length 12 is repeated as a plain number in launcher_button_name, so both must change
// together.
const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
const char* const kHotkeyNames[kLauncherHotkeyCount] = {
    "Fullscreen",    "Reset",          "Pause",           "Pause (dimmed)",  "Fast-forward", "Window bigger",
    "Window smaller", "Volume up",     "Volume down",     "FPS readout",     "Toggle renderer", "Solar level up",
    "Solar level down", "Resume live solar", "Rewind",    "Save states menu"};

// In these button tables the id equals the entry's position. Keep it so when adding a button, and
// pass the new length to rom_row, which receives the count by hand.
const LauncherPadButton kGenericButtons[12] = {{"Up", 0, 0}, {"Down", 1, 0},  {"Left", 2, 0},  {"Right", 3, 0},
                                               {"A", 4, 0},  {"B", 5, 0},     {"X", 6, 0},     {"Y", 7, 0},
                                               {"L", 8, 0},  {"R", 9, 0},     {"Start", 10, 0}, {"Select", 11, 0}};
const LauncherPadButton kEightButtons[8] = {{"Up", 0, 0}, {"Down", 1, 0}, {"Left", 2, 0},  {"Right", 3, 0},
                                            {"A", 4, 0},  {"B", 5, 0},    {"Start", 6, 0}, {"Select", 7, 0}};
const LauncherPadButton kGbaButtons[10] = {{"Up", 0, 0}, {"Down", 1, 0}, {"Left", 2, 0}, {"Right", 3, 0},
                                           {"A", 4, 0},  {"B", 5, 0},    {"L", 6, 0},    {"R", 7, 0},
                                           {"Start", 8, 0}, {"Select", 9, 0}};
const LauncherPadButton kN64Buttons[18] = {
    {"Up", 0, 0},       {"Down", 1, 0},      {"Left", 2, 0},         {"Right", 3, 0},        {"A", 4, 0},
    {"B", 5, 0},        {"Z", 6, 0},         {"L", 7, 0},            {"R", 8, 0},            {"Start", 9, 0},
    {"C-Up", 10, 0},    {"C-Down", 11, 0},   {"C-Left", 12, 0},      {"C-Right", 13, 0},     {"Stick Up", 14, 0},
    {"Stick Down", 15, 0}, {"Stick Left", 16, 0}, {"Stick Right", 17, 0}};
// The first entry is also the fallback: check_pad_modes in the model gives a player whose saved
// mode is not listed the id of entry 0, here 1 for "3-Button".
const LauncherPadMode kGenesisPadModes[2] = {{1, "3-Button", 8, 0}, {2, "6-Button", 12, 0}};

// The panel lists carry no count, so the closing null is the only mark of their end and must stay
// last.
const char* const kPanelsDashboardPsx[] = {"game", "controller", "save", nullptr};
const char* const kPanelsDashboardCommon[] = {"game", "controller", nullptr};
const char* const kPanelsDashboardNds[] = {"game", "controller", "identity", nullptr};
const char* const kPanelsDashboardN64[] = {"game", "controller", "tpak", nullptr};
const char* const kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPanelsSettingsStub[] = {"video", "audio", "hotkeys", nullptr};
const char* const kPanelsSettingsSnes[] = {"video", "audio", "hotkeys", nullptr};
const char* const kPanelsSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char* const kPanelsSettingsNds[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsGb[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsGenesis[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsNes[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsN64[] = {"video", "audio", nullptr};
const char* const kPanelsControllerCommon[] = {"controller_config", nullptr};

// Matched as suffixes by the file picker. psx_row states the count 3 separately, so a new pattern
// needs that number raised as well.
const char* const kPsxDiscPatterns[3] = {"*.cue", "*.bin", "*.car"};
// The saved screen_kind setting is clamped to this table's range and so serves as a position in
// it. Inserting a name in the middle would give existing settings another meaning; the count 7 is
// passed along with the table in the Game Boy rows.
const char* const kGbScreenKinds[7] = {"DMG",           "Game Boy Pocket", "Game Boy Light", "Black & White",
                                       "Amber (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)"};
const char* const kGbaScreenKinds[5] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char* const kNesRendererLabels[2] = {"Accelerated", "Software"};

// A row of the family; every sibling shares the PlayStation row's shape apart from these facts.
constexpr LauncherSystemProfile rom_row(const char* id, const char* name, int32_t players,
                                        const LauncherPadButton* buttons, int32_t button_count, const char* pad_image,
                                        const char* files)
{
    // Value-initialisation sets each field not assigned below to zero or null, so a row has no pad
    // modes, file patterns, screen kinds, renderer labels or callbacks unless a later step adds
    // them.
    LauncherSystemProfile p{};
    p.id = id;
    p.console_name = name;
    p.bind_id = id;
    p.media_noun = "ROM";
    p.pad_buttons = buttons;
    p.button_count = button_count;
    p.pad_image = pad_image;
    p.player_limit = players;
    p.row_flag_a = 1;
    p.key_slots = 1;
    p.save_kind = 1;
    p.memcard_slots = 2;
    // A built-in array cannot be assigned whole, so the flags are copied one at a time, which also
    // works in a constant expression.
    for (int i = 0; i < kLauncherRowFlags; ++i)
        p.flags[i] = kRowFlagsDefault[i];
    p.row_flag_b = 1;
    p.hotkey_mask = kPsxHotkeyMask;
    p.file_description = files;
    p.panels_dashboard = kPanelsDashboardCommon;
    p.panels_settings = kPanelsSettingsStub;
    p.panels_controller = kPanelsControllerCommon;
    return p;
}

// Takes and returns the row by value, so calls can be nested around rom_row. It replaces the
// dashboard and settings lists and leaves the controller list from rom_row in place.
constexpr LauncherSystemProfile with_panels(LauncherSystemProfile p, const char* const* dashboard,
                                            const char* const* settings)
{
    p.panels_dashboard = dashboard;
    p.panels_settings = settings;
    return p;
}

// Starts from the common row and overrides the facts of a disc console: the noun, the second key
// slot, save kind 2 (memory cards), the disc check and the file patterns. The null description
// passed to rom_row is replaced a few lines down.
constexpr LauncherSystemProfile psx_row()
{
    LauncherSystemProfile p = rom_row("psx", "PLAYSTATION", 8, kPsxPadButtons, kPsxPadButtonCount, "pad.tga", nullptr);
    p.media_noun = "Disc";
    p.pad_image_analog = "pad_analog.tga";
    p.pad_image_digital = "pad_digital.tga";
    p.key_slots = 2;
    p.save_kind = 2;
    p.disc_media = 1;
    p.file_patterns = kPsxDiscPatterns;
    p.file_pattern_count = 3;
    p.file_description = "PlayStation disc (.cue/.bin/.car)";
    p.brand_image = "brand_psx.tga";
    p.panels_dashboard = kPanelsDashboardPsx;
    p.panels_settings = kPanelsSettingsPsx;
    return p;
}

// The count must be the length of the table, because the model derives the highest allowed
// screen_kind from it: 5 kinds allow 0 to 4.
constexpr LauncherSystemProfile with_screen_kinds(LauncherSystemProfile p, const char* const* kinds, int32_t count)
{
    p.screen_kinds = kinds;
    p.screen_kind_count = count;
    return p;
}

// Upper-cases A to Z only, as the console names are compared.
char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

// The ids run from 0 to 23 in step with the positions. The digital buttons come first and the
// eight stick directions last, from 16 on, and kPsxGamepadBindOrder refers to these numbers.
const LauncherPadButton kPsxPadButtons[kPsxPadButtonCount] = {
    {"Up", 0, 0},           {"Down", 1, 0},          {"Left", 2, 0},          {"Right", 3, 0},
    {"Triangle", 4, 0},     {"Circle", 5, 0},        {"Cross", 6, 0},         {"Square", 7, 0},
    {"L1", 8, 0},           {"L2", 9, 0},            {"R1", 10, 0},           {"R2", 11, 0},
    {"L3", 12, 0},          {"R3", 13, 0},           {"Start", 14, 0},        {"Select", 15, 0},
    {"L-Stick Up", 16, 0},  {"L-Stick Down", 17, 0}, {"L-Stick Left", 18, 0}, {"L-Stick Right", 19, 0},
    {"R-Stick Up", 20, 0},  {"R-Stick Down", 21, 0}, {"R-Stick Left", 22, 0}, {"R-Stick Right", 23, 0}};

// Each id from 0 to 23 appears exactly once, so a walk through the list asks for each button once.
// It goes through the d-pad, the left stick (16 to 19), Cross, Circle, Square and Triangle (6, 5,
// 7, 4), the right stick, the shoulder buttons, Start and Select, and ends with L3 and R3.
const int32_t kPsxGamepadBindOrder[kPsxPadButtonCount] = {0, 1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                                          20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

// The general list, used for the range of screen_kind when a row brings no screen kinds of its
// own.
const char* const kScreenKindNames[kScreenKindCount] = {"Raw", "CRT", "Composite", "Trinitron"};
// Taken by button position for player 1 when the model fills its first bind texts; buttons from
// position 12 on have no default here and start unbound.
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};

const LauncherSystemProfile kSystemProfilePsx = psx_row();
const LauncherSystemProfile kSystemProfileSnes =
    with_panels(rom_row("snes", "SUPER NINTENDO", 2, kGenericButtons, 12, "pad.tga", "SNES ROM (.sfc .smc .fig .swc)"),
                kPanelsDashboardCommon, kPanelsSettingsSnes);
const LauncherSystemProfile kSystemProfileN64 =
    with_panels(rom_row("n64", "NINTENDO 64", 4, kN64Buttons, 18, "pad_n64.tga", "N64 ROM (.z64 .n64 .v64)"),
                kPanelsDashboardN64, kPanelsSettingsN64);
// The lambda is called on the spot, which allows single fields to be changed while the finished
// row stays const.
const LauncherSystemProfile kSystemProfileGenesis = [] {
    LauncherSystemProfile p = rom_row("genesis", "SEGA GENESIS", 2, kGenericButtons, 12, "pad_genesis.tga",
                                      "Sega Genesis ROM (.bin/.md/.gen/.smd)");
    p.pad_modes = kGenesisPadModes;
    p.pad_mode_count = 2;
    p.panels_settings = kPanelsSettingsGenesis;
    return p;
}();
const LauncherSystemProfile kSystemProfileGba = [] {
    LauncherSystemProfile p = with_screen_kinds(
        rom_row("gba", "GAME BOY ADVANCE", 1, kGbaButtons, 10, "pad_gba.tga", "Game Boy Advance ROM (.gba)"),
        kGbaScreenKinds, 5);
    // Adds to the common mask instead of replacing it: 0x8391 | 0x3800 gives 0xBB91, so the
    // handheld keeps the shared hotkeys and gains the three solar ones.
    p.hotkey_mask |= kSolarHotkeys;
    p.panels_settings = kPanelsSettingsGba;
    return p;
}();
const LauncherSystemProfile kSystemProfileNes = [] {
    LauncherSystemProfile p =
        rom_row("nes", "NINTENDO ENTERTAINMENT SYSTEM", 2, kEightButtons, 8, "pad_nes.tga", "NES ROM (.nes)");
    p.renderer_labels = kNesRendererLabels;
    p.panels_settings = kPanelsSettingsNes;
    return p;
}();
const LauncherSystemProfile kSystemProfileGbc = with_panels(
    with_screen_kinds(
        rom_row("gbc", "GAME BOY COLOR", 1, kEightButtons, 8, "pad_gbc.tga", "Game Boy Color ROM (.gbc/.gb)"),
        kGbScreenKinds, 7),
    kPanelsDashboardCommon, kPanelsSettingsGb);
const LauncherSystemProfile kSystemProfileGb = with_panels(
    with_screen_kinds(rom_row("gb", "GAME BOY", 1, kEightButtons, 8, "pad_gb.tga", "Game Boy ROM (.gb/.gbc)"),
                      kGbScreenKinds, 7),
    kPanelsDashboardCommon, kPanelsSettingsGb);
const LauncherSystemProfile kSystemProfileNds =
    with_panels(rom_row("nds", "NINTENDO DS", 1, kGenericButtons, 12, "pad_nds.tga", "Nintendo DS ROM (.nds .srl)"),
                kPanelsDashboardNds, kPanelsSettingsNds);
// This row and the next keep rom_row's common dashboard and stub settings lists, and have no file
// description.
const LauncherSystemProfile kSystemProfile_smsgg =
    rom_row("smsgg", "MASTER SYSTEM", 2, kGenericButtons, 12, "pad.tga", nullptr);
const LauncherSystemProfile kSystemProfile_vb =
    rom_row("vb", "VIRTUAL BOY", 2, kGenericButtons, 12, "pad.tga", nullptr);

bool lps_streq_ci(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (upper_ascii(*a) != upper_ascii(*b))
            return false;
    // The loop stops at the end of the shorter text, so the texts are equal only if both end here:
    // "GAME BOY" against "GAME BOY COLOR" compares a zero with a space and fails.
    return *a == *b;
}

const LauncherSystemProfile* launcher_profile_by_console_name(const char* name)
{
    struct Match {
        const char* name;
        const LauncherSystemProfile* row;
    };
    // In the order the rows are tried; a row may answer to a second name.
    static const Match kMatches[] = {
        {"PLAYSTATION", &kSystemProfilePsx},
        {"SUPER NINTENDO", &kSystemProfileSnes},
        {"NINTENDO 64", &kSystemProfileN64},
        {"SEGA GENESIS", &kSystemProfileGenesis},
        {"GENESIS", &kSystemProfileGenesis},
        {"GAME BOY ADVANCE", &kSystemProfileGba},
        {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
        {"NINTENDO", &kSystemProfileNes},
        {"GAME BOY COLOR", &kSystemProfileGbc},
        {"GAME BOY", &kSystemProfileGb},
        {"NINTENDO DS", &kSystemProfileNds},
        {"MASTER SYSTEM", &kSystemProfile_smsgg},
        {"VIRTUAL BOY", &kSystemProfile_vb},
    };
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    // Whole names are compared, not prefixes, so "GAME BOY" cannot catch "GAME BOY ADVANCE"
    // whatever the order. "GENESIS" and "NINTENDO" are second names that lead to the Genesis and
    // NES rows.
    for (const Match& m : kMatches)
        if (lps_streq_ci(name, m.name))
            return m.row;
    return nullptr;
}

namespace {
const char* look_up(const char* const* table, int count, int index)
{
    // The index is signed so that a negative one is caught as well; the result is a static text
    // and must not be freed.
    return index >= 0 && index < count ? table[index] : "?";
}
}  // namespace

const char* launcher_view_name(int index) { return look_up(kViewNames, kLauncherViewCount, index); }
const char* launcher_button_name(int index) { return look_up(kButtonNames, 12, index); }
const char* launcher_hotkey_name(int index) { return look_up(kHotkeyNames, kLauncherHotkeyCount, index); }
