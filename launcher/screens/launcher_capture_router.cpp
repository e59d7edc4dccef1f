/*
 * Decides for each window event whether ImGui gets it or a running capture consumes it. The
 * capture flags in the model choose the handler: a camera or hotkey capture takes key presses,
 * while a bind capture splits into keyboard-side, pad-shortcut and pad-binding handlers. A handler
 * that accepts an input stores it through the binds or model functions and then ends the capture,
 * or moves on when all inputs are being mapped in turn. A per-frame poll feeds held d-pad
 * directions into the same store, so it has to run alongside the event route.
 */
#include "launcher/screens/launcher_capture_router.h"

#include <cstdlib>
#include <cstring>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_rows.h"
#include "launcher/binds/launcher_hotkeys.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/binds/launcher_pad_labels.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/platform/launcher_input.h"

namespace {

// About 61% of SDL's full axis travel of 32767, so a slightly drifting stick or a light touch does
// not count as a choice.
constexpr int32_t kAxisThreshold = 20000;
// SDL scancodes stay below 512, so mouse codes can share a slot with keys: button 1 is stored as
// 513.
constexpr int32_t kMouseCodeBase = 512;
constexpr int32_t kMouseButtonsMax = 5;
constexpr int32_t kKindKey = 1, kKindPadButton = 2, kKindAxisPlus = 3, kKindAxisMinus = 4;
// A numbering separate from the kinds above: a pad button is 2 in a key slot field but 1 in a pad
// binding, so the two sets must not be mixed.
constexpr int32_t kPadKindButton = 1, kPadKindAxis = 2;
// Pad shortcuts pack three forms into one number: a single button is its index plus 1, an axis
// starts at 100 and a chord at 1000. The smallest chord mask is 3, giving 1003.
constexpr int32_t kChordCodeBase = 1000;
constexpr int32_t kAxisCodeBase = 100;
constexpr int kPadButtonBits = 32;
constexpr int32_t kDpadInputs = 4;                   // up, down, left, right
constexpr int32_t kStickInputFirst = 16, kStickInputLast = 23;
constexpr int32_t kStickAxisLast = 3;               // axes 0-3 are the sticks, 4 and 5 the triggers
// The d-pad button each direction input accepts, in SDL game-controller numbering.
constexpr int32_t kExpect[kDpadInputs] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                          SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};

int key_slots(const LauncherModel* m) { return m->profile != nullptr ? m->profile->key_slots : 0; }

bool modifier_alone(SDL_Scancode sc) { return sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI; }

void cancel_all(LauncherModel* m)
{
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
}

// Unlike a hotkey, a camera action accepts a modifier key on its own. Escape cannot be bound,
// since it cancels.
void camera_key(LauncherModel* m, const SDL_KeyboardEvent& k)
{
    if (k.keysym.sym == SDLK_ESCAPE) {
        cancel_all(m);
        return;
    }
    launcher_binds_set_camera(m, m->camera_index, k.keysym.scancode);
    launcher_model_cancel_camera_capture(m);
}

void hotkey_key(LauncherModel* m, const SDL_KeyboardEvent& k)
{
    if (k.keysym.sym == SDLK_ESCAPE) {
        cancel_all(m);
        return;
    }
    if (m->camera_capture) {
        camera_key(m, k);
        return;
    }
    if (modifier_alone(k.keysym.scancode))
        return;  // the capture waits for the main key of a combination
    // Hotkeys keep the layout-dependent key symbol with its modifiers, whereas camera and player
    // bindings keep the physical scancode.
    launcher_binds_set_hotkey(m, m->hotkey_index, k.keysym.sym, k.keysym.mod);
    launcher_model_cancel_hk_capture(m);
}

