/*
 * Loads, edits and resets input bindings for several console rows and keeps the label texts in the
 * LauncherModel in step with them. The profile id picks the store: PlayStation, N64, NES, Genesis
 * and Game Boy rows have their own, and the others share a generic two-player one.
 * launcher_binds_load comes first, since it sets the file-scope paths the other calls work with. A
 * setter writes its store and then rebuilds the labels it affects. PlayStation pads have profiles
 * keyed by GUID, so the later functions match players to connected or remembered pads and carry
 * names and dead zones between model and profile.
 */
#include "launcher/launcher_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "launcher/gb_binds.h"
#include "launcher/genesis_binds.h"
#include "launcher/keelui_keybinds.h"
#include "launcher/keybind_file.h"
#include "launcher/launcher_ini.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_players.h"
#include "launcher/n64_binds.h"
#include "launcher/nes_binds.h"
#include "launcher/psx_binds.h"
#include "launcher/psx_pad_binds.h"
#include "launcher/snes_gamepad.h"
#include "platform/sdl_shim.h"

namespace {

constexpr int kPathBytes = 1024;
constexpr int kMaxDeadzonePct = 100;
constexpr int kAlternateSlot = 1;
constexpr size_t kGuidTail = 8;
constexpr const char* kUnbound = "(unbound)";

// Empty after a load without a bind path, except on the PlayStation row; row_file then chooses the
// name.
std::string g_launcher_keybinds_path = "keybinds.ini";
std::string g_launcher_config_path = "config.ini";
// Holds the PlayStation pad profiles; launcher_binds_load places it in the directory of the bind
// file.
char psx_input_ini_path[kPathBytes] = "input.ini";

// A null model or profile matches no row. A model without a profile therefore ends up with the
// generic rows.
bool row_is(const LauncherModel* m, const char* id) { return m && m->profile && lps_streq_ci(m->profile->id, id); }
bool psx(const LauncherModel* m) { return row_is(m, "psx"); }
bool gb_row(const LauncherModel* m) { return row_is(m, "gb") || row_is(m, "gbc"); }
// Rows served by the generic two-player store.
bool generic_row(const LauncherModel* m)
{
    return m && !psx(m) && !row_is(m, "n64") && !row_is(m, "nes") && !row_is(m, "genesis") && !gb_row(m);
}

constexpr int kNesKeysShown = 8, kGenesisKeysShown = 12, kGbKeysShown = 8, kN64Fields = 18;
// The generic store's input shown at each position of the SNES and the handheld-advance rows.
constexpr int kKbIndexSnes[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Leaves out store inputs 2 and 3, which the SNES table shows at positions 6 and 7; position 6
// here is input 4.
constexpr int kGbaKbIndex[] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// A path other than the default name wins for all rows. The result can point into
// g_launcher_keybinds_path, so it must not be kept across a load.
const char* row_file(const LauncherModel* m)
{
    if (!g_launcher_keybinds_path.empty() && g_launcher_keybinds_path != "keybinds.ini")
        return g_launcher_keybinds_path.c_str();
    if (row_is(m, "n64"))
        return "input.cfg";
    if (row_is(m, "genesis"))
        return "settings.ini";
    if (gb_row(m))
        return "runtime_prefs.ini";
    return "keybinds.ini";
}

// The generic row's index table and its length.
const int* generic_index(const LauncherModel* m, int* count)
{
    if (row_is(m, "gba")) {
        *count = int(std::size(kGbaKbIndex));
        return kGbaKbIndex;
    }
    *count = int(std::size(kKbIndexSnes));
    return kKbIndexSnes;
}

// N64 bindings are stored per device, 1 for a gamepad and 0 for anything else. Players with the
// same kind of source therefore share one set.
int n64_device(const LauncherModel* m, int p) { return m->settings.player_source[p] == kSourceGamepad ? 1 : 0; }

// Kind 1 is a button and kind 2 an axis with its direction as a sign; other kinds read as unbound.
// An unnamed axis with direction -1 gives "axis-". The buffer must hold kLauncherBindTextBytes.
void genesis_pad_label(int32_t kind, int32_t id, int32_t direction, char* out)
{
    std::string text = "(unbound)";
    if (kind == 1) {
        const char* name = platform::sdl_gamepad_button_name(id);
        text = name && name[0] ? name : "(unbound)";
    } else if (kind == 2) {
        const char* name = platform::sdl_gamepad_axis_name(id);
        text = std::string(name && name[0] ? name : "axis") + (direction < 0 ? "-" : "+");
    }
    launcher_copy_text(out, kLauncherBindTextBytes, text.c_str());
}

// The labels of a row other than the PlayStation one.
void reload_sibling_display(LauncherModel* m, int player)
{
    const int p = player - 1;
    const char* file = row_file(m);
    if (row_is(m, "n64")) {
        // Slot 0 fills the main label and slot 1 the second one. This happens for each valid
        // player, as the two-player limit comes after this branch.
        for (int f = 0; f < kN64Fields; ++f) {
            int32_t kind = 0, value = 0;
            kui_n64_binds_get(file, n64_device(m, p), f, 0, &kind, &value);
            kui_n64_binds_label(kind, value, m->key_text[p][f], kLauncherBindTextBytes);
            kui_n64_binds_get(file, n64_device(m, p), f, 1, &kind, &value);
            kui_n64_binds_label(kind, value, m->key_text_2[p][f], kLauncherBindTextBytes);
        }
        return;
    }
    // From here on only players 1 and 2 are served, and only player 1 on a Game Boy row. The
    // labels of other seats stay as they are.
    if (player > 2 || (gb_row(m) && player != 1))
        return;
    if (row_is(m, "nes")) {
        for (int i = 0; i < kNesKeysShown; ++i)
            launcher_binds_key_label(kui_nes_binds_get(file, p, i), m->key_text[p][i], kLauncherBindTextBytes);
    } else if (row_is(m, "genesis")) {
        for (int i = 0; i < kGenesisKeysShown; ++i) {
            launcher_binds_key_label(kui_genesis_binds_get_key(file, p, i), m->key_text[p][i], kLauncherBindTextBytes);
            int32_t kind = 0, id = 0, dir = 0;
            kui_genesis_binds_get_pad(file, p, i, &kind, &id, &dir);
            genesis_pad_label(kind, id, dir, m->pad_text[p][i]);
        }
    } else if (gb_row(m)) {
        for (int i = 0; i < kGbKeysShown; ++i)
            launcher_binds_key_label(kui_gb_binds_get(file, i), m->key_text[0][i], kLauncherBindTextBytes);
    } else {
        int count = 0;
        // The table turns a page position into a store input. This store also takes the player
        // counted from 1, where the NES and Genesis ones take the zero-based p.
        const int* index = generic_index(m, &count);
        for (int i = 0; i < count; ++i)
            launcher_binds_key_label(keelui_keybinds_get_button(player, index[i]), m->key_text[p][i],
                                     kLauncherBindTextBytes);
        if (row_is(m, "snes")) {
            // SNES pad bindings live in the config file in an order of their own, so
            // kSnesUiToGamepadConfig maps each page position to its entry there.
            SnesPadOrder order;
            snes_gamepad_read_config_order(g_launcher_config_path.c_str(), p, order);
            for (int i = 0; i < kSnesPadEntries; ++i)
                snes_gamepad_label(order[kSnesUiToGamepadConfig[i]], m->pad_text[p][i], kLauncherBindTextBytes);
        }
    }
}
bool valid_player(int player) { return player >= 1 && player <= kLauncherMaxPlayers; }
// The placeholder "Gamepad" counts as no name, so that a stored name or a GUID label can take its
// place.
bool name_missing(const char* name) { return name == nullptr || name[0] == '\0' || std::strcmp(name, "Gamepad") == 0; }

const char* guid_of(const LauncherModel* m, int p) { return m->settings.pad_device[p]; }
bool gamepad_player(const LauncherModel* m, int p) { return m->settings.player_source[p] == kSourceGamepad; }

// Shows the last kGuidTail characters, which is enough to tell pads apart on screen: a GUID ending
// in 0123abcd gives "Controller …0123abcd". A GUID shorter than that is shown whole, and a null or
// empty one gives the bare word.
std::string fallback_pad_label(const char* guid)
{
    const size_t len = guid ? std::strlen(guid) : 0;
    if (len >= kGuidTail)
        return "Controller \u2026" + std::string(guid + len - kGuidTail);
    return len > 0 ? "Controller " + std::string(guid) : "Controller";
}

void set_display_name(LauncherModel* m, int p, const char* name)
{
    launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], name);
}

