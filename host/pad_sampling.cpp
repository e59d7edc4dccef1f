// Per-vblank sampling of the players' devices into the SIO pad ports, the self-check's injected
// word, and the netplay capture of one local player.
#include "host/pad_sampling.h"

#include <algorithm>
#include <cmath>

#include "config/binds/keybinds.h"
#include "host/connected_gamepads.h"
#include "host/controller_policy.h"
#include "host/controllers.h"
#include "host/host_settings.h"
#include "host/input_guard.h"
#include "netplay/psx_netplay.h"
#include "netplay/selfcheck/psx_selfcheck.h"
#include "runtime/core/host_time.h"
#include "runtime/sio/sio.h"

namespace {

inline constexpr int kMaxPads = 16;
inline constexpr int kStickAxes = 4;   // axes 0..3 are the sticks
inline constexpr int kAxisLeftX = 0, kAxisLeftY = 1, kAxisRightX = 2, kAxisRightY = 3;
inline constexpr uint8_t kStickLow = 0;
inline constexpr uint8_t kStickHigh = 255;
inline constexpr int kStickMin = -32768;
// Moves a signed axis value into 0..65535 before the division by 256: -32768 gives 0, 0 gives 128
// and 32767 gives 255.
inline constexpr int kStickBias = 32768;
inline constexpr int kStickByteDiv = 256;
// Pad word bits the injected d-pad moves the left stick with.
inline constexpr uint16_t kPadUp = 0x0010, kPadRight = 0x0020, kPadDown = 0x0040, kPadLeft = 0x0080;

int threshold_of(const PlayerInput& p) { return p.deadzone > 0 ? p.deadzone : controller_deadzone(); }

// In analog mode the stick axes never count as buttons, since the stick bytes already carry them;
// axes from 4 up still do. The threshold is exclusive: at 3277 an axis value of 3277 is idle and
// 3278 is active.
bool source_active(const PadSource& s, platform::SdlGamepad* pad, bool analog, int threshold)
{
    if (pad == nullptr)
        return false;
    if (s.kind == kPadSourceButton)
        return platform::sdl_gamepad_button(pad, s.index);
    if (analog && s.index < kStickAxes)
        return false;
    const int v = platform::sdl_gamepad_axis(pad, s.index);
    return s.kind == kPadSourceAxisPositive ? v > threshold : v < -threshold;
}

// Passes analog as false so that stick axes count here, because the caller is building a stick out
// of its mapped directions.
bool entry_active(const PsxButtonMap& e, platform::SdlGamepad* pad, int threshold)
{
    for (const PadSource& s : e.sources)
        if (source_active(s, pad, false, threshold))
            return true;
    return false;
}

bool is_single(const PsxButtonMap& e, int kind, int axis)
{
    return e.sources.size() == 1 && e.sources[0] == PadSource{kind, axis};
}

// One stick: analog through the radial dead zone when its four directions keep their default
// axes, else digital from whatever the directions are mapped to.
void stick_for(const PadMap& map, platform::SdlGamepad* pad, int threshold, int up, int down, int left, int right,
               int axis_x, int axis_y, uint8_t* out_x, uint8_t* out_y)
{
    // All four directions must have their default axis as their sole source. One remapped
    // direction, or one extra source, turns the whole stick digital.
    const bool defaults = is_single(map[size_t(up)], kPadSourceAxisNegative, axis_y) &&
                          is_single(map[size_t(down)], kPadSourceAxisPositive, axis_y) &&
                          is_single(map[size_t(left)], kPadSourceAxisNegative, axis_x) &&
                          is_single(map[size_t(right)], kPadSourceAxisPositive, axis_x);
    if (defaults) {
        const int x = pad != nullptr ? platform::sdl_gamepad_axis(pad, axis_x) : 0;
        const int y = pad != nullptr ? platform::sdl_gamepad_axis(pad, axis_y) : 0;
        psx_stick_to_dualshock(x, y, threshold, controller_anti_deadzone(), out_x, out_y);
        return;
    }
    *out_x = *out_y = kStickRest;
    // Right is tested after left and down after up, so when opposite directions are both active
    // the later test wins: left with right gives 255, not 0.
    if (entry_active(map[size_t(left)], pad, threshold))
        *out_x = kStickLow;
    if (entry_active(map[size_t(right)], pad, threshold))
        *out_x = kStickHigh;
    if (entry_active(map[size_t(up)], pad, threshold))
        *out_y = kStickLow;
    if (entry_active(map[size_t(down)], pad, threshold))
        *out_y = kStickHigh;
}

int keyboard_word(int player) { return psx_keybinds_pad_word(platform::sdl_keyboard_state(), player); }

bool is_keyboard(const PlayerInput& p) { return p.mode == kPlayerKeyboard; }
bool is_gamepad(const PlayerInput& p) { return p.mode == kPlayerGamepad; }

// The pre-sample of a port: sticks, base mode and the word before the policy.
struct PreSample {
    uint8_t sticks[4];
    int base_mode;
    uint16_t word;
};

// Gathers what the mode policy gets to see before the mode is known. Sticks are read only when the
// pad's base mode is analog or a policy is installed, and a keyboard player's only with a policy;
// otherwise they stay at rest.
PreSample pre_sample(const PlayerInput& p, int player, bool has_policy)
{
    PreSample s{{kStickRest, kStickRest, kStickRest, kStickRest}, is_keyboard(p) ? kPadModeDigital : p.pad_mode,
                kPadReleased};
    if (is_keyboard(p)) {
        if (has_policy)
            psx_keybinds_sticks(platform::sdl_keyboard_state(), player, s.sticks);
        s.word = uint16_t(keyboard_word(player));
    } else if (is_gamepad(p)) {
        if (p.pad_mode == kPadModeAnalog || has_policy)
            pad_sticks_for(p, s.sticks);
        // Read as analog because the mode is not resolved yet, which keeps stick deflection out of
        // the word. Without a gamepad the result is -1, which narrows to 0xFFFF, all released.
        s.word = uint16_t(controller_pad_buttons(controller_map_for(p), p.gamepad, true, p.deadzone));
    }
    return s;
}

// The input guard after a menu closes, a savestate loads or the route swaps: released pads at
// first, then until nothing is held. True while the port must show the neutral state.
bool input_guard_holds()
{
    // A zero upper limit means that the guard is off.
    if (g_savestate_input_guard_max_until == 0)
        return false;
    const uint64_t now = psx_host_mono_ms();
    // The upper limit ends the guard even if something is still held, so a stuck button cannot
    // block input forever.
    if (now >= g_savestate_input_guard_max_until) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        return false;
    }
    if (now < g_savestate_input_guard_min_until)
        return true;
    const uint8_t* keys = platform::sdl_keyboard_state();
    bool held = false;
    // These keys count whether or not they are bound to a pad button; the bound keys of player 1
    // are checked through the pad word below.
    if (keys != nullptr)
        held = keys[platform::kSdlScancodeReturn] || keys[platform::kSdlScancodeKpEnter] ||
               keys[platform::kSdlScancodeSpace] || keys[platform::kSdlScancodeL];
    held = held || uint16_t(keyboard_word(1)) != kPadReleased;
    platform::SdlGamepad* pads[kMaxPads];
    const int n = connected_gamepads(pads, kMaxPads);
    for (int i = 0; i < n && !held; ++i)
        for (int b = 0; b < platform::kSdlGamepadButtons && !held; ++b)
            held = platform::sdl_gamepad_button(pads[i], b);
    if (held)
        return true;
    // Nothing is held once the minimum has passed, so the guard disarms now instead of running to
    // its upper limit.
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    return false;
}

