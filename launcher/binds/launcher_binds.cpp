/*
 * Sits between the launcher model and the binding stores: user edits go to a store, and the labels
 * shown are read back from it. psx(m) picks the route; that row uses a keyboard file plus gamepad
 * profiles keyed by GUID, while other rows are passed to the sibling functions. Loading has to
 * come first, because it sets the paths the other calls use. Most public functions take players
 * counted from 1, while p is the index from 0 into the model's arrays. Syncing matches players to
 * connected pads, and the launch step writes their profiles out.
 */
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/binds/launcher_binds_rows.h"
#include "launcher/binds/launcher_hotkeys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/binds/keybind_file.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/model/launcher_model_record.h"
#include "platform/sdl_shim.h"

using namespace launcher_binds_detail;

namespace {

constexpr int kPathBytes = 1024;
constexpr int kMaxDeadzonePct = 100;
constexpr int kAlternateSlot = 1;
constexpr size_t kGuidTail = 8;

// Shared by all gamepad profile calls in this file. It holds a bare file name until
// launcher_binds_load puts the folder of the keybinds file in front.
char psx_input_ini_path[kPathBytes] = "input.ini";

bool valid_player(int player) { return player >= 1 && player <= kLauncherMaxPlayers; }
// "Gamepad" counts as missing too: it is a placeholder that must not hide a better name from the
// profile or the pad.
bool name_missing(const char* name) { return name == nullptr || name[0] == '\0' || std::strcmp(name, "Gamepad") == 0; }

// Returns a pointer into the model's settings, not a copy. It shows whatever the model holds at
// the time, so code that changes a player's source must copy the text first if it still needs the
// old GUID.
const char* guid_of(const LauncherModel* m, int p) { return m->settings.pad_device[p]; }
bool gamepad_player(const LauncherModel* m, int p) { return m->settings.player_source[p] == kSourceGamepad; }

// Uses the end of the GUID to tell pads apart: "0123456789abcdef" gives "Controller …89abcdef". A
// GUID under eight characters is shown whole, and a null or empty one gives plain "Controller".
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

// The result points into the caller's array and lasts as long as that does. A count of 0 gives
// null without touching pads, so a null array is fine then.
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
    // Pads without a GUID are passed over here, yet the fallback below may still return one, or
    // one that another player already uses. Null comes back just when the list is empty.
    for (int i = 0; i < count; ++i)
        if (pads[i].guid[0] != '\0' && !guid_taken(m, p, pads[i].guid, limit))
            return &pads[i];
    return count > 0 ? &pads[0] : nullptr;
}

void assign_pad(LauncherModel* m, int p, const LauncherPadInfo& pad)
{
    launcher_model_set_source(m, p, kSourceGamepad, pad.instance_id, pad.name, pad.guid);
}

// Settings can hold any number, so it is limited to 0 to 100 percent before it goes into a
// profile; 130 is saved as 100.
int clamped_deadzone(const LauncherModel* m, int p) { return std::clamp(m->settings.deadzone_pct[p], 0, kMaxDeadzonePct); }

}  // namespace