void end_pad_store(LauncherModel* m)
{
    if (m->map_all)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

void key_capture(LauncherModel* m, const SDL_Event& e)
{
    const int player = m->current_player + 1;
    // This capture runs with capture_pad off, yet the target slot may want a pad input. Keyboard
    // and mouse events are then ignored until a button or a firm axis push arrives.
    if (launcher_binds_wants_pad_capture(m, player)) {
        if (e.type == SDL_CONTROLLERBUTTONDOWN) {
            launcher_binds_set_field(m, player, m->capture_button, m->capture_slot, kKindPadButton, e.cbutton.button);
            launcher_model_cancel_capture(m);
        } else if (e.type == SDL_CONTROLLERAXISMOTION && std::abs(e.caxis.value) > kAxisThreshold) {
            // The direction lives in the kind and the axis number in the value: axis 1 pushed to
            // -32768 is stored as kind 4, value 1.
            launcher_binds_set_field(m, player, m->capture_button, m->capture_slot,
                                     e.caxis.value > 0 ? kKindAxisPlus : kKindAxisMinus, e.caxis.axis);
            launcher_model_cancel_capture(m);
        }
        return;
    }
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        if (key_slots(m) > 1 && e.type == SDL_MOUSEBUTTONDOWN && m->capture_mouse_ok && e.button.button >= 1 &&
            e.button.button <= kMouseButtonsMax) {
            launcher_binds_set_button_slot(m, player, m->capture_button, m->capture_slot,
                                           kMouseCodeBase + e.button.button);
            launcher_model_cancel_capture(m);
        }
        return;
    }
    if (e.type != SDL_KEYDOWN)
        return;
    const int32_t sc = e.key.keysym.scancode;
    // The order matters: an assist shortcut wins over player bindings. After that, rows with
    // several key slots store by slot, as a plain scancode on the psx row and as a kind and value
    // pair elsewhere; rows with one slot store the scancode alone.
    if (m->offers_host_shortcuts && m->assist_capture)
        launcher_model_set_captured_key(m, sc);
    else if (key_slots(m) > 1 && on_row(m, "psx"))
        launcher_binds_set_button_slot(m, player, m->capture_button, m->capture_slot, sc);
    else if (key_slots(m) > 1)
        launcher_binds_set_field(m, player, m->capture_button, m->capture_slot, kKindKey, sc);
    else
        launcher_binds_set_button(m, player, m->capture_button, sc);
    launcher_model_cancel_capture(m);
}

void shortcut_pad_capture(LauncherModel* m, const SDL_Event& e)
{
    int32_t code = 0;
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        uint32_t mask = launcher_input_gamepad_button_mask(uint32_t(e.cbutton.which));
        // Adds the button just pressed in case the polled mask lacks it. The bound keeps the shift
        // within 32 bits.
        if (e.cbutton.button < kPadButtonBits)
            mask |= 1u << e.cbutton.button;
        // Clearing the lowest set bit leaves something only when two or more buttons are down.
        // Buttons 0 and 4 give mask 17, and 17 & 16 is not zero, so the code becomes 1017.
        if ((mask & (mask - 1)) != 0) {
            code = kChordCodeBase + int32_t(mask);
        } else {
            if (std::strcmp(settings_pad_button_label(e.cbutton.button), "select") == 0)
                return;  // Select alone never becomes a shortcut: the capture keeps waiting
            code = e.cbutton.button + 1;
        }
    } else if (e.type == SDL_CONTROLLERAXISMOTION && std::abs(e.caxis.value) >= kAxisThreshold) {
        // Each axis takes two codes, negative first: axis 2 gives 104 or 105.
        code = kAxisCodeBase + 2 * e.caxis.axis + (e.caxis.value > 0 ? 1 : 0);
    } else {
        return;
    }
    launcher_model_set_captured_pad(m, code);
    launcher_model_cancel_capture(m);
}

