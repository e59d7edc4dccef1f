/*
 * Carries out the controller, mouse, multitap, memory card and binding actions by editing the
 * LauncherModel it is given; it holds no state of its own. Changing a player's input source also
 * adjusts the pad mode, and the multitap setting decides how many players are visible. A new
 * memory card is either formatted directly or parked as a replace request that confirm or cancel
 * closes. Binding takes two steps: a begin call records the target and raises flags, then a set
 * call stores the input there. The set calls leave the capture open, so ending it is a separate
 * call.
 */
#include "launcher/model/launcher_model_players.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/keelui_hash.h"
#include "launcher/model/launcher_model_record.h"

namespace {

// Used when no console row is set and so no profile can give a count.
constexpr int32_t kRowlessButtons = 12;
constexpr int32_t kDigitalOnlyMode = 2;
constexpr int32_t kMaxDeadzonePct = 100;
constexpr int32_t kMouseButtons = 3;
constexpr int32_t kNoPadButton = -1;
constexpr float kMouseMinSensitivity = 0.01f;
constexpr float kMouseMaxSensitivity = 0.5f;
constexpr float kGyroMin = 0.25f;
constexpr float kGyroMax = 4.0f;
constexpr int32_t kCameraKeys = 12;
constexpr int32_t kPlayersWithoutMultitap = 2;

// An index out of range lands on the nearest player instead of being refused: -1 becomes 0.
int32_t clamp_player(int32_t p) { return std::clamp(p, 0, kLauncherMaxPlayers - 1); }

// Checks the count as well as the pointer, so callers may read entry 0 without a further test.
bool has_pad_mode_table(const LauncherModel* m)
{
    return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

bool pad_modes_choosable(const LauncherModel* m) { return m->offers_pad_modes && m->offers_analog; }

// A keyboard player runs the pad digital, a gamepad player analog, where the player may choose.
void pad_mode_for_source(LauncherModel* m, int32_t p)
{
    // A row with its own mode table uses that table's ids, so the two fixed values below are not
    // written there. A player without a source keeps the mode already set.
    if (!pad_modes_choosable(m) || has_pad_mode_table(m))
        return;
    const int32_t source = m->settings.player_source[p];
    if (source == kSourceKeyboard)
        m->settings.pad_mode[p] = kPadModeDigitalValue;
    else if (source == kSourceGamepad)
        m->settings.pad_mode[p] = kPadModeAnalogValue;
}

// Instance, name and device id are cleared together, since the source label falls back from the
// name to the device id and could otherwise show a pad that is gone.
void clear_gamepad(LauncherModel* m, int32_t p)
{
    m->pad_instance[p] = 0;
    m->pad_name[p][0] = '\0';
    m->settings.pad_device[p][0] = '\0';
}

// The profile's count is held to kLauncherButtons, the length of the model's per-player bind text
// tables.
int32_t row_button_count(const LauncherModel* m)
{
    return m->profile ? std::clamp(m->profile->button_count, 0, kLauncherButtons) : kRowlessButtons;
}

bool psx_row(const LauncherModel* m) { return m->profile && lps_streq_ci(m->profile->id, "psx"); }

// Also ends a map-all run. The camera and hotkey captures have their own flags, which this leaves
// alone.
void end_button_capture(LauncherModel* m)
{
    m->capturing = m->assist_capture = m->capture_pad = m->map_all = m->map_all_wait_release = false;
    m->map_all_step = 0;
}

bool valid_card(int32_t card) { return card >= 0 && card < kLauncherCards; }

void store_card_path(LauncherModel* m, int32_t card, const char* path)
{
    // The path must be stored first because the inspection reads it from the settings. The old
    // file's facts are reset before inspecting, so a file that cannot be inspected shows as not
    // inspected rather than with the previous card's blocks.
    launcher_copy_text(m->settings.memcard_path[card], kLauncherPathBytes, path);
    m->card_created[card] = m->card_inspected[card] = m->card_formatted[card] = false;
    m->card_blocks_used[card] = 0;
    launcher_model_inspect_memcard(m, card);
}

int32_t write_new_card(LauncherModel* m, int32_t card, const char* path)
{
    // When formatting fails the card keeps its earlier path and facts.
    if (keelui_memcard_format_file(path) != 0)
        return kNewCardRefused;
    store_card_path(m, card, path);
    // Set after store_card_path, which resets this flag.
    m->card_created[card] = true;
    return kNewCardCreated;
}

}  // namespace

int32_t launcher_model_cycle_player_src(LauncherModel* m, int32_t player)
{
    if (m == nullptr)
        return 0;
    const int32_t p = clamp_player(player);
    int32_t& source = m->settings.player_source[p];
    // Steps none, keyboard, gamepad and back to none (0, 1, 2, 0); a stored value outside that
    // range also goes to none. The pad's instance and name stay as they were.
    source = source >= kSourceNone && source < kSourceGamepad ? source + 1 : kSourceNone;
    pad_mode_for_source(m, p);
    return source;
}

void launcher_model_set_source(LauncherModel* m, int32_t player, int32_t source, int32_t pad_instance,
                               const char* pad_name, const char* device_id)
{
    if (m == nullptr)
        return;
    const int32_t p = clamp_player(player);
    if (source < 0) {
        m->settings.player_source[p] = kSourceNone;
        clear_gamepad(m, p);
        return;
    }
    // Values above the gamepad's are taken as a gamepad: 5 becomes 2.
    m->settings.player_source[p] = std::clamp(source, int32_t(kSourceNone), int32_t(kSourceGamepad));
    if (m->settings.player_source[p] == kSourceGamepad) {
        m->pad_instance[p] = pad_instance;
        // "Gamepad" stands for an unnamed pad; the label function skips it and tries the device
        // id.
        launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], pad_name ? pad_name : "Gamepad");
        launcher_copy_text(m->settings.pad_device[p], sizeof m->settings.pad_device[p], device_id);
    } else {
        clear_gamepad(m, p);
    }
    pad_mode_for_source(m, p);
}