std::string profile_name(const char* guid)
{
    char name[64];
    kui_psx_pad_binds_name(psx_input_ini_path, guid, name, sizeof name);
    return name;
}

// True when a Gamepad player other than `p` (of those before `limit`) carries the GUID.
bool guid_taken(const LauncherModel* m, int p, const char* guid, int limit)
{
    for (int q = 0; q < limit; ++q)
        if (q != p && gamepad_player(m, q) && std::strcmp(guid_of(m, q), guid) == 0)
            return true;
    return false;
}

// With a count of 0 the list is never read. Callers that may get a null list set the count to 0
// first.
const LauncherPadInfo* pad_with_guid(const LauncherPadInfo* pads, int count, const char* guid)
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(pads[i].guid, guid) == 0)
            return &pads[i];
    return nullptr;
}

// The first connected pad no other Gamepad player (of those before `limit`) uses, else the first.
const LauncherPadInfo* free_pad(const LauncherModel* m, int p, const LauncherPadInfo* pads, int count, int limit)
{
    // A pad without a GUID is passed over because the GUID is how use by another player is
    // detected. The fallback below can still return such a pad, or one already in use; null comes
    // back only when the list is empty.
    for (int i = 0; i < count; ++i)
        if (pads[i].guid[0] != '\0' && !guid_taken(m, p, pads[i].guid, limit))
            return &pads[i];
    return count > 0 ? &pads[0] : nullptr;
}