// The frame count of the offline Start traces, taken once per sampled frame.
uint32_t s_start_trace_tick = 0;

// The old word has to be fetched before the SIO call overwrites it. A held value of -1 means that
// no trace is wanted, which the last test relies on.
void write_port(int port, uint16_t word, const uint8_t sticks[4], bool analog)
{
    // The word the port held for the game until now, for the Start trace of port 0.
    const int held = port == 0 && psx_start_bisect_enabled() ? sio_get_pad_buttons_slot(0) : -1;
    sio_set_pad_state_slot(port, word);
    sio_set_pad_sticks(port, sticks[0], sticks[1], sticks[2], sticks[3]);
    sio_request_pad_type(port, analog ? 1 : 0);
    psx_selfcheck_note_pad(port, word, sticks[0], sticks[1], sticks[2], sticks[3], analog ? 1 : 0);
    if (psx_start_consumer_enabled())
        psx_start_consumer_note(port, s_start_trace_tick, word);
    if (held >= 0)
        psx_start_bisect_log("offline", s_start_trace_tick, -1, pad_start_pressed(word), -1, pad_start_pressed(held), 0,
                             0, 0);
}

// The developer merge: every connected gamepad adds its buttons, and the last deflected stick wins.
void merge_all_gamepads(int player, bool analog, uint16_t* word, uint8_t sticks[4])
{
    // The keyboard goes first, so a deflected gamepad stick replaces its values.
    if (analog)
        psx_keybinds_sticks(platform::sdl_keyboard_state(), player, sticks);
    platform::SdlGamepad* pads[kMaxPads];
    const int n = connected_gamepads(pads, kMaxPads);
    // Words are active low, so the AND keeps a button held if any gamepad holds it: 0xFFFE and
    // 0xFFF7 give 0xFFF6.
    for (int i = 0; i < n; ++i) {
        const PlayerInput merged = merge_player_for(pads[i]);
        *word &= uint16_t(controller_pad_buttons(controller_map_for(merged), pads[i], analog, controller_deadzone()));
        if (!analog)
            continue;
        const int axes[2][2] = {{kAxisLeftX, kAxisLeftY}, {kAxisRightX, kAxisRightY}};
        for (int s = 0; s < 2; ++s) {
            uint8_t x, y;
            psx_stick_to_dualshock(platform::sdl_gamepad_axis(pads[i], axes[s][0]),
                                   platform::sdl_gamepad_axis(pads[i], axes[s][1]), controller_deadzone(),
                                   controller_anti_deadzone(), &x, &y);
            // A stick at rest leaves the earlier values alone. Both axes are taken together, so
            // one stick never mixes two gamepads.
            if (x != kStickRest || y != kStickRest) {
                sticks[2 * s] = x;
                sticks[2 * s + 1] = y;
            }
        }
    }
}