const char* launcher_binds_input_ini_path() { return psx_input_ini_path; }

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* bind_path)
{
    g_launcher_config_path = config_path && config_path[0] ? config_path : "config.ini";
    g_launcher_keybinds_path = bind_path && bind_path[0] ? bind_path : "keybinds.ini";
    const std::string& b = g_launcher_keybinds_path;
    const size_t sep = bind_path && bind_path[0] ? b.find_last_of("/\\") : std::string::npos;
    // The profile file lives beside the keybinds file: "cfg/keybinds.ini" gives "cfg/input.ini".
    // Without a folder in the path it is the bare name.
    const std::string ini = sep == std::string::npos ? std::string("input.ini") : b.substr(0, sep + 1) + "input.ini";
    launcher_copy_text(psx_input_ini_path, sizeof psx_input_ini_path, ini.c_str());
    // The paths are set by now, so a call without a model still prepares the calls that need just
    // a path.
    if (m == nullptr)
        return;
    const bool path_given = bind_path && bind_path[0];
    if (psx(m)) {
        // Both stores are loaded before the names are filled in, because the names come from the
        // gamepad profiles.
        kui_psx_binds_init(g_launcher_keybinds_path.c_str());
        kui_psx_pad_binds_init(psx_input_ini_path);
        launcher_binds_hydrate_psx_pad_names(m);
    } else {
        sibling_load(m, bind_path);
    }
    // The default file name applies to the PSX row alone. For other rows an absent path is
    // recorded as an empty string, after sibling_load has received the caller's original argument.
    if (!path_given && !psx(m))
        g_launcher_keybinds_path.clear();
    // Labels are made last, since they are read from the stores loaded above.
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
        sibling_reload(m, player);
        return;
    }
    const int p = player - 1;
    const char* keys = g_launcher_keybinds_path.c_str();
    for (int i = 0; i < kKeybindInputs; ++i) {
        // The keyboard store has rows for kKeybindPlayers players, and players past that show an
        // unbound label instead of reading outside it. Gamepad labels depend on the GUID, so they
        // are fetched for every player.
        const bool keyboard_player = p < kKeybindPlayers;
        launcher_binds_key_label(keyboard_player ? kui_psx_binds_get_slot(keys, p, i, 0) : kKeyUnbound,
                                 m->key_text[p][i], kLauncherBindTextBytes);
        launcher_binds_key_label(keyboard_player ? kui_psx_binds_get_slot(keys, p, i, kAlternateSlot) : kKeyUnbound,
                                 m->key_text_2[p][i], kLauncherBindTextBytes);
        kui_psx_pad_binds_label(psx_input_ini_path, guid_of(m, p), i, m->pad_text[p][i], kLauncherBindTextBytes);
    }
}

void launcher_binds_set_button(LauncherModel* m, int player, int input, int32_t code)
{
    if (m == nullptr || !valid_player(player))
        return;
    if (psx(m))
        launcher_binds_set_button_slot(m, player, input, 0, code);
    else
        sibling_set_button(m, player, input, code);
}

void launcher_binds_set_button_slot(LauncherModel* m, int player, int input, int slot, int32_t code)
{
    if (!psx(m) || !valid_player(player) || input < 0 || input >= kKeybindInputs)
        return;
    const int p = player - 1;
    std::string why;
    const bool saved = kui_psx_binds_set_slot(g_launcher_keybinds_path.c_str(), p, input, slot, code, &why);
    note_saved(m, saved, g_launcher_keybinds_path.c_str(), why);
    // Reads the code back instead of showing the one passed in, so the label matches what the
    // store holds even when the save failed.
    const int32_t stored = kui_psx_binds_get_slot(g_launcher_keybinds_path.c_str(), p, input, slot);
    launcher_binds_key_label(stored, slot == kAlternateSlot ? m->key_text_2[p][input] : m->key_text[p][input],
                             kLauncherBindTextBytes);
}

void launcher_binds_set_pad_button(LauncherModel* m, int player, int input, int32_t kind, int32_t sdl_id,
                                   int32_t direction)
{
    if (m == nullptr || !valid_player(player) || input < 0)
        return;
    if (!psx(m)) {
        sibling_set_pad_button(m, player, input, kind, sdl_id, direction);
        return;
    }
    if (input >= kKeybindInputs)
        return;
    const int p = player - 1;
    const char* guid = guid_of(m, p);
    // Gamepad binds belong to a GUID, not to a player number, so without one there is no profile
    // to change.
    if (guid[0] == '\0')
        return;
    std::string why;
    const bool saved = kui_psx_pad_binds_set(psx_input_ini_path, guid, input, kind, sdl_id, direction, &why);
    note_saved(m, saved, psx_input_ini_path, why);
    // The pad's name is recorded just after the bind was saved. The label below is refreshed in
    // either case, from the store.
    if (saved)
        kui_psx_pad_binds_remember(psx_input_ini_path, guid, m->pad_name[p], -1);
    kui_psx_pad_binds_label(psx_input_ini_path, guid, input, m->pad_text[p][input], kLauncherBindTextBytes);
}

void launcher_binds_reset_player(LauncherModel* m, int player)
{
    if (m == nullptr || !valid_player(player))
        return;
    const int p = player - 1;
    if (!psx(m)) {
        sibling_reset_player(m, player);
        return;
    }
    std::string why;
    // The GUID decides what is reset: a player with one gets the pad profile reset and keeps the
    // keyboard binds, and a player without one gets the keyboard row reset. The player's source is
    // not consulted.
    if (guid_of(m, p)[0] != '\0')
        note_saved(m, kui_psx_pad_binds_reset(psx_input_ini_path, guid_of(m, p), &why), psx_input_ini_path, why);
    else
        note_saved(m, kui_psx_binds_reset(g_launcher_keybinds_path.c_str(), p, &why), g_launcher_keybinds_path.c_str(),
                   why);
    reload_player_display(m, player);
}