void assign_pad(LauncherModel* m, int p, const LauncherPadInfo& pad)
{
    launcher_model_set_source(m, p, kSourceGamepad, pad.instance_id, pad.name, pad.guid);
}

// Limits only the value handed to a profile, so a setting of 130 is saved as 100 while the setting
// itself stays unchanged.
int clamped_deadzone(const LauncherModel* m, int p) { return std::clamp(m->settings.deadzone_pct[p], 0, kMaxDeadzonePct); }

}  // namespace

const char* launcher_binds_input_ini_path() { return psx_input_ini_path; }

// A code is unbound when it equals kKeyUnbound or when its name is "None"; both show the same
// text.
void launcher_binds_key_label(int32_t code, char* out, int size)
{
    const std::string name = code == kKeyUnbound ? std::string(kUnbound) : keybind_code_name(code);
    launcher_copy_text(out, size_t(size), name == "None" ? kUnbound : name.c_str());
}

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* bind_path)
{
    g_launcher_config_path = config_path && config_path[0] ? config_path : "config.ini";
    g_launcher_keybinds_path = bind_path && bind_path[0] ? bind_path : "keybinds.ini";
    const std::string& b = g_launcher_keybinds_path;
    const size_t sep = bind_path && bind_path[0] ? b.find_last_of("/\\") : std::string::npos;
    // Puts input.ini beside the given bind file, so saves/keys.ini leads to saves/input.ini.
    // Either slash is accepted as separator, and a bare file name gives a bare input.ini.
    const std::string ini = sep == std::string::npos ? std::string("input.ini") : b.substr(0, sep + 1) + "input.ini";
    launcher_copy_text(psx_input_ini_path, sizeof psx_input_ini_path, ini.c_str());
    // The paths are already set at this point, so the calls that need no model work after a load
    // with a null one.
    if (m == nullptr)
        return;
    const bool path_given = bind_path && bind_path[0];
    if (psx(m)) {
        kui_psx_binds_init(g_launcher_keybinds_path.c_str());
        kui_psx_pad_binds_init(psx_input_ini_path);
        // Has to follow the pad store's init, because it looks up names in the profiles.
        launcher_binds_hydrate_psx_pad_names(m);
    } else if (row_is(m, "n64")) {
        kui_n64_binds_init(path_given ? bind_path : "input.cfg");
    } else if (row_is(m, "nes")) {
        kui_nes_binds_init(row_file(m));
        kui_nes_zapper_get(row_file(m), &m->zapper_mouse, &m->zapper_crosshair);
    } else if (row_is(m, "genesis")) {
        kui_genesis_binds_init(path_given ? bind_path : "settings.ini");
    } else if (gb_row(m)) {
        kui_gb_binds_init(path_given ? bind_path : "runtime_prefs.ini");
    } else {
        keelui_keybinds_init(nullptr);
    }
    // row_file gives the same answer for an empty path as for the default name. The PlayStation
    // row keeps its path because its calls hand the string straight to the store.
    if (!path_given && !psx(m))
        g_launcher_keybinds_path.clear();
    launcher_binds_refresh(m);
    launcher_binds_refresh_camera(m);
    launcher_binds_load_hotkey_labels(m, g_launcher_config_path.c_str());
}

