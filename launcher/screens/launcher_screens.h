// What the launcher's screens share: the running theme, the artwork, the polled gamepads, the
// small drawing helpers and every page and panel the page frame draws. The screens are
// immediate-mode: each frame redraws from the model and changes it only through its operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/binds/launcher_pad_info.h"
#include "launcher/platform/launcher_texture.h"

struct LauncherModel;
struct LauncherTheme;
struct LauncherColor;
struct ImVec4;

inline constexpr int kLauncherPadSlots = 8;
inline constexpr int kCartPictures = 5;  // empty, red, blue, yellow, green

// The running launcher's theme and artwork; an empty texture (id 0) means the picture is missing
// and the screens draw their fall-back.
extern const LauncherTheme* g_th;
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_memcard;
extern LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;
extern LauncherTexture g_cart[kCartPictures];
extern LauncherPadInfo g_pads[kLauncherPadSlots];
extern int g_pad_count;

// Whether the dashboard asks the game and save panels to fill the height of their column.
extern bool g_game_fill_h;
extern bool g_save_fill_h;
// The dashboard's free height, for the art of a game panel that follows its content.
extern float g_game_page_height;

ImVec4 theme_color(const LauncherColor& c);
ImVec4 theme_color(const LauncherColor& c, float alpha_scale);
bool texture_loaded(const LauncherTexture& t);

// Shared widgets.
void state_mark(bool ok, const LauncherTheme& theme);
void eyebrow_tracked(const char* text);
void row_label(const char* text, const LauncherTheme& theme, float x);
void stepper(const char* id, int value, int* delta);
void elide_left(const char* text, float width, char* out, size_t size);
void image_fit_centered(const LauncherTexture& texture, float w, float h, float avail);
// The model's bind message (a bind or hotkey edit that was not saved), wrapped in the warning
// colour; nothing when it is empty.
void bind_message_line(const LauncherModel* m, const LauncherTheme& theme);
// A button that keeps showing its tooltip while disabled.
bool button_enabled(const char* label, float w, float h, bool enabled, const char* tooltip_disabled = nullptr,
                    const char* tooltip_enabled = nullptr);

// The page frame.
void draw_ui(LauncherModel* m, const LauncherTheme& theme, float window_width);
void draw_footer(LauncherModel* m, const LauncherTheme& theme);
void draw_dashboard(LauncherModel* m, const LauncherTheme& theme, float window_width);
void draw_settings(LauncherModel* m, const LauncherTheme& theme);
void draw_game_panel(LauncherModel* m, const LauncherTheme& theme, bool fill);
void draw_verdict_block(LauncherModel* m, const LauncherTheme& theme, float width);
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& theme);
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& theme);
void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme& theme, bool close_popup);
// The browser's modal; `over_modal`: drawn inside the modal that asked for the pick.
void draw_builtin_picker_modal(LauncherModel* m, const LauncherTheme& theme, bool over_modal);
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& theme, int slot);
void draw_save_row(LauncherModel* m, const LauncherTheme& theme);
void draw_tpak_tile(LauncherModel* m, const LauncherTheme& theme, int slot);
void draw_tpak_modal(LauncherModel* m, const LauncherTheme& theme);
void draw_controller_config_view(LauncherModel* m, const LauncherTheme& theme);
void draw_camera_section(LauncherModel* m, const LauncherTheme& theme);
void draw_source_selectables(LauncherModel* m, int player);
void draw_display_controls(LauncherModel* m, const LauncherTheme& theme);
void draw_audio_controls(LauncherModel* m, const LauncherTheme& theme);
void draw_system_controls(LauncherModel* m, const LauncherTheme& theme);
void draw_shader_row(LauncherModel* m, const LauncherTheme& theme, float x);

// The settings page's display and audio panels: whether each grows with what the host offers,
// else it keeps the fixed height.
inline constexpr float kSettingsPanelHeight = 240.0f;
bool video_panel_grows(const LauncherModel* m);
bool audio_panel_grows(const LauncherModel* m);

// Registry draw functions.
void panel_game_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_controller_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_identity_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_save_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_tpak_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_video_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_audio_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* theme);

// What the save panel knows of a memory card's used blocks (bit n-1: block n of 1..15 in use).
// Unknown when nothing has read the card yet.
struct MemcardUsage {
    bool known;
    uint16_t mask;
};
MemcardUsage memcard_slot_usage(LauncherModel* m, int slot);

// True when `word` occurs in `text`, letters A-Z compared without case; false for an empty text.
bool setup_plat_contains_ci(const char* text, const char* word);

// Whether the model runs with the console row of this id.
bool on_row(const LauncherModel* m, const char* id);
// The last component of a path, after its last "/" or "\\".
const char* path_file_name(const char* path);
// Room for a card id: a short prefix and any int.
inline constexpr size_t kCardIdChars = 24;
// A card: a transparent outer child and a bordered inner child, both sized to their content.
void begin_card(const char* outer, const char* inner, float width);
void end_card();

// The media noun of the model ("ROM" when the host gave none).
const char* media_noun(const LauncherModel* m);