void binding_pad_capture(LauncherModel* m, const SDL_Event& e)
{
    const bool pad_event =
        e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP || e.type == SDL_CONTROLLERAXISMOTION;
    if (!pad_event)
        return;
    const int32_t pad = m->pad_instance[m->current_player];
    const int32_t which = e.type == SDL_CONTROLLERAXISMOTION ? e.caxis.which : e.cbutton.which;
    const bool psx = on_row(m, "psx");
    // On the psx row only the player's own pad may answer; other rows accept any pad.
    if (psx && (pad == 0 || which != pad))
        return;
    // While mapping all inputs, the button that answered the last one may still be down and would
    // fill the next as well. Events are swallowed until the pad rests, which is why button
    // releases count as pad events above.
    if (m->map_all_wait_release) {
        if (launcher_input_gamepad_at_rest(uint32_t(which)))
            m->map_all_wait_release = false;
        return;
    }
    const int32_t input = m->capture_button;
    const int player = m->current_player + 1;
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int32_t b = e.cbutton.button;
        if (psx) {
            const bool dpad = b == kExpect[0] || b == kExpect[1] || b == kExpect[2] || b == kExpect[3];
            // Directions 0 to 3 take only their own d-pad button, and the other inputs refuse the
            // whole d-pad. Input 0 ignores d-pad down, and input 5 ignores d-pad up.
            if (input >= 0 && input < kDpadInputs ? b != kExpect[input] : dpad)
                return;
        }
        launcher_binds_set_pad_button(m, player, input, kPadKindButton, b, 0);
        end_pad_store(m);
    } else if (e.type == SDL_CONTROLLERAXISMOTION && std::abs(e.caxis.value) >= kAxisThreshold) {
        const int32_t axis = e.caxis.axis;
        // Stick axes 0 to 3 fit only inputs 16 to 23, so a nudged stick cannot fill input 6, while
        // axis 4 passes this test for it.
        if (psx && axis <= kStickAxisLast && (input < kStickInputFirst || input > kStickInputLast))
            return;
        launcher_binds_set_pad_button(m, player, input, kPadKindAxis, axis, e.caxis.value < 0 ? -1 : 1);
        end_pad_store(m);
    }
}

}  // namespace

bool launcher_route_event(LauncherModel* m, const SDL_Event& e, unsigned char* quit_requested)
{
    const bool close = e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
    if (close && quit_requested != nullptr)
        *quit_requested = 1;
    if (m == nullptr || (!m->capturing && !m->hotkey_capture && !m->camera_capture))
        return true;
    // With no bind capture, only key presses count. Mouse and pad events are dropped, so ImGui
    // cannot be clicked while a key is awaited.
    if (!m->capturing) {
        if (e.type != SDL_KEYDOWN)
            return false;
        if (m->hotkey_capture)
            hotkey_key(m, e.key);
        else
            camera_key(m, e.key);
        return false;
    }
    // Esc is taken before the bind handlers and so can never be bound. A camera capture also
    // outranks a bind capture when both flags are set.
    if (e.type == SDL_KEYDOWN && (e.key.keysym.sym == SDLK_ESCAPE || m->camera_capture)) {
        if (e.key.keysym.sym == SDLK_ESCAPE)
            cancel_all(m);
        else
            camera_key(m, e.key);
        return false;
    }
    if (m->camera_capture)
        return false;
    if (!m->capture_pad)
        key_capture(m, e);
    else if (m->offers_host_shortcuts && m->assist_capture)
        shortcut_pad_capture(m, e);
    else
        binding_pad_capture(m, e);
    return false;
}

void launcher_capture_held_dpad(LauncherModel* m)
{
    if (m == nullptr || !m->capturing || !m->capture_pad)
        return;
    const int32_t pad = m->pad_instance[m->current_player];
    if (m->map_all_wait_release && pad != 0 && launcher_input_gamepad_at_rest(uint32_t(pad)))
        m->map_all_wait_release = false;
    const int32_t input = m->capture_button;
    if (!m->capturing || !m->capture_pad || m->map_all_wait_release || input < 0 || input >= kDpadInputs ||
        !on_row(m, "psx") || pad == 0)
        return;
    // The shift binds tighter than the mask: for input 0 it moves SDL's d-pad up bit, number 11,
    // down to bit 0. A direction already held when the wait is over is therefore stored at once.
    if ((launcher_input_gamepad_button_mask(uint32_t(pad)) >> kExpect[input] & 1u) == 0)
        return;
    launcher_binds_set_pad_button(m, m->current_player + 1, input, kPadKindButton, kExpect[input], 0);
    end_pad_store(m);
}