void launcher_binds_refresh(LauncherModel* m)
{
    for (int player = 1; player <= kLauncherMaxPlayers; ++player)
        reload_player_display(m, player);
}

void reload_player_display(LauncherModel* m, int player)
{
    if (m == nullptr || !valid_player(player))
        return;
    if (!psx(m)) {
        reload_sibling_display(m, player);
        return;
    }
    const int p = player - 1;
    const char* keys = g_launcher_keybinds_path.c_str();
    for (int i = 0; i < kKeybindInputs; ++i) {
        // The keyboard store covers only kKeybindPlayers seats, so later seats show unbound keys.
        // Their pad labels are still filled, as those are looked up by GUID and not by seat.
        const bool keyboard_player = p < kKeybindPlayers;
        launcher_binds_key_label(keyboard_player ? kui_psx_binds_get_slot(keys, p, i, 0) : kKeyUnbound,
                                 m->key_text[p][i], kLauncherBindTextBytes);
        launcher_binds_key_label(keyboard_player ? kui_psx_binds_get_slot(keys, p, i, kAlternateSlot) : kKeyUnbound,
                                 m->key_text_2[p][i], kLauncherBindTextBytes);
        kui_psx_pad_binds_label(psx_input_ini_path, guid_of(m, p), i, m->pad_text[p][i], kLauncherBindTextBytes);
    }
}

// Sends one key to the store of the current row. The PlayStation and N64 branches use slot 0 and
// leave the label update to the function they call; the other rows share the reload at the end.
void launcher_binds_set_button(LauncherModel* m, int player, int input, int32_t code)
{
    if (m == nullptr || !valid_player(player))
        return;
    if (psx(m)) {
        launcher_binds_set_button_slot(m, player, input, 0, code);
        return;
    }
    if (row_is(m, "n64")) {
        launcher_binds_set_field(m, player, input, 0, kN64Key, code);
        return;
    }
    const int p = player - 1;
    const char* file = row_file(m);
    // A negative input has to stop here, since the branches below test only the upper bound before
    // using it.
    if (player > 2 || input < 0)
        return;
    if (row_is(m, "nes") && input < kNesKeysShown) {
        kui_nes_binds_set(file, p, input, code);
    } else if (row_is(m, "genesis") && input < kGenesisKeysShown) {
        kui_genesis_binds_set_key(file, p, input, code);
    } else if (gb_row(m) && player == 1 && input < kGbKeysShown) {
        kui_gb_binds_set(file, input, code);
    } else if (generic_row(m)) {
        int count = 0;
        const int* index = generic_index(m, &count);
        if (input >= count)
            return;
        // The input is a page position, not a store input: on the SNES row position 4 sets store
        // input 0. The change is saved at once.
        keelui_keybinds_set_button(player, index[input], code);
        keelui_keybinds_save();
    }
    reload_player_display(m, player);
}

