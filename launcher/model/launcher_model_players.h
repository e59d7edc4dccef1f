// The controller and save screens' operations: where each player's input comes from, the pad mode,
// the stick deadzone, the mouse, the multitap, the two memory cards, and the capture state through
// which a pressed key, mouse button or gamepad input reaches the binding stores. Player indexes are
// clamped to 0..7 and each player's own entries are used; every operation accepts a null model.
#pragma once

#include <cstdint>

struct LauncherModel;

int32_t launcher_model_cycle_player_src(LauncherModel* m, int32_t player);
// A negative source clears the player; a gamepad keeps its instance, name and device id.
void launcher_model_set_source(LauncherModel* m, int32_t player, int32_t source, int32_t pad_instance,
                               const char* pad_name, const char* device_id);
const char* launcher_model_player_src_label(const LauncherModel* m, int32_t player);
void launcher_model_set_pad_mode(LauncherModel* m, int32_t player, int32_t mode);
int32_t launcher_model_active_button_count(const LauncherModel* m, int32_t player);
void launcher_model_deadzone_delta(LauncherModel* m, int32_t player, int32_t delta);
void launcher_model_set_mouse_source(LauncherModel* m, bool on);
void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* m);
void launcher_model_toggle_mouse_invert_y(LauncherModel* m);
// Mouse buttons 0..2 (left, right, middle); a negative pad button stores -1 (none).
void launcher_model_set_mouse_bind(LauncherModel* m, int32_t mouse_button, int32_t pad_button);
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value);

bool launcher_model_multitap_available(const LauncherModel* m);
bool launcher_model_multitap_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap(LauncherModel* m);
int32_t launcher_model_visible_player_count(const LauncherModel* m);
bool launcher_model_multitap_analog_available(const LauncherModel* m);
bool launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);

// Memory cards 0 and 1; other indexes are ignored.
void launcher_model_set_memcard_path(LauncherModel* m, int32_t card, const char* path);
void launcher_model_toggle_memcard(LauncherModel* m, int32_t card);
void launcher_model_inspect_memcard(LauncherModel* m, int32_t card);

enum NewMemcardResult : int32_t {
    kNewCardRefused = 0,     // empty path, bad card index, or the blank card could not be written
    kNewCardCreated = 1,     // the blank card is written and now the card's file
    kNewCardNeedsConfirm = 2 // a file is there already: the replace confirmation is open
};
// Creates a blank card file and makes it the card's file. A file that already exists is never
// replaced without the player's word: the replace confirmation opens instead.
int32_t launcher_model_new_memcard(LauncherModel* m, int32_t card, const char* path);
// Answers the replace confirmation: confirm writes the blank card over the file, cancel keeps it.
int32_t launcher_model_new_memcard_confirm(LauncherModel* m);
void launcher_model_new_memcard_cancel(LauncherModel* m);

int32_t launcher_model_begin_capture(LauncherModel* m, int32_t button);
int32_t launcher_model_begin_capture_slot(LauncherModel* m, int32_t button, int32_t slot);
int32_t launcher_model_begin_pad_capture(LauncherModel* m, int32_t button);
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_begin_assist_capture(LauncherModel* m, int32_t index, bool pad);
void launcher_model_set_captured_key(LauncherModel* m, int32_t key);
void launcher_model_set_captured_pad(LauncherModel* m, int32_t input);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, int32_t hotkey);
void launcher_model_cancel_hk_capture(LauncherModel* m);
void launcher_model_begin_camera_capture(LauncherModel* m, int32_t index);
void launcher_model_cancel_camera_capture(LauncherModel* m);
void launcher_model_reset_player_bindings(LauncherModel* m, int32_t player);
void launcher_model_reset_assist_bindings(LauncherModel* m);