// May return a pointer into the model's own name or device buffers, so the text changes when they
// do and must not outlive the model.
const char* launcher_model_player_src_label(const LauncherModel* m, int32_t player)
{
    if (m == nullptr)
        return "None";
    const int32_t p = clamp_player(player);
    const int32_t source = m->settings.player_source[p];
    if (source <= kSourceNone)
        return "None";
    // The mouse belongs to the first player only, so the others read "Keyboard" whatever the mouse
    // setting is.
    if (source == kSourceKeyboard)
        return p == 0 && m->offers_mouse && m->settings.mouse_enabled ? "Keyboard + Mouse" : "Keyboard";
    if (m->pad_name[p][0] != '\0' && std::strcmp(m->pad_name[p], "Gamepad") != 0)
        return m->pad_name[p];
    return m->settings.pad_device[p][0] != '\0' ? m->settings.pad_device[p] : "Gamepad";
}

void launcher_model_set_pad_mode(LauncherModel* m, int32_t player, int32_t mode)
{
    if (m == nullptr || !pad_modes_choosable(m))
        return;
    const int32_t p = clamp_player(player);
    if (has_pad_mode_table(m)) {
        // Only an id found in the table is stored; an unknown one leaves the current mode.
        for (int i = 0; i < m->profile->pad_mode_count; ++i)
            if (m->profile->pad_modes[i].id == mode)
                m->settings.pad_mode[p] = mode;
        return;
    }
    // Without a table, a negative mode means analog and the rest is clamped to 1..2, so 0 gives 1
    // and 7 gives 2.
    const int32_t wanted = mode < 0 ? kPadModeAnalogValue : std::clamp(mode, kPadModeAnalogValue, kPadModeDigitalValue);
    // A keyboard player stays digital, in line with pad_mode_for_source, so a request for analog
    // is ignored.
    if (m->settings.player_source[p] == kSourceKeyboard && wanted != kDigitalOnlyMode)
        return;
    m->settings.pad_mode[p] = wanted;
}

int32_t launcher_model_active_button_count(const LauncherModel* m, int32_t player)
{
    if (m == nullptr || m->profile == nullptr)
        return kRowlessButtons;
    if (!has_pad_mode_table(m))
        return row_button_count(m);
    const int32_t mode = m->settings.pad_mode[clamp_player(player)];
    // The first entry is the fallback for a stored mode the table does not hold. The loop runs to
    // the end, so the last entry wins if an id occurs twice.
    const LauncherPadMode* chosen = &m->profile->pad_modes[0];
    for (int i = 0; i < m->profile->pad_mode_count; ++i)
        if (m->profile->pad_modes[i].id == mode)
            chosen = &m->profile->pad_modes[i];
    return std::clamp(chosen->button_count, 0, kLauncherButtons);
}