void launcher_binds_set_field(LauncherModel* m, int player, int field, int slot, int32_t kind, int32_t value)
{
    if (!row_is(m, "n64") || !valid_player(player))
        return;
    kui_n64_binds_set(row_file(m), n64_device(m, player - 1), field, slot, kind, value);
    // Rebuilds the labels of all players, because others with the same kind of source share the
    // binding just changed.
    launcher_binds_refresh(m);
}

// Works without a model too, writing to the default file; the model's copies are updated only when
// there is one.
void launcher_binds_set_zapper(LauncherModel* m, bool mouse, bool crosshair)
{
    kui_nes_zapper_set(m && !g_launcher_keybinds_path.empty() ? g_launcher_keybinds_path.c_str() : "keybinds.ini",
                       mouse, crosshair);
    if (m) {
        m->zapper_mouse = mouse;
        m->zapper_crosshair = crosshair;
    }
}

void launcher_binds_set_camera(LauncherModel* m, int key, int32_t code)
{
    if (!row_is(m, "nes") || key < 0 || key >= kNesCameraKeys)
        return;
    kui_nes_camera_bind_set(row_file(m), key, code);
    // The label is built from what the store now holds, not from the code passed in.
    launcher_binds_key_label(kui_nes_camera_bind_get(row_file(m), key), m->camera_text[key], kLauncherBindTextBytes);
}

void launcher_binds_reset_camera(LauncherModel* m)
{
    if (!row_is(m, "nes"))
        return;
    kui_nes_camera_bind_reset(row_file(m));
    // The reset gives no codes back, so the labels have to be read from the store again.
    launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel* m)
{
    // launcher_binds_load calls this whatever the row is, so other rows must pass through
    // untouched.
    if (!row_is(m, "nes"))
        return;
    for (int k = 0; k < kNesCameraKeys; ++k)
        launcher_binds_key_label(kui_nes_camera_bind_get(row_file(m), k), m->camera_text[k], kLauncherBindTextBytes);
}

void launcher_binds_set_button_slot(LauncherModel* m, int player, int input, int slot, int32_t code)
{
    if (!psx(m) || !valid_player(player) || input < 0 || input >= kKeybindInputs)
        return;
    const int p = player - 1;
    kui_psx_binds_set_slot(g_launcher_keybinds_path.c_str(), p, input, slot, code);
    // Reading the slot back makes the label show what the store kept, even where that differs from
    // the requested code. Any slot but the alternate one updates the main label.
    const int32_t stored = kui_psx_binds_get_slot(g_launcher_keybinds_path.c_str(), p, input, slot);
    launcher_binds_key_label(stored, slot == kAlternateSlot ? m->key_text_2[p][input] : m->key_text[p][input],
                             kLauncherBindTextBytes);
}

