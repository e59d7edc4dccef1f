/*
 * Runs the savestate menu while the game is paused. Each pass of the loop drains the event queue,
 * then samples the first player's pad, and both paths end in the same steps: select a slot, submit
 * a save or load, or close. The open flag and the slot are shared globals, passed on to the menu's
 * drawing side whenever they change here. The pad has no events in this loop, so s_pad keeps the
 * previous pass's buttons to tell a new press from a held one; it must be cleared for each
 * opening, which the loop does.
 */
#include "host/menus/savestate_menu_loop.h"

#include <cstdio>

#include "host/controllers.h"
#include "host/host_exit.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/input_guard.h"
#include "host/menus/host_menus.h"
#include "host/session_end.h"
#include "host/sw_present.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "runtime/savestate/savestate.h"
#include "runtime/savestate/savestate_menu.h"

namespace {

constexpr int kActionSaveStateMenu = 6;
constexpr int kLoopSleepMs = 8;
// A held direction moves about six slots a second.
constexpr uint64_t kRepeatMs = 160;
// Roughly half of the axis range of 32767, so a resting stick's drift does not move the selection.
constexpr int16_t kStickThreshold = 16000;
constexpr int kClosedMs = 800;
constexpr int kHostOnlyMs = 1500;
constexpr int kRefusedMs = 2500;
constexpr int kSavingMs = 2000;
constexpr int kEmptyMs = 1200;
constexpr int kLastSlot = kSavestateSlotCount - 1;

// SDL's game controller button and axis numbers.
constexpr int kButtonSouth = 0;
constexpr int kButtonEast = 1;
constexpr int kButtonWest = 2;
constexpr int kButtonDpadUp = 11;
constexpr int kButtonDpadDown = 12;
constexpr int kButtonDpadLeft = 13;
constexpr int kButtonDpadRight = 14;
constexpr int kAxisLeftX = 0;

constexpr size_t kLabelBytes = 32;

const char* keymap_label(int action)
{
    // One buffer per action, so labels of different actions stay valid side by side; asking for
    // the same action again overwrites its text.
    static char labels[kHostKeyActionCount][kLabelBytes];
    if (action < 0 || action >= kHostKeyActionCount)
        return nullptr;
    return host_keymap_label(action, labels[action], kLabelBytes);
}

// The buttons as the last pass saw them. held_direction is -1, 0 or +1, and last_step_ms is the
// time of the last slot step made by the pad.
struct PadMemory {
    bool toggle, cancel, save, load;
    int held_direction;
    uint64_t last_step_ms;
};
PadMemory s_pad{};

void select_slot(int slot)
{
    savestate_menu_slot = slot;
    psx_savestate_menu_set_state(savestate_menu_open, slot);
}

// Adding the slot count keeps the left operand from going negative: from slot 0 a step of -1 gives
// (0 - 1 + 12) % 12 = 11, and +1 from slot 11 wraps to 0.
void step_slot(int direction) { select_slot((savestate_menu_slot + direction + kSavestateSlotCount) % kSavestateSlotCount); }

void close_menu(bool with_message)
{
    savestate_menu_open = 0;
    psx_savestate_menu_set_state(0, savestate_menu_slot);
    if (with_message)
        host_osd_push("Save states closed", kClosedMs);
}

void set_input_guard()
{
    host_input_guard_arm_from(platform::sdl_ticks_ms());
}

// The slot a digit, "-" or "=" key selects; -1 for other keys.
int slot_of_key(int32_t key)
{
    // Slots count from zero while the keys follow the labels: '1' is slot 0, '9' is slot 8, and
    // '0', '-' and '=' continue with 9, 10 and 11.
    if (key >= '1' && key <= '9')
        return key - '1';
    if (key == '0')
        return 9;
    if (key == '-')
        return 10;
    if (key == '=')
        return kLastSlot;
    return -1;
}

bool netplay_guest() { return psx_netplay_active() && psx_netplay_local_slot() != 0; }

}  // namespace