void launcher_model_deadzone_delta(LauncherModel* m, int32_t player, int32_t delta)
{
    if (m == nullptr)
        return;
    int32_t& dz = m->settings.deadzone_pct[clamp_player(player)];
    // The result stops at the ends of 0..100: 95 with a delta of 10 gives 100.
    dz = std::clamp(dz + delta, 0, kMaxDeadzonePct);
}

void launcher_model_set_mouse_source(LauncherModel* m, bool on)
{
    if (m == nullptr || !m->offers_mouse)
        return;
    // The mouse goes with the keyboard, so the first player is moved to the keyboard and loses the
    // gamepad whether the mouse is being switched on or off.
    m->settings.player_source[0] = kSourceKeyboard;
    clear_gamepad(m, 0);
    if (pad_modes_choosable(m) && !has_pad_mode_table(m))
        m->settings.pad_mode[0] = kPadModeDigitalValue;
    m->settings.mouse_enabled = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value)
{
    // Clamped to 0.01..0.5, so 0.8 is stored as 0.5 and the mouse can never be set to stand still.
    if (m)
        m->settings.mouse_sensitivity = std::clamp(value, kMouseMinSensitivity, kMouseMaxSensitivity);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m)
{
    if (m)
        m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m)
{
    if (m)
        m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int32_t mouse_button, int32_t pad_button)
{
    if (m && mouse_button >= 0 && mouse_button < kMouseButtons)
        m->settings.mouse_buttons[mouse_button] = pad_button < 0 ? kNoPadButton : pad_button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value)
{
    // Kept to 0.25..4, and ignored on rows that offer no gyro.
    if (m && m->offers_gyro)
        m->settings.gyro_sensitivity = std::clamp(value, kGyroMin, kGyroMax);
}

bool launcher_model_multitap_available(const LauncherModel* m)
{
    // A tap only makes sense on a row with more than the two players that fit without it.
    return m && psx_row(m) && m->max_players > kPlayersWithoutMultitap;
}

bool launcher_model_multitap_enabled(const LauncherModel* m)
{
    // Availability is tested first: it covers the null model, and it makes a setting left from
    // another row read as off.
    return launcher_model_multitap_available(m) && m->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel* m)
{
    if (!launcher_model_multitap_available(m))
        return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    const int32_t visible = launcher_model_visible_player_count(m);
    // Switching the tap off can hide the selected player: with index 4 selected and two players
    // visible, the selection moves to index 1.
    m->current_player = std::min(m->current_player, visible - 1);
}

int32_t launcher_model_visible_player_count(const LauncherModel* m)
{
    if (m == nullptr)
        return 1;
    // Only this row hides players behind the tap. With a maximum of 5 it shows 2 while the tap is
    // off and 5 while it is on.
    if (psx_row(m) && m->max_players > kPlayersWithoutMultitap && !m->settings.multitap)
        return kPlayersWithoutMultitap;
    return std::clamp(m->max_players, 1, kLauncherMaxPlayers);
}

bool launcher_model_multitap_analog_available(const LauncherModel* m)
{
    if (!launcher_model_multitap_available(m))
        return false;
    // Analog is ruled out only when the row offers no analog and its fixed mode is digital as
    // well.
    const bool forced_digital = !m->offers_analog && m->fixed_pad_mode == kPadModeDigitalValue;
    return !forced_digital;
}