// SNES pad inputs go to the config file as names, Genesis ones to the row's bind file, and
// PlayStation ones to the profile of the player's GUID. Other rows ignore the call.
void launcher_binds_set_pad_button(LauncherModel* m, int player, int input, int32_t kind, int32_t sdl_id,
                                   int32_t direction)
{
    if (m == nullptr || !valid_player(player) || input < 0)
        return;
    if (row_is(m, "snes") && player <= 2 && input < kSnesPadEntries) {
        // An empty name means this row cannot express the pad input, so the old binding stays.
        const char* name = snes_gamepad_name_for(kind, sdl_id, direction);
        if (name[0] == '\0')
            return;
        SnesPadOrder order;
        // The player's whole order is read, changed in one entry and written back, which keeps the
        // other bindings. Writing a fresh order would lose them.
        snes_gamepad_read_config_order(g_launcher_config_path.c_str(), player - 1, order);
        launcher_copy_text(order[kSnesUiToGamepadConfig[input]], kSnesPadNameBytes, name);
        snes_gamepad_write_config_order(g_launcher_config_path.c_str(), player - 1, order);
        snes_gamepad_label(name, m->pad_text[player - 1][input], kLauncherBindTextBytes);
        return;
    }
    if (row_is(m, "genesis") && player <= 2 && input < kGenesisKeysShown) {
        kui_genesis_binds_set_pad(row_file(m), player - 1, input, kind, sdl_id, direction);
        reload_player_display(m, player);
        return;
    }
    if (!psx(m) || input >= kKeybindInputs)
        return;
    const int p = player - 1;
    const char* guid = guid_of(m, p);
    // Profiles are keyed by GUID, so without one there is nowhere to store the binding.
    if (guid[0] == '\0')
        return;
    kui_psx_pad_binds_set(psx_input_ini_path, guid, input, kind, sdl_id, direction);
    kui_psx_pad_binds_remember(psx_input_ini_path, guid, m->pad_name[p], -1);
    kui_psx_pad_binds_label(psx_input_ini_path, guid, input, m->pad_text[p][input], kLauncherBindTextBytes);
}

void launcher_binds_reset_player(LauncherModel* m, int player)
{
    if (m == nullptr || !valid_player(player))
        return;
    const int p = player - 1;
    if (!psx(m)) {
        const char* file = row_file(m);
        if (row_is(m, "n64"))
            kui_n64_binds_reset_device(file, n64_device(m, p));
        else if (player > 2 || (gb_row(m) && player != 1))
            return;
        else if (row_is(m, "nes"))
            kui_nes_binds_reset(file, p);
        else if (row_is(m, "genesis"))
            kui_genesis_binds_reset(file, p);
        else if (gb_row(m))
            kui_gb_binds_reset(file);
        else {
            keelui_keybinds_reset_player(player);
            keelui_keybinds_save();
            // SNES pad bindings are kept apart from the generic key store, so they need a reset of
            // their own.
            if (row_is(m, "snes"))
                snes_gamepad_reset_player(g_launcher_config_path.c_str(), p);
        }
        reload_player_display(m, player);
        return;
    }
    // A player with a GUID gets that pad's profile reset, which also affects others using the same
    // GUID. The keyboard bindings are reset only when there is no GUID.
    if (guid_of(m, p)[0] != '\0')
        kui_psx_pad_binds_reset(psx_input_ini_path, guid_of(m, p));
    else
        kui_psx_binds_reset(g_launcher_keybinds_path.c_str(), p);
    reload_player_display(m, player);
}

// Nonzero only for a Gamepad player on the N64 row, where the binding is stored under the gamepad
// device.
int launcher_binds_wants_pad_capture(const LauncherModel* m, int player)
{
    return m && m->profile && lps_streq_ci(m->profile->id, "n64") && valid_player(player) &&
           gamepad_player(m, player - 1);
}

// Names only Gamepad players that have a GUID but no real name, so a name already in the model is
// kept. The profile's name comes first and the GUID label is the last resort. No pad list is
// needed, which lets it run during the load.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m)
{
    if (!psx(m))
        return;
    for (int p = 0; p < kLauncherMaxPlayers; ++p) {
        if (!gamepad_player(m, p) || guid_of(m, p)[0] == '\0' || !name_missing(m->pad_name[p]))
            continue;
        const std::string stored = profile_name(guid_of(m, p));
        set_display_name(m, p, name_missing(stored.c_str()) ? fallback_pad_label(guid_of(m, p)).c_str() : stored.c_str());
    }
}

