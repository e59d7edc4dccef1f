/*
 * Serves the sibling console rows by choosing, from the model's profile id, which bind store an
 * operation goes to. Loading opens the store, and reloading turns its codes into the model's
 * texts. An edit picks the file, writes the store and leaves the outcome in the bind message; the
 * text is then read back from the store, or for a SNES pad button made from the name just saved.
 * Players arrive as 1..8 and become 0-based for the model's arrays and most stores, while the
 * generic key store takes them 1-based.
 */
#include "launcher/binds/launcher_binds_rows.h"

#include <cstring>
#include <iterator>
#include <string>

#include "launcher/binds/gb_binds.h"
#include "launcher/binds/genesis_binds.h"
#include "launcher/binds/keelui_keybinds.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/binds/n64_binds.h"
#include "launcher/binds/nes_binds.h"
#include "launcher/binds/snes_gamepad.h"
#include "platform/sdl_shim.h"

namespace launcher_binds_detail {

namespace {

bool gb_row(const LauncherModel* m) { return row_is(m, "gb") || row_is(m, "gbc"); }
// Rows served by the generic two-player store.
bool generic_row(const LauncherModel* m)
{
    // Defined by exclusion, so a row with an id not listed here also uses the generic store. A row
    // that gets its own store must be added here as well as to the branches below.
    return m && !psx(m) && !row_is(m, "n64") && !row_is(m, "nes") && !row_is(m, "genesis") && !gb_row(m);
}

constexpr int kNesKeysShown = 8, kGenesisKeysShown = 12, kGbKeysShown = 8, kN64Fields = 18;
// The generic store's input shown at each position of the SNES and the handheld-advance rows.
constexpr int kKbIndexSnes[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Inputs 2 and 3 are left out: position 6 is input 4 here, but input 2 on the SNES row. The
// table's length is also the bound for edits.
constexpr int kGbaKbIndex[] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

const char* row_file(const LauncherModel* m)
{
    // The plain default name counts as no choice, so an N64 row loaded with "keybinds.ini" still
    // uses "input.cfg". The returned pointer can belong to the global string and must not be kept
    // across a change of that path.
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

// Takes the 0-based player. Every source other than Gamepad selects device 0, the keyboard.
int n64_device(const LauncherModel* m, int p) { return m->settings.player_source[p] == kSourceGamepad ? 1 : 0; }

void genesis_pad_label(int32_t kind, int32_t id, int32_t direction, char* out)
{
    std::string text = "(unbound)";
    if (kind == 1) {
        const char* name = platform::sdl_gamepad_button_name(id);
        text = name && name[0] ? name : "(unbound)";
    } else if (kind == 2) {
        const char* name = platform::sdl_gamepad_axis_name(id);
        // The sign is part of the binding: axis "leftx" with direction -1 reads "leftx-", and a
        // direction of 0 or more gives "leftx+". An axis without a name still shows as "axis-" or
        // "axis+".
        text = std::string(name && name[0] ? name : "axis") + (direction < 0 ? "-" : "+");
    }
    launcher_copy_text(out, kLauncherBindTextBytes, text.c_str());
}

// An edit of the generic store, saved; when the file cannot be written the old keys are put back.
template <class Edit>
void generic_edit(LauncherModel* m, Edit&& edit)
{
    int32_t before[kGenericPlayers][kGenericInputs];
    // The whole table is copied before edit() runs, since an edit may change one key or reset a
    // whole player, and a failed save has to undo either.
    std::memcpy(before, keelui_keybinds_get(), sizeof before);
    edit();
    std::string why;
    const bool saved = keelui_keybinds_save(&why);
    // Puts back every key of every player in memory, so the store agrees again with the file that
    // was not written. The setter counts players from 1, hence p + 1.
    if (!saved)
        for (int p = 0; p < kGenericPlayers; ++p)
            for (int i = 0; i < kGenericInputs; ++i)
                keelui_keybinds_set_button(p + 1, i, before[p][i]);
    note_saved(m, saved, keelui_keybinds_file(), why);
}

}  // namespace

void sibling_reload(LauncherModel* m, int player)
{
    const int p = player - 1;
    const char* file = row_file(m);
    if (row_is(m, "n64")) {
        // Each field has two slots, shown in key_text and key_text_2. Both come from the player's
        // current device, so a change of input source needs a reload to show the right bindings.
        for (int f = 0; f < kN64Fields; ++f) {
            int32_t kind = 0, value = 0;
            kui_n64_binds_get(file, n64_device(m, p), f, 0, &kind, &value);
            kui_n64_binds_label(kind, value, m->key_text[p][f], kLauncherBindTextBytes);
            kui_n64_binds_get(file, n64_device(m, p), f, 1, &kind, &value);
            kui_n64_binds_label(kind, value, m->key_text_2[p][f], kLauncherBindTextBytes);
        }
        return;
    }
    // From here on the stores hold two players, and the Game Boy rows one. Other players return
    // with their texts untouched.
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
        const int* index = generic_index(m, &count);
        for (int i = 0; i < count; ++i)
            launcher_binds_key_label(keelui_keybinds_get_button(player, index[i]), m->key_text[p][i],
                                     kLauncherBindTextBytes);
        // The SNES row's pad texts come from config.ini, not from the key store. Its names stand
        // in the file's own order, so kSnesUiToGamepadConfig translates each shown position;
        // sibling_set_pad_button must use the same table.
        if (row_is(m, "snes")) {
            SnesPadOrder order;
            snes_gamepad_read_config_order(g_launcher_config_path.c_str(), p, order);
            for (int i = 0; i < kSnesPadEntries; ++i)
                snes_gamepad_label(order[kSnesUiToGamepadConfig[i]], m->pad_text[p][i], kLauncherBindTextBytes);
        }
    }
}

// Opens the store only; the key texts are filled by sibling_reload. The bridge's paths must be set
// first, because the NES branch finds its file through row_file.
void sibling_load(LauncherModel* m, const char* bind_path)
{
    const bool path_given = bind_path && bind_path[0];
    if (row_is(m, "n64")) {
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
}

void sibling_set_button(LauncherModel* m, int player, int input, int32_t code)
{
    // N64 edits go by device and field, so a captured key becomes a key binding in slot 0.
    // launcher_binds_set_field checks the player and refreshes the texts itself.
    if (row_is(m, "n64")) {
        launcher_binds_set_field(m, player, input, 0, kN64Key, code);
        return;
    }
    const int p = player - 1;
    const char* file = row_file(m);
    if (player > 2 || input < 0)
        return;
    std::string why;
    if (row_is(m, "nes") && input < kNesKeysShown) {
        // The reason travels by reference, so note_saved reads it after the store call has filled
        // it. Passing it by value could copy the string while it is still empty.
        note_saved(m, kui_nes_binds_set(file, p, input, code, &why), file, why);
    } else if (row_is(m, "genesis") && input < kGenesisKeysShown) {
        note_saved(m, kui_genesis_binds_set_key(file, p, input, code, &why), file, why);
    } else if (gb_row(m) && player == 1 && input < kGbKeysShown) {
        note_saved(m, kui_gb_binds_set(file, input, code, &why), file, why);
    } else if (generic_row(m)) {
        int count = 0;
        const int* index = generic_index(m, &count);
        // Guards the table lookup: the handheld-advance row has 10 positions, so input 10 is
        // refused there but valid on the SNES row with its 12.
        if (input >= count)
            return;
        generic_edit(m, [&] { keelui_keybinds_set_button(player, index[input], code); });
    }
    // Reads the text back whether or not the save worked, so the screen follows the store and not
    // the requested code.
    sibling_reload(m, player);
}

void sibling_set_pad_button(LauncherModel* m, int player, int input, int32_t kind, int32_t sdl_id, int32_t direction)
{
    if (row_is(m, "snes") && player <= 2 && input < kSnesPadEntries) {
        // An input with no name in this format ends the edit before anything is written, and the
        // earlier bind message stays.
        const char* name = snes_gamepad_name_for(kind, sdl_id, direction);
        if (name[0] == '\0')
            return;
        const char* config = g_launcher_config_path.c_str();
        SnesPadOrder order;
        // The player's whole order is read, one entry replaced and all of it written back, which
        // keeps the other buttons' bindings.
        snes_gamepad_read_config_order(config, player - 1, order);
        launcher_copy_text(order[kSnesUiToGamepadConfig[input]], kSnesPadNameBytes, name);
        std::string why;
        const bool saved = snes_gamepad_write_config_order(config, player - 1, order, &why);
        note_saved(m, saved, config, why);
        if (saved)
            snes_gamepad_label(name, m->pad_text[player - 1][input], kLauncherBindTextBytes);
        return;
    }
    if (row_is(m, "genesis") && player <= 2 && input < kGenesisKeysShown) {
        std::string why;
        note_saved(m, kui_genesis_binds_set_pad(row_file(m), player - 1, input, kind, sdl_id, direction, &why),
                   row_file(m), why);
        sibling_reload(m, player);
    }
}

void sibling_reset_player(LauncherModel* m, int player)
{
    const int p = player - 1;
    const char* file = row_file(m);
    std::string why;
    if (row_is(m, "n64"))
        note_saved(m, kui_n64_binds_reset_device(file, n64_device(m, p), &why), file, why);
    else if (player > 2 || (gb_row(m) && player != 1))
        return;
    else if (row_is(m, "nes"))
        note_saved(m, kui_nes_binds_reset(file, p, &why), file, why);
    else if (row_is(m, "genesis"))
        note_saved(m, kui_genesis_binds_reset(file, p, &why), file, why);
    else if (gb_row(m))
        note_saved(m, kui_gb_binds_reset(file, &why), file, why);
    else {
        generic_edit(m, [&] { keelui_keybinds_reset_player(player); });
        // The SNES row resets two files, keys first. The pad part runs only if the message is
        // empty, meaning the keys were saved; otherwise its success would wipe out the failure
        // just reported.
        if (m->bind_message[0] == '\0' && row_is(m, "snes"))
            note_saved(m, snes_gamepad_reset_player(g_launcher_config_path.c_str(), p, &why),
                       g_launcher_config_path.c_str(), why);
    }
    sibling_reload(m, player);
}

}  // namespace launcher_binds_detail

using namespace launcher_binds_detail;

void launcher_binds_set_field(LauncherModel* m, int player, int field, int slot, int32_t kind, int32_t value)
{
    if (!row_is(m, "n64") || player < 1 || player > kLauncherMaxPlayers)
        return;
    std::string why;
    note_saved(m, kui_n64_binds_set(row_file(m), n64_device(m, player - 1), field, slot, kind, value, &why),
               row_file(m), why);
    // Players with the same kind of source share one device's bindings. If players 1 and 3 are
    // both on Gamepad, an edit by player 1 also changes what player 3 shows, so all players are
    // reloaded.
    for (int shown = 1; shown <= kLauncherMaxPlayers; ++shown)
        sibling_reload(m, shown);
}

void launcher_binds_set_zapper(LauncherModel* m, bool mouse, bool crosshair)
{
    const char* file = m && !g_launcher_keybinds_path.empty() ? g_launcher_keybinds_path.c_str() : "keybinds.ini";
    std::string why;
    const bool saved = kui_nes_zapper_set(file, mouse, crosshair, &why);
    // The switches are written even without a model; only the message and the read-back need one.
    if (m == nullptr)
        return;
    note_saved(m, saved, file, why);
    // The model takes the switches from the store again instead of trusting the requested values,
    // as the write may have failed.
    kui_nes_zapper_get(file, &m->zapper_mouse, &m->zapper_crosshair);
}

void launcher_binds_set_camera(LauncherModel* m, int key, int32_t code)
{
    // The key also indexes camera_text, so the range check protects the model's array as well as
    // the store.
    if (!row_is(m, "nes") || key < 0 || key >= kNesCameraKeys)
        return;
    std::string why;
    note_saved(m, kui_nes_camera_bind_set(row_file(m), key, code, &why), row_file(m), why);
    launcher_binds_key_label(kui_nes_camera_bind_get(row_file(m), key), m->camera_text[key], kLauncherBindTextBytes);
}

void launcher_binds_reset_camera(LauncherModel* m)
{
    if (!row_is(m, "nes"))
        return;
    std::string why;
    note_saved(m, kui_nes_camera_bind_reset(row_file(m), &why), row_file(m), why);
    // A reset can change every camera key, so all their texts are read again, unlike the single
    // one after an edit.
    launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel* m)
{
    if (!row_is(m, "nes"))
        return;
    for (int k = 0; k < kNesCameraKeys; ++k)
        launcher_binds_key_label(kui_nes_camera_bind_get(row_file(m), k), m->camera_text[k], kLauncherBindTextBytes);
}