// Samples the player routed to this port in a fixed order: pre-sample, mode, guard, then the final
// word. The mode has to come before the final word because it decides whether the d-pad folds are
// applied.
void sample_port(int port)
{
    const int host = controller_port_route_host_for_sio(port, g_controller_ports_swapped);
    const bool dev_merge = host == 0 && dev_any_input_enabled();
    const PlayerInput& p = host_players()[host];
    const int mode_of_player = dev_merge ? host_players()[0].mode : p.mode;
    // Without the developer merge, a player with no device leaves the port unwritten, so its
    // previous state stays.
    if (!dev_merge && mode_of_player == kPlayerNone)
        return;
    const PadSources sources{uint8_t(mode_of_player != kPlayerNone), 1, uint8_t(dev_merge)};
    // Host indices start at 0, while the key bindings and the policy take player numbers from 1.
    const int player = host + 1;
    const bool has_policy = mod_controller_policies()[port].callback != nullptr;
    PreSample pre = pre_sample(p, player, has_policy);
    const int mode = controller_policy_resolve_mode(port, player, pre.base_mode, sources, p, pre.word, pre.sticks);
    const bool analog = mode == kPadModeAnalog;
    // Checked after the mode is resolved, so the port still requests its proper pad type while
    // buttons and sticks are neutral.
    if (input_guard_holds()) {
        const uint8_t rest[4] = {kStickRest, kStickRest, kStickRest, kStickRest};
        write_port(port, kPadReleased, rest, analog);
        return;
    }
    uint16_t word = kPadReleased;
    if (is_keyboard(p))
        word = uint16_t(keyboard_word(player));
    else if (is_gamepad(p))
        word = uint16_t(controller_pad_buttons(controller_map_for(p), p.gamepad, analog, p.deadzone));
    // The player's bound keys also work beside a gamepad. For a keyboard player this AND repeats
    // the same word and changes nothing.
    word &= uint16_t(keyboard_word(player));
    if (!dev_merge) {
        if (analog)
            psx_keybinds_sticks(platform::sdl_keyboard_state(), player, pre.sticks);
    } else {
        merge_all_gamepads(player, analog, &word, pre.sticks);
    }
    // Puts the sticks back at rest unless the resolved mode is analog, whatever was read above.
    controller_pad_compose_physical(mode, pre.sticks, pre.sticks);
    write_port(port, word, pre.sticks, analog);
}

}  // namespace