// True just for the "n64" profile and a player whose source is a gamepad; a null model or a
// profile not yet set gives 0.
int launcher_binds_wants_pad_capture(const LauncherModel* m, int player)
{
    return m && m->profile && lps_streq_ci(m->profile->id, "n64") && valid_player(player) &&
           gamepad_player(m, player - 1);
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m)
{
    if (!psx(m))
        return;
    for (int p = 0; p < kLauncherMaxPlayers; ++p) {
        // Names that are already usable stay. Just Gamepad players with a GUID and no real name
        // are filled in, from the saved profile first and from the GUID otherwise.
        if (!gamepad_player(m, p) || guid_of(m, p)[0] == '\0' || !name_missing(m->pad_name[p]))
            continue;
        const std::string stored = profile_name(guid_of(m, p));
        set_display_name(m, p, name_missing(stored.c_str()) ? fallback_pad_label(guid_of(m, p)).c_str() : stored.c_str());
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index)
{
    if (!psx(m))
        return;
    // Takes an index from 0, unlike the functions that take a player number, and clamps it instead
    // of rejecting it: -1 acts on the first player. That is why the refresh at the end passes p +
    // 1.
    const int p = std::clamp(player_index, 0, kLauncherMaxPlayers - 1);
    if (!gamepad_player(m, p) || guid_of(m, p)[0] == '\0')
        return;
    const std::string stored = profile_name(guid_of(m, p));
    if (!name_missing(stored.c_str()))
        set_display_name(m, p, stored.c_str());
    // The profile's deadzone replaces the one in the model's settings, so switching to a known pad
    // brings its tuning along.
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
    // An unusable name is replaced before saving, so the placeholder does not end up in the
    // profile. The model takes over the name just when the save succeeds.
    const std::string name = name_missing(m->pad_name[p]) ? fallback_pad_label(guid) : std::string(m->pad_name[p]);
    std::string why;
    // The custom flag is read from the profile and handed back with the save, so storing other
    // values does not turn a name the user chose into an automatic one, or the reverse.
    const bool saved = kui_psx_pad_binds_save_profile(psx_input_ini_path, guid, name.c_str(),
                                                      kui_psx_pad_binds_name_is_custom(psx_input_ini_path, guid),
                                                      clamped_deadzone(m, p), &why);
    note_saved(m, saved, psx_input_ini_path, why);
    if (saved)
        set_display_name(m, p, name.c_str());
    reload_player_display(m, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name)
{
    if (!psx(m) || !valid_player(player) || name == nullptr || name[0] == '\0' || guid_of(m, player - 1)[0] == '\0')
        return;
    std::string why;
    const bool saved = kui_psx_pad_binds_rename(psx_input_ini_path, guid_of(m, player - 1), name, &why);
    note_saved(m, saved, psx_input_ini_path, why);
    // After a failed save the model keeps the old name, so the screen and the file agree.
    if (saved)
        set_display_name(m, player - 1, name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player)
{
    if (!psx(m) || !valid_player(player) || guid_of(m, player - 1)[0] == '\0')
        return;
    // A copy is needed because guid_of points into the settings, and the loop below clears the
    // GUID of the very player it came from. Comparing through the pointer would then miss later
    // players with the same pad.
    const std::string guid = guid_of(m, player - 1);
    std::string why;
    const bool saved = kui_psx_pad_binds_delete(psx_input_ini_path, guid.c_str(), &why);
    note_saved(m, saved, psx_input_ini_path, why);
    if (!saved)
        return;
    // Every Gamepad player with the deleted GUID goes back to the keyboard, not just the one asked
    // for. This happens after a successful delete alone; on failure the assignments stay.
    for (int p = 0; p < kLauncherMaxPlayers; ++p)
        if (gamepad_player(m, p) && guid == guid_of(m, p))
            launcher_model_set_source(m, p, kSourceKeyboard, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

int launcher_binds_psx_known_count() { return kui_psx_pad_binds_known_count(psx_input_ini_path); }

// A result of 0 means there is no profile at that position, which is how the loop in the sync
// function knows where to stop.
int launcher_binds_psx_known_at(int position, char* guid, int guid_size, char* name, int name_size)
{
    return kui_psx_pad_binds_known_at(psx_input_ini_path, position, guid, size_t(guid_size), name, size_t(name_size));
}

int launcher_binds_psx_name_is_custom(const char* guid)
{
    return guid && guid[0] ? kui_psx_pad_binds_name_is_custom(psx_input_ini_path, guid) : 0;
}

void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads, int count)
{
    if (!psx(m))
        return;
    // A null list is treated as no connected pads, so players are still given names from their
    // profiles.
    count = pads ? count : 0;
    const int visible = launcher_model_visible_player_count(m);
    for (int p = 0; p < visible; ++p) {
        if (!gamepad_player(m, p))
            continue;
        // A Gamepad player without a GUID first gets a connected pad, preferably one no other
        // player has. With nothing connected, the loop below gives the first known profile not in
        // use; its instance id is 0 because no device stands behind it yet.
        if (guid_of(m, p)[0] == '\0') {
            if (const LauncherPadInfo* pad = free_pad(m, p, pads, count, kLauncherMaxPlayers)) {
                assign_pad(m, p, *pad);
                continue;
            }
            char guid[40], name[64];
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
            // The instance id belongs to the current connection, so it is refreshed on each sync
            // while the GUID keeps the assignment.
            m->pad_instance[p] = pad->instance_id;
            // A name the user chose wins over the one the pad reports. Otherwise the reported name
            // is taken and remembered, but just when it differs. The comparison stops at the
            // field's size less one, because a longer name is stored cut short and would otherwise
            // look new, and be recorded again, on each sync.
            if (launcher_binds_psx_name_is_custom(guid)) {
                if (!stored.empty())
                    set_display_name(m, p, stored.c_str());
            } else if (!name_missing(pad->name) && std::strncmp(m->pad_name[p], pad->name, sizeof m->pad_name[p] - 1) != 0) {
                set_display_name(m, p, pad->name);
                kui_psx_pad_binds_remember(psx_input_ini_path, guid, m->pad_name[p], -1);
            }
            if (name_missing(m->pad_name[p]))
                set_display_name(m, p, fallback_pad_label(guid).c_str());
        } else {
            // The pad is not connected: the GUID stays so the player gets the same pad back on
            // reconnection, and 0 marks that there is no live device. The profile's name is
            // preferred, then the current one, then the fallback.
            m->pad_instance[p] = 0;
            if (!name_missing(stored.c_str()))
                set_display_name(m, p, stored.c_str());
            else if (name_missing(m->pad_name[p]))
                set_display_name(m, p, fallback_pad_label(guid).c_str());
        }
    }
}

void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads, int count)
{
    if (!psx(m))
        return;
    count = pads ? count : 0;
    // Covers all players, including those not visible in the launcher, so each Gamepad player with
    // a GUID has its profile written before the game starts.
    for (int p = 0; p < kLauncherMaxPlayers; ++p) {
        if (!gamepad_player(m, p))
            continue;
        // The limit p makes free_pad look at earlier players alone, as later ones have not had
        // their turn. With two unassigned players and pads A and B, the first takes A and the
        // second B; with A alone, both get A. The count check is needed because free_pad returns
        // null for an empty list, and the result is dereferenced here.
        if (guid_of(m, p)[0] == '\0' && count > 0)
            assign_pad(m, p, *free_pad(m, p, pads, count, p));
        // Read again after the assignment, which may have filled it in. It can still be empty when
        // no pad is connected or the pad has no GUID, and then there is no profile to save.
        const char* guid = guid_of(m, p);
        if (guid[0] == '\0')
            continue;
        // A custom name is taken from the profile and kept. Without one, the connected pad's own
        // name comes first, then the name in the model, then the fallback.
        const int custom = launcher_binds_psx_name_is_custom(guid);
        std::string name;
        if (custom) {
            name = profile_name(guid);
            if (name.empty())
                name = fallback_pad_label(guid);
        } else {
            name = name_missing(m->pad_name[p]) ? fallback_pad_label(guid) : std::string(m->pad_name[p]);
            if (const LauncherPadInfo* pad = pad_with_guid(pads, count, guid); pad && pad->name[0] != '\0') {
                name = pad->name;
                set_display_name(m, p, pad->name);
                m->pad_instance[p] = pad->instance_id;
            }
        }
        // The outcome is not checked: a failed write does not hold up the launch, and the loop
        // goes on to the next player.
        kui_psx_pad_binds_save_profile(psx_input_ini_path, guid, name.c_str(), custom, clamped_deadzone(m, p));
    }
}
