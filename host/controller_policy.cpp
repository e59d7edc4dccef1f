/*
 * Lets a mod choose between a digital and an analog pad for a player slot. The resolvers gather
 * whether the left stick or the d-pad is in use, pack that with the buttons and sticks into a
 * request record, and hand it to the slot's callback. Without a callback, or on an invalid answer,
 * the caller's base mode stands.
 */
#include "host/controller_policy.h"

#include <cmath>
#include <cstdio>

#include "config/binds/keybinds.h"
#include "host/connected_gamepads.h"
#include "host/input_config.h"
#include "host/pad_word.h"
#include "platform/byte_io.h"

namespace {

// Indexed by player slot; a null callback means that the slot has no policy.
ModControllerPolicy s_policies[2] = {{nullptr, kPadModeAnalog, false}, {nullptr, kPadModeAnalog, false}};

inline constexpr int kMaxPads = 16;
inline constexpr int kAxisLeftX = 0, kAxisLeftY = 1, kAxisLeftTrigger = 4, kAxisRightTrigger = 5;

// Request record offsets.
enum : size_t {
    // Each field is a 32-bit little-endian word. The four stick bytes are widened to a word each,
    // so they fill offsets 32 to 47.
    kReqSize = 0, kReqPlayer = 4, kReqSlot = 8, kReqBaseMode = 12, kReqBaseModeRepeat = 16, kReqStickActive = 20,
    kReqDpadActive = 24, kReqButtons = 28, kReqSticks = 32,
};

// A player's own threshold counts only when positive; zero falls back to the configured one.
int threshold_of(const PlayerInput& p) { return p.deadzone > 0 ? p.deadzone : controller_deadzone(); }

bool left_stick_beyond(platform::SdlGamepad* pad, int threshold)
{
    const double x = platform::sdl_gamepad_axis(pad, kAxisLeftX);
    const double y = platform::sdl_gamepad_axis(pad, kAxisLeftY);
    // Measures the distance from the centre, not each axis: 6000 and 8000 give 10000, which passes
    // a threshold of 9000 though neither axis does. Doubles are used because the squares of two
    // full deflections can overflow an int.
    return std::sqrt(x * x + y * y) > threshold;
}

// The d-pad through a map, counting buttons and the trigger axes only.
bool dpad_held(const PadMap& map, platform::SdlGamepad* pad, int threshold)
{
    for (const PsxButtonMap& e : map) {
        if ((e.psx_mask & kPadDpadBits) == 0)
            continue;
        for (const PadSource& s : e.sources) {
            bool active = false;
            // The kind is tested first, since index names a button here and an axis otherwise. A
            // stick axis mapped to the d-pad matches neither branch and leaves active false.
            if (s.kind == kPadSourceButton) {
                active = platform::sdl_gamepad_button(pad, s.index);
            } else if (s.index == kAxisLeftTrigger || s.index == kAxisRightTrigger) {
                const int v = platform::sdl_gamepad_axis(pad, s.index);
                active = s.kind == kPadSourceAxisPositive ? v > threshold : v < -threshold;
            }
            if (active)
                return true;
        }
    }
    return false;
}

int call_policy(int slot, int player, int base_mode, bool stick_active, bool dpad_active, uint16_t buttons,
                const uint8_t sticks[4])
{
    uint8_t req[kPolicyRequestBytes] = {};
    // The policy sees one of two values: a base mode other than digital is reported as analog.
    const uint32_t base = base_mode == kPadModeDigital ? kPadModeDigital : kPadModeAnalog;
    platform::le_put_u32(req + kReqSize, kPolicyRequestBytes);
    platform::le_put_u32(req + kReqPlayer, uint32_t(player));
    platform::le_put_u32(req + kReqSlot, uint32_t(slot));
    platform::le_put_u32(req + kReqBaseMode, base);
    platform::le_put_u32(req + kReqBaseModeRepeat, base);
    platform::le_put_u32(req + kReqStickActive, stick_active ? 1 : 0);
    platform::le_put_u32(req + kReqDpadActive, dpad_active ? 1 : 0);
    platform::le_put_u32(req + kReqButtons, buttons);
    for (int i = 0; i < 4; ++i)
        platform::le_put_u32(req + kReqSticks + size_t(4 * i), sticks[i]);
    // Both callers have checked that the callback is set.
    const uint32_t result = s_policies[slot].callback(req);
    if (result != kPadModeAnalog && result != kPadModeDigital) {
        std::fprintf(stderr, "corvane: mod controller policy returned invalid mode %u (player %u)\n", result,
                     unsigned(player));
        // Returns the mode as the caller gave it, not the value normalised for the record.
        return base_mode;
    }
    return int(result);
}

}  // namespace

std::span<ModControllerPolicy, 2> mod_controller_policies() { return s_policies; }

int controller_policy_effective_mode(int base, int policy_active, int policy_mode)
{
    // An active policy's mode wins only if it is one of the two known modes.
    if (policy_active == 0)
        return base;
    return policy_mode == kPadModeAnalog || policy_mode == kPadModeDigital ? policy_mode : base;
}

int controller_policy_resolve_mode(int slot, int player, int base_mode, const PadSources& sources,
                                   const PlayerInput& p, uint16_t buttons, const uint8_t sticks[4])
{
    if (slot < 0 || slot > 1 || s_policies[slot].callback == nullptr)
        return base_mode;
    const bool physical_pad = sources.physical != 0 && p.mode == kPlayerGamepad && p.gamepad != nullptr;
    platform::SdlGamepad* pads[kMaxPads];
    // With merging off the count is 0, so the loops below read no extra pads.
    const int npads = sources.dev_merge != 0 ? connected_gamepads(pads, kMaxPads) : 0;

    // The player's own pad is judged by the player's threshold, the merged pads by the configured
    // one. The search ends at the first stick found in use.
    bool stick_active = physical_pad && left_stick_beyond(p.gamepad, threshold_of(p));
    for (int i = 0; i < npads && !stick_active; ++i)
        stick_active = left_stick_beyond(pads[i], controller_deadzone());

    bool dpad_active = physical_pad && dpad_held(controller_map_for(p), p.gamepad, threshold_of(p));
    for (int i = 0; i < npads && !dpad_active; ++i) {
        const PlayerInput merged = merge_player_for(pads[i]);
        dpad_active = dpad_held(controller_map_for(merged), pads[i], controller_deadzone());
    }
    if (!dpad_active)
        dpad_active = psx_keybinds_dpad_active(platform::sdl_keyboard_state(), player) != 0;
    return call_policy(slot, player, base_mode, stick_active, dpad_active, buttons, sticks);
}

int controller_policy_resolve_override_mode(int base_mode, uint16_t buttons, const uint8_t sticks[4], bool dpad_active)
{
    if (s_policies[0].callback == nullptr)
        return base_mode;
    // Asks slot 0 on behalf of player 1. No device is read here, so the stick is reported as idle
    // and the d-pad state comes from the caller.
    return call_policy(0, 1, base_mode, false, dpad_active, buttons, sticks);
}