// Starts with every bit set and clears those of each active entry. Outside analog mode an entry's
// d-pad fold is cleared too: a mask of 0 with a fold of 0x0010 leaves the low 16 bits at 0xFFEF,
// while in analog mode they stay 0xFFFF. A null gamepad returns -1, which callers narrow to the
// released word.
int controller_pad_buttons(const PadMap& map, platform::SdlGamepad* gamepad, bool analog, int threshold)
{
    if (gamepad == nullptr)
        return -1;
    const int t = threshold > 0 ? threshold : controller_deadzone();
    int word = -1;
    for (const PsxButtonMap& e : map) {
        bool pressed = false;
        for (const PadSource& s : e.sources)
            if (source_active(s, gamepad, analog, t)) {
                pressed = true;
                break;
            }
        if (pressed)
            word &= ~int(analog ? e.psx_mask : uint16_t(e.psx_mask | e.dpad_fold));
    }
    return word;
}

void pad_sticks_for(const PlayerInput& player, uint8_t out[4])
{
    const PadMap& map = controller_map_for(player);
    const int t = threshold_of(player);
    stick_for(map, player.gamepad, t, kMapLsUp, kMapLsDown, kMapLsLeft, kMapLsRight, kAxisLeftX, kAxisLeftY, &out[0],
              &out[1]);
    stick_for(map, player.gamepad, t, kMapRsUp, kMapRsDown, kMapRsLeft, kMapRsRight, kAxisRightX, kAxisRightY,
              &out[2], &out[3]);
}

// Works on the length of the deflection rather than on each axis, so the direction survives the
// dead zone. The range from the dead zone to full scale is stretched over the range from the anti
// dead zone to full scale. With both zones 0, x = 16384 and y = 0 keep a scale of 1 and give the
// bytes 192 and 128.
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, uint8_t* out_x, uint8_t* out_y)
{
    *out_x = *out_y = kStickRest;
    // A dead zone of full scale or more leaves no travel, and equality would make the divisor
    // below zero.
    if (deadzone >= kStickMax)
        return;
    deadzone = std::max(deadzone, 0);
    const double m = std::sqrt(double(x) * x + double(y) * y);
    // Leaves before the division by m, which is zero for a centred stick.
    if (m <= deadzone || m == 0.0)
        return;
    // A corner deflection can be longer than full scale, so the length is capped before it becomes
    // a fraction of the travel.
    const double t = std::clamp((std::min(m, double(kStickMax)) - deadzone) / (kStickMax - deadzone), 0.0, 1.0);
    const double a = std::clamp(anti_deadzone, 0, kStickMax);
    // Just past the dead zone t is near 0 and the output length near a, so the stick starts at the
    // anti dead zone instead of creeping up from the centre.
    const double scale = ((kStickMax - a) * t + a) / m;
    const long sx = std::clamp(std::lround(x * scale), long(kStickMin), long(kStickMax));
    const long sy = std::clamp(std::lround(y * scale), long(kStickMin), long(kStickMax));
    *out_x = uint8_t((sx + kStickBias) / kStickByteDiv);
    *out_y = uint8_t((sy + kStickBias) / kStickByteDiv);
}

// Each element depends only on its own input, so in and out may be the same array, as sample_port
// passes them.
void controller_pad_compose_physical(int mode, const uint8_t in[4], uint8_t out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = mode == kPadModeAnalog ? in[i] : kStickRest;
}

// In analog mode only the axes whose d-pad bits are held get written, so the caller must fill out
// beforehand. 0xFFDF holds right and sets the left x byte to 255; when opposites are held, down
// beats up and right beats left.
void controller_pad_compose_injected(int mode, bool has_sticks, uint16_t buttons, uint8_t out[4])
{
    if (mode != kPadModeAnalog) {
        std::fill(out, out + 4, kStickRest);
        return;
    }
    // The caller's own sticks take precedence over the d-pad.
    if (has_sticks)
        return;
    if ((buttons & kPadUp) == 0)
        out[1] = kStickLow;
    if ((buttons & kPadDown) == 0)
        out[1] = kStickHigh;
    if ((buttons & kPadLeft) == 0)
        out[0] = kStickLow;
    if ((buttons & kPadRight) == 0)
        out[0] = kStickHigh;
}