bool launcher_model_multitap_analog_enabled(const LauncherModel* m)
{
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m)
{
    if (launcher_model_multitap_analog_available(m))
        m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

void launcher_model_set_memcard_path(LauncherModel* m, int32_t card, const char* path)
{
    // A null path empties the card's path, and the inspection then does nothing.
    if (m && valid_card(card))
        store_card_path(m, card, path);
}

void launcher_model_toggle_memcard(LauncherModel* m, int32_t card)
{
    if (m && valid_card(card))
        m->settings.memcard_enabled[card] = m->settings.memcard_enabled[card] ? 0 : 1;
}

void launcher_model_inspect_memcard(LauncherModel* m, int32_t card)
{
    // Every early return here leaves the card's facts as they stand; store_card_path resets them
    // beforehand.
    if (m == nullptr || !valid_card(card) || m->memcard_inspect == nullptr || m->settings.memcard_path[card][0] == '\0')
        return;
    // Zeroed first, so fields the host's callback does not fill read as unused and unformatted.
    KeelLauncherCMemcard r{};
    if (m->memcard_inspect(m->settings.memcard_path[card], &r) == 0)
        return;
    uint16_t used = 0;
    for (int n = 1; n <= kLauncherCardBlocks; ++n)
        if (r.block_used[n - 1] != 0)
            used = uint16_t(used | (1u << (n - 1)));
    m->card_blocks_used[card] = used;
    m->card_inspected[card] = true;
    m->card_formatted[card] = r.formatted != 0;
}

int32_t launcher_model_new_memcard(LauncherModel* m, int32_t card, const char* path)
{
    if (m == nullptr || !valid_card(card) || path == nullptr || path[0] == '\0')
        return kNewCardRefused;
    std::error_code ec;
    // A failed existence check counts as a file being there: the player is asked rather than
    // having an unknown file overwritten.
    if (std::filesystem::exists(path, ec) || ec) {
        m->card_replace_open = true;
        m->card_replace_card = card;
        launcher_copy_text(m->card_replace_path, sizeof m->card_replace_path, path);
        return kNewCardNeedsConfirm;
    }
    return write_new_card(m, card, path);
}

int32_t launcher_model_new_memcard_confirm(LauncherModel* m)
{
    if (m == nullptr || !m->card_replace_open)
        return kNewCardRefused;
    // The request is closed and its path emptied before the write, hence the local copy. A failed
    // write therefore does not leave the confirmation open.
    m->card_replace_open = false;
    char path[kLauncherPathBytes];
    launcher_copy_text(path, sizeof path, m->card_replace_path);
    m->card_replace_path[0] = '\0';
    return write_new_card(m, m->card_replace_card, path);
}

void launcher_model_new_memcard_cancel(LauncherModel* m)
{
    if (m == nullptr)
        return;
    m->card_replace_open = false;
    m->card_replace_path[0] = '\0';
}

int32_t launcher_model_begin_capture(LauncherModel* m, int32_t button)
{
    return launcher_model_begin_capture_slot(m, button, 0);
}

int32_t launcher_model_begin_capture_slot(LauncherModel* m, int32_t button, int32_t slot)
{
    if (m == nullptr)
        return 0;
    // Uses the row's full button count, not the count of the player's current pad mode; the set
    // calls check the latter.
    const int32_t count = row_button_count(m);
    // A button outside the row starts nothing and returns the count: button 12 of 12 returns 12.
    if (button < 0 || button >= count)
        return count;
    m->capturing = true;
    m->capture_button = button;
    // Any slot other than 1 is taken as slot 0.
    m->capture_slot = slot == 1 ? 1 : 0;
    m->capture_mouse_ok = true;
    // Lowers the flags of the other captures so that the next input has one destination. The
    // map-all flags stay, since a map-all run starts each of its buttons through here.
    m->capture_pad = m->camera_capture = m->assist_capture = m->hotkey_capture = false;
    return 1;
}

int32_t launcher_model_begin_pad_capture(LauncherModel* m, int32_t button)
{
    if (m == nullptr)
        return 0;
    const int32_t result = launcher_model_begin_capture_slot(m, button, 0);
    // Raised after the call above, because beginning a slot capture lowers it.
    if (result == 1 || m->capturing)
        m->capture_pad = true;
    return result;
}

void launcher_model_begin_map_all(LauncherModel* m)
{
    if (m == nullptr || !psx_row(m))
        return;
    const int32_t p = clamp_player(m->current_player);
    // Needs a gamepad with a device id; a player set to gamepad without one cannot start the run.
    if (m->settings.player_source[p] != kSourceGamepad || m->settings.pad_device[p][0] == '\0')
        return;
    m->map_all = true;
    m->map_all_wait_release = false;
    m->map_all_step = 0;
    if (row_button_count(m) > 0)
        launcher_model_begin_pad_capture(m, kPsxGamepadBindOrder[0]);
}

void launcher_model_map_all_advance(LauncherModel* m)
{
    if (m == nullptr || !m->map_all)
        return;
    // The step is counted before the test, so after the last button the whole capture ends and no
    // index past the bind order is read.
    if (++m->map_all_step >= kPsxPadButtonCount) {
        end_button_capture(m);
        return;
    }
    // Up from the second step on; the run begins with it down.
    m->map_all_wait_release = true;
    const int32_t button = kPsxGamepadBindOrder[m->map_all_step];
    if (button < row_button_count(m))
        launcher_model_begin_pad_capture(m, button);
}

void launcher_model_begin_assist_capture(LauncherModel* m, int32_t index, bool pad)
{
    if (m == nullptr || !m->offers_host_shortcuts || index < 0 || index >= m->host_shortcut_count)
        return;
    // While assist_capture is up, capture_button is an index into the host's shortcuts and not a
    // pad button; the set calls look at this flag to choose the store.
    m->capturing = m->assist_capture = true;
    m->hotkey_capture = false;
    m->capture_pad = pad;
    m->capture_button = index;
    m->capture_slot = 0;
}

void launcher_model_set_captured_key(LauncherModel* m, int32_t key)
{
    // A key pressed while a gamepad input is awaited is ignored; set_captured_pad does the
    // reverse.
    if (m == nullptr || !m->capturing || m->capture_pad)
        return;
    const int32_t b = m->capture_button;
    if (m->assist_capture) {
        if (b >= 0 && b < m->host_shortcut_count)
            m->settings.shortcut_keys[b] = key;
        return;
    }
    const int32_t p = clamp_player(m->current_player);
    // The current pad mode may have fewer buttons than the row accepted when the capture began. A
    // button beyond the mode's count is dropped without storing.
    if (b >= 0 && b < launcher_model_active_button_count(m, p))
        m->settings.key_binds[p][b] = key;
}

void launcher_model_set_captured_pad(LauncherModel* m, int32_t input)
{
    if (m == nullptr || !m->capturing || !m->capture_pad)
        return;
    const int32_t b = m->capture_button;
    if (m->assist_capture) {
        if (b >= 0 && b < m->host_shortcut_count)
            m->settings.shortcut_pads[b] = input;
        return;
    }
    const int32_t p = clamp_player(m->current_player);
    // Same limit as for keys, with the input going to the player's gamepad binds.
    if (b >= 0 && b < launcher_model_active_button_count(m, p))
        m->settings.pad_binds[p][b] = input;
}

void launcher_model_cancel_capture(LauncherModel* m)
{
    if (m)
        end_button_capture(m);
}

void launcher_model_begin_hk_capture(LauncherModel* m, int32_t hotkey)
{
    if (m == nullptr || hotkey < 0 || hotkey >= kLauncherHotkeyCount)
        return;
    // Ends a button, shortcut or map-all capture first, so its flags cannot claim the input meant
    // for the hotkey.
    end_button_capture(m);
    m->camera_capture = false;
    m->hotkey_capture = true;
    m->hotkey_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel* m)
{
    if (m)
        m->hotkey_capture = false;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int32_t index)
{
    // The limit matches the twelve camera texts held in the model.
    if (m == nullptr || index < 0 || index >= kCameraKeys)
        return;
    end_button_capture(m);
    m->hotkey_capture = false;
    m->camera_capture = true;
    m->camera_index = index;
}

void launcher_model_cancel_camera_capture(LauncherModel* m)
{
    if (m)
        m->camera_capture = false;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int32_t player)
{
    // Without the host's factory settings nothing is copied, so existing binds are not overwritten
    // from a defaults record that was never filled.
    if (m == nullptr || !m->offers_host_shortcuts || !m->defaults_available)
        return;
    const int32_t p = clamp_player(player);
    // Replaces all of this player's key and gamepad binds; the other players keep theirs.
    std::copy(std::begin(m->defaults.key_binds[p]), std::end(m->defaults.key_binds[p]), m->settings.key_binds[p]);
    std::copy(std::begin(m->defaults.pad_binds[p]), std::end(m->defaults.pad_binds[p]), m->settings.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m)
{
    if (m == nullptr || !m->offers_host_shortcuts || !m->defaults_available)
        return;
    // The shortcuts are shared by all players, so there is no player index, and keys and gamepad
    // inputs are restored together.
    std::copy(std::begin(m->defaults.shortcut_keys), std::end(m->defaults.shortcut_keys), m->settings.shortcut_keys);
    std::copy(std::begin(m->defaults.shortcut_pads), std::end(m->defaults.shortcut_pads), m->settings.shortcut_pads);
}