void savestate_menu_submit(int save)
{
    // Each refusal below returns before the close at the end, so the menu stays open with the
    // reason on screen and another slot can be tried.
    const int slot = savestate_menu_slot;
    char text[96];
    if (save) {
        if (netplay_guest()) {
            host_osd_push("Save states are host-only in netplay", kHostOnlyMs);
            return;
        }
        // During a match the session saves on both peers at one tick; otherwise a local save.
        if (!psx_netplay_request_save(slot) && !savestate_request_save(slot)) {
            host_osd_push(savestate_last_status_detail(), kRefusedMs);
            return;
        }
        std::snprintf(text, sizeof text, "Saving slot %d...", slot + 1);
        host_osd_push(text, kSavingMs);
    } else {
        // Tested ahead of the netplay rule, so a guest who picks an empty slot is told that it is
        // empty.
        if (!savestate_slot_exists(slot)) {
            std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
            host_osd_push(text, kEmptyMs);
            return;
        }
        set_input_guard();
        if (netplay_guest()) {
            host_osd_push("Save states are host-only in netplay", kHostOnlyMs);
            return;
        }
        // The local load is tried only when the netplay session does not take the request; the
        // refusal text appears when both decline.
        if (!psx_netplay_request_load(slot) && !savestate_request_load(slot)) {
            host_osd_push(savestate_last_status_detail(), kRefusedMs);
            return;
        }
    }
    if (savestate_menu_open)
        close_menu(false);
}

void savestate_menu_handle_event(const platform::SdlEvent& e)
{
    using platform::SdlEventKind;
    switch (e.kind) {
    case SdlEventKind::Quit: host_window_close(); return;
    case SdlEventKind::GamepadAdded: refresh_player_devices(); return;
    case SdlEventKind::GamepadRemoved: host_handle_gamepad_removed(e.device); return;
    case SdlEventKind::KeyUp:
        // Once the key that opened the menu is up, its next press counts as an ordinary key.
        if (savestate_menu_open_key != 0 && e.key == savestate_menu_open_key)
            savestate_menu_open_key = 0;
        return;
    case SdlEventKind::KeyDown: break;
    default: return;
    }
    // Without the second test the key-down that opened the menu could close it at once. Dropping
    // repeats means a held arrow key moves a single slot, unlike the pad.
    if (e.repeat || (savestate_menu_open_key != 0 && e.key == savestate_menu_open_key))
        return;
    const int slot = slot_of_key(e.key);
    // Slot keys are matched before the hotkey, so a menu hotkey bound to a digit selects a slot
    // here and does not close the menu.
    if (slot >= 0) {
        select_slot(slot);
        return;
    }
    if (host_keymap_match_event(kActionSaveStateMenu, e.key, e.scancode, e.mods) || e.key == platform::kSdlKeyEscape ||
        e.key == platform::kSdlKeyBackspace) {
        close_menu(true);
        return;
    }
    switch (e.key) {
    case platform::kSdlKeyLeft:
    case platform::kSdlKeyUp: step_slot(-1); return;
    case platform::kSdlKeyRight:
    case platform::kSdlKeyDown: step_slot(+1); return;
    case platform::kSdlKeyReturn:
    // Shift with Enter or Space saves; without Shift they load.
    case platform::kSdlKeySpace: savestate_menu_submit((e.mods & platform::kSdlModShift) != 0 ? 1 : 0); return;
    case 'l': savestate_menu_submit(0); return;
    case 's': savestate_menu_submit(1); return;
    default: return;
    }
}

SavestateMenuPad savestate_menu_read_pad(platform::SdlGamepad* pad)
{
    SavestateMenuPad out{};
    out.dpad_left = platform::sdl_gamepad_button(pad, kButtonDpadLeft);
    out.dpad_right = platform::sdl_gamepad_button(pad, kButtonDpadRight);
    out.dpad_up = platform::sdl_gamepad_button(pad, kButtonDpadUp);
    out.dpad_down = platform::sdl_gamepad_button(pad, kButtonDpadDown);
    out.south = platform::sdl_gamepad_button(pad, kButtonSouth);
    out.west = platform::sdl_gamepad_button(pad, kButtonWest);
    out.east = platform::sdl_gamepad_button(pad, kButtonEast);
    out.left_x = platform::sdl_gamepad_axis(pad, kAxisLeftX);
    return out;
}

