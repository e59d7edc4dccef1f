// The console table of the launcher kit: one read-only row per console of the family, chosen by the
// host's console name, and the small name tables that go with the rows. This program runs the kit
// with the PlayStation row; the sibling rows are carried so that a host of another console meets the
// same kit.
#pragma once

#include <cstdint>

struct LauncherModel;

struct LauncherPadButton {
    const char* name;
    int32_t id;
    int32_t spare;
};

struct LauncherPadMode {
    int32_t id;
    const char* name;
    int32_t button_count;
    int32_t spare;
};

inline constexpr int kLauncherRowFlags = 16;

struct LauncherSystemProfile {
    const char* id;
    const char* console_name;
    const char* bind_id;
    const char* media_noun;
    const LauncherPadButton* pad_buttons;
    int32_t button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t player_limit;
    int32_t row_flag_a;
    int32_t key_slots;
    const LauncherPadMode* pad_modes;
    int32_t pad_mode_count;
    int32_t pad_extra;
    int32_t save_kind;  // 0 no save panel, 1 the host's save file, 2 memory cards
    int32_t memcard_slots;
    bool (*memcard_hook)(LauncherModel* model, int slot);
    int32_t flags[kLauncherRowFlags];
    int32_t ws_cells;
    int32_t row_flag_b;
    int32_t disc_media;  // 1: a disc checked by the host's disc_verify and gated on its verdict
    int32_t row_flag_c;
    int32_t (*rom_check)(const char* path);
    uint32_t hotkey_mask;
    // The panel ids of the dashboard, settings and controller pages, each list ending in null.
    const char* const* panels_dashboard;
    const char* const* panels_settings;
    const char* const* panels_controller;
    const char* const* screen_kinds;
    int32_t screen_kind_count;
    const char* const* file_patterns;
    int32_t file_pattern_count;
    const char* file_description;
    const char* const* renderer_labels;  // two texts, or null
    int32_t audio_flag;
    const char* brand_image;
    const char* brand_image_2;
};

// The PlayStation pad buttons by id, and the order in which "Map All Bindings" asks for them.
inline constexpr int kPsxPadButtonCount = 24;
extern const LauncherPadButton kPsxPadButtons[kPsxPadButtonCount];
extern const int32_t kPsxGamepadBindOrder[kPsxPadButtonCount];

extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfile_smsgg;
extern const LauncherSystemProfile kSystemProfile_vb;

// The row whose console name matches (letters A-Z in any case), or null.
const LauncherSystemProfile* launcher_profile_by_console_name(const char* console_name);

inline constexpr int kLauncherViewCount = 7;
inline constexpr int kLauncherHotkeyCount = 16;
inline constexpr int kScreenKindCount = 4;
extern const char* const kScreenKindNames[kScreenKindCount];
extern const char* const kP1Defaults[12];

// Table look-ups; "?" for an index beyond the table.
const char* launcher_view_name(int index);
const char* launcher_button_name(int index);
const char* launcher_hotkey_name(int index);

// True when the texts are equal ignoring the case of the letters A to Z (null equals only null).
bool lps_streq_ci(const char* a, const char* b);