// Takes a zero-based index, unlike its neighbours that count players from 1, and clamps it instead
// of refusing it: -1 acts on the first player.
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index)
{
    if (!psx(m))
        return;
    const int p = std::clamp(player_index, 0, kLauncherMaxPlayers - 1);
    if (!gamepad_player(m, p) || guid_of(m, p)[0] == '\0')
        return;
    const std::string stored = profile_name(guid_of(m, p));
    if (!name_missing(stored.c_str()))
        set_display_name(m, p, stored.c_str());
    // The profile's dead zone replaces the player's setting, the reverse of what
    // launcher_binds_save_psx_gamepad does.
    m->settings.deadzone_pct[p] = kui_psx_pad_binds_deadzone(psx_input_ini_path, guid_of(m, p));
    reload_player_display(m, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player)
{
    if (!psx(m) || !valid_player(player))
        return;
    const int p = player - 1;
    const char* guid = guid_of(m, p);
    if (!gamepad_player(m, p) || guid[0] == '\0')
        return;
    const std::string name = name_missing(m->pad_name[p]) ? fallback_pad_label(guid) : std::string(m->pad_name[p]);
    // The custom mark is read from the profile and passed back, so saving does not change whether
    // the name counts as custom.
    kui_psx_pad_binds_save_profile(psx_input_ini_path, guid, name.c_str(),
                                   kui_psx_pad_binds_name_is_custom(psx_input_ini_path, guid), clamped_deadzone(m, p));
    set_display_name(m, p, name.c_str());
    reload_player_display(m, player);
}

// A null or empty name is refused, so a rename cannot blank a pad's name. The player needs a GUID,
// but the source is not checked.
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name)
{
    if (!psx(m) || !valid_player(player) || name == nullptr || name[0] == '\0' || guid_of(m, player - 1)[0] == '\0')
        return;
    kui_psx_pad_binds_rename(psx_input_ini_path, guid_of(m, player - 1), name);
    set_display_name(m, player - 1, name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player)
{
    if (!psx(m) || !valid_player(player) || guid_of(m, player - 1)[0] == '\0')
        return;
    // This must be a copy: guid_of points into the model, and launcher_model_set_source may change
    // that text while the loop still compares against it.
    const std::string guid = guid_of(m, player - 1);
    kui_psx_pad_binds_delete(psx_input_ini_path, guid.c_str());
    // All Gamepad players holding the deleted GUID go back to the keyboard, not just the one
    // passed in, which is why the labels of all players are rebuilt afterwards.
    for (int p = 0; p < kLauncherMaxPlayers; ++p)
        if (gamepad_player(m, p) && guid == guid_of(m, p))
            launcher_model_set_source(m, p, kSourceKeyboard, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

int launcher_binds_psx_known_count() { return kui_psx_pad_binds_known_count(psx_input_ini_path); }

// The loop in launcher_binds_sync_psx_pad_sources counts the position up from 0 and takes a zero
// answer as the end of the list.
int launcher_binds_psx_known_at(int position, char* guid, int guid_size, char* name, int name_size)
{
    return kui_psx_pad_binds_known_at(psx_input_ini_path, position, guid, size_t(guid_size), name, size_t(name_size));
}

// A null or empty GUID answers 0 without asking the store.
int launcher_binds_psx_name_is_custom(const char* guid)
{
    return guid && guid[0] ? kui_psx_pad_binds_name_is_custom(psx_input_ini_path, guid) : 0;
}

// Matches the visible Gamepad players to the pads now connected. A player without a GUID is given
// a connected pad or, failing that, a remembered one. A player with a GUID keeps it whether or not
// the pad is present; only the instance and the name follow the connection.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads, int count)
{
    if (!psx(m))
        return;
    count = pads ? count : 0;
    const int visible = launcher_model_visible_player_count(m);
    for (int p = 0; p < visible; ++p) {
        if (!gamepad_player(m, p))
            continue;
        if (guid_of(m, p)[0] == '\0') {
            // The limit covers hidden seats too, so their pads count as used. As free_pad falls
            // back to the first pad, the remembered ones below are tried only when nothing is
            // connected.
            if (const LauncherPadInfo* pad = free_pad(m, p, pads, count, kLauncherMaxPlayers)) {
                assign_pad(m, p, *pad);
                continue;
            }
            char guid[40], name[64];
            // Takes the first remembered GUID that no other Gamepad player holds. Instance 0 goes
            // with it because the pad is not connected. If all are held, the player stays without
            // a GUID.
            for (int i = 0; launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name); ++i)
                if (!guid_taken(m, p, guid, kLauncherMaxPlayers)) {
                    const std::string stored = profile_name(guid);
                    const std::string shown = name_missing(stored.c_str()) ? fallback_pad_label(guid) : stored;
                    launcher_model_set_source(m, p, kSourceGamepad, 0, shown.c_str(), guid);
                    break;
                }
            continue;
        }
        const char* guid = guid_of(m, p);
        const std::string stored = profile_name(guid);
        if (const LauncherPadInfo* pad = pad_with_guid(pads, count, guid)) {
            m->pad_instance[p] = pad->instance_id;
            // A custom name from the profile wins over the name the pad reports. Otherwise the
            // reported name is shown and remembered, but only when it differs.
            if (launcher_binds_psx_name_is_custom(guid)) {
                if (!stored.empty())
                    set_display_name(m, p, stored.c_str());
            } else if (!name_missing(pad->name) && std::strncmp(m->pad_name[p], pad->name, sizeof m->pad_name[p] - 1) != 0) {
                // The comparison stops at what pad_name can hold, so a long name that was cut to
                // fit does not look changed and get written again on each sync.
                set_display_name(m, p, pad->name);
                kui_psx_pad_binds_remember(psx_input_ini_path, guid, m->pad_name[p], -1);
            }
            if (name_missing(m->pad_name[p]))
                set_display_name(m, p, fallback_pad_label(guid).c_str());
        } else {
            // The GUID and the source stay, so the player gets the same pad back at a later sync
            // once it is connected again.
            m->pad_instance[p] = 0;
            if (!name_missing(stored.c_str()))
                set_display_name(m, p, stored.c_str());
            else if (name_missing(m->pad_name[p]))
                set_display_name(m, p, fallback_pad_label(guid).c_str());
        }
    }
}

// Saves a profile with name and dead zone for each Gamepad player that has a GUID or can be given
// one. It covers all seats, not only the visible ones, and pads that are not connected as well.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads, int count)
{
    if (!psx(m))
        return;
    count = pads ? count : 0;
    for (int p = 0; p < kLauncherMaxPlayers; ++p) {
        if (!gamepad_player(m, p))
            continue;
        // With p as the limit, only earlier players count as holding a pad, so seats are filled in
        // order. With two pads of different GUIDs and no one assigned, player 0 gets the first and
        // player 1 the second. The count test is needed because free_pad returns null for an empty
        // list, and the result is dereferenced here.
        if (guid_of(m, p)[0] == '\0' && count > 0)
            assign_pad(m, p, *free_pad(m, p, pads, count, p));
        // Read after the assignment, which may just have supplied the GUID. A pad that has none
        // leaves the player without a profile to save.
        const char* guid = guid_of(m, p);
        if (guid[0] == '\0')
            continue;
        const int custom = launcher_binds_psx_name_is_custom(guid);
        std::string name;
        if (custom) {
            // A custom name is taken from the profile and not from the model, and the pad's
            // reported name does not replace it.
            name = profile_name(guid);
            if (name.empty())
                name = fallback_pad_label(guid);
        } else {
            name = name_missing(m->pad_name[p]) ? fallback_pad_label(guid) : std::string(m->pad_name[p]);
            // For a name that is not custom, a connected pad's own name beats the one on display.
            // The displayed name or the GUID label remains when the pad is absent or reports no
            // name.
            if (const LauncherPadInfo* pad = pad_with_guid(pads, count, guid); pad && pad->name[0] != '\0') {
                name = pad->name;
                set_display_name(m, p, pad->name);
                m->pad_instance[p] = pad->instance_id;
            }
        }
        kui_psx_pad_binds_save_profile(psx_input_ini_path, guid, name.c_str(), custom, clamped_deadzone(m, p));
    }
}