void savestate_menu_pad_reset() { s_pad = PadMemory{}; }

void savestate_menu_pad_step(const SavestateMenuPad* pad, bool binding_down, uint64_t now_ms)
{
    // Without a pad everything reads as released, while the binding and the memory are still
    // processed.
    const SavestateMenuPad p = pad != nullptr ? *pad : SavestateMenuPad{};
    const bool prev = p.dpad_left || p.dpad_up || p.left_x < -kStickThreshold;
    const bool next = p.dpad_right || p.dpad_down || p.left_x > kStickThreshold;
    const bool load_new = p.south && !s_pad.load;
    const bool save_new = p.west && !s_pad.save;
    const bool cancel_new = p.east && !s_pad.cancel;
    // The binding that opened the menu must be released before it can close it. Until then the
    // load, save and cancel buttons do nothing either, though their states are still remembered
    // below.
    if (savestate_menu_ignore_toggle_release) {
        if (!binding_down)
            savestate_menu_ignore_toggle_release = 0;
    } else if (binding_down && !s_pad.toggle) {
        // When a load or save button goes down in the same pass as the binding, the submit comes
        // first. If it closes the menu, the test below finds it closed; if it is refused, the
        // binding closes the menu.
        if (load_new)
            savestate_menu_submit(0);
        else if (save_new)
            savestate_menu_submit(1);
        if (savestate_menu_open && !s_pad.cancel)
            close_menu(true);
    } else if (load_new) {
        savestate_menu_submit(0);
    } else if (save_new) {
        savestate_menu_submit(1);
    } else if (cancel_new) {
        close_menu(true);
    }
    // Updated whichever branch ran, so a button held across several passes acts once.
    s_pad.toggle = binding_down;
    s_pad.cancel = p.east;
    s_pad.save = p.west;
    s_pad.load = p.south;

    // Looks at the open flag again because the branches above may have closed the menu.
    if (savestate_menu_open && (prev || next)) {
        const int direction = next ? +1 : -1;
        // A new direction steps at once, a held one after the repeat time: pressed at 1000 ms it
        // steps then and next at about 1160 ms.
        if (direction != s_pad.held_direction || now_ms - s_pad.last_step_ms >= kRepeatMs) {
            step_slot(direction);
            s_pad.held_direction = direction;
            s_pad.last_step_ms = now_ms;
        }
    } else if (!prev && !next) {
        // Forgetting the direction on release lets a quick second tap step without waiting for the
        // repeat time.
        s_pad.held_direction = 0;
    }
}

void savestate_menu_host_pause_loop()
{
    savestate_menu_pad_reset();
    platform::log_progress("save-state menu open: emulation paused");
    while (savestate_menu_open) {
        if (host_exit_on_signal("signal in the save-state menu"))
            break;
        platform::SdlEvent e{};
        // The flag is tested before each poll, so events behind the one that closed the menu stay
        // queued for the game's own handling.
        while (savestate_menu_open && platform::sdl_poll_event(&e))
            savestate_menu_handle_event(e);
        platform::sdl_update_gamepads();
        SavestateMenuPad pad{};
        // Looked up on every pass, since the events just handled may have added or removed a
        // device.
        const bool has_pad = host_players()[0].gamepad != nullptr;
        if (has_pad)
            pad = savestate_menu_read_pad(host_players()[0].gamepad);
        savestate_menu_pad_step(has_pad ? &pad : nullptr, hotkey_pad_binding_down(hotkey_pad_save_state_menu()) != 0,
                                platform::sdl_ticks_ms());
        rewind_pause_present();
        platform::host_clock_linux().sleep_ms(kLoopSleepMs);
    }
    // Armed on every way out, including the break on a signal.
    set_input_guard();
}

void savestate_menu_use_keymap_labels() { psx_savestate_menu_set_label_source(keymap_label); }