// True only when an axis has just arrived at an end: 128 to 0 counts, and so does 0 to 255, but
// staying at 0 does not.
bool controller_pad_sample_has_dpad_fold(const uint8_t now[2], const uint8_t before[2])
{
    const auto at_end = [](uint8_t v) { return v == kStickLow || v == kStickHigh; };
    if (at_end(now[0]) && now[0] != before[0])
        return true;
    return at_end(now[1]) && now[1] != before[1];
}

void sample_pad_into_sio()
{
    // Taken once before the loop, so both ports are traced under the same frame number.
    s_start_trace_tick = psx_start_consumer_offline_frame();
    int ports = std::clamp(host_settings().offline_pad_count, 1, 2);
    // With swapped ports even a single-pad setup samples both, since the route may put its player
    // on the second port.
    if (g_controller_ports_swapped && host_settings().offline_pad_count <= 1)
        ports = 2;
    for (int i = 0; i < ports; ++i)
        sample_port(i);
}

// Drives port 0 from the given word alone, without reading devices or asking the input guard. The
// first player's record only supplies the base mode.
void apply_input_override_to_sio(uint16_t buttons)
{
    sio_set_pad_state_slot(0, buttons);
    const PlayerInput& p = host_players()[0];
    int base = p.pad_mode;
    if (is_keyboard(p))
        base = kPadModeDigital;
    else if (p.mode == kPlayerNone && dev_any_input_enabled())
        base = kPadModeAnalog;
    uint8_t sticks[4] = {kStickRest, kStickRest, kStickRest, kStickRest};
    // The last argument is true when at least one d-pad bit is clear: 0xFFEF leaves 0x00E0 of the
    // 0x00F0 mask, so a direction is held.
    const int mode = controller_policy_resolve_override_mode(base, buttons, sticks, (buttons & kPadDpadBits) != kPadDpadBits);
    controller_pad_compose_injected(mode, false, buttons, sticks);
    sio_set_pad_sticks(0, sticks[0], sticks[1], sticks[2], sticks[3]);
    sio_request_pad_type(0, mode == kPadModeAnalog ? 1 : 0);
    psx_selfcheck_note_pad(0, buttons, sticks[0], sticks[1], sticks[2], sticks[3], mode == kPadModeAnalog ? 1 : 0);
}

// Builds a pad record for the session and writes nothing to the SIO. Unless out is null, a failed
// capture still leaves it neutral with present at 0.
bool capture_pad_slot_exclusive(int player_index, PsxNetPad* out, int /*port*/)
{
    if (out == nullptr)
        return false;
    *out = PsxNetPad{kPadReleased, {kStickRest, kStickRest, kStickRest, kStickRest}, 0, 0};
    if (player_index < 0 || player_index >= kHostPlayers)
        return false;
    const PlayerInput& p = host_players()[player_index];
    if (p.mode == kPlayerNone)
        return false;
    const int player = player_index + 1;
    const PadSources sources{1, 1, 0};
    // The player index doubles as the port index for the policy, so neither the port argument nor
    // a port swap has a say here.
    const bool has_policy = mod_controller_policies()[player_index].callback != nullptr;
    PreSample pre = pre_sample(p, player, has_policy);
    const int mode =
        controller_policy_resolve_mode(player_index, player, pre.base_mode, sources, p, pre.word, pre.sticks);
    const bool analog = mode == kPadModeAnalog;
    // Takes one device only: unlike sample_port, it does not add the keyboard to a gamepad
    // player's word.
    out->buttons = is_keyboard(p) ? uint16_t(keyboard_word(player))
                                  : uint16_t(controller_pad_buttons(controller_map_for(p), p.gamepad, analog, p.deadzone));
    controller_pad_compose_physical(mode, pre.sticks, out->sticks);
    out->analog = analog ? 1 : 0;
    out->present = 1;
    return true;
}
