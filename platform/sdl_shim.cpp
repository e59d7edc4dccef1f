/*
 * Puts SDL2 behind functions that take plain integers, booleans and small structs, so callers need
 * no SDL header. SDL's mixed result conventions become booleans here: some calls report success as
 * 0, others as SDL_TRUE. The file keeps no state of its own; SDL holds it all. Gamepads, renderers
 * and textures handed out go back through the matching close or destroy function. Input arrives
 * either as events, narrowed by sdl_poll_event, or through the calls that read the current state.
 */
#include "platform/sdl_shim.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/modal_wait.h"

namespace platform {

namespace {

inline constexpr uint8_t kOpaque = 0xFF;

SDL_Rect to_sdl(const SdlRect& r) { return SDL_Rect{r.x, r.y, r.w, r.h}; }

}  // namespace

bool sdl_poll_event(SdlEvent* out)
{
    SDL_Event e;
    if (SDL_PollEvent(&e) == 0)
        return false;
    *out = SdlEvent{SdlEventKind::Other, 0, 0, 0, false, 0};
    // An event without a case still returns true, as Other, so a loop that polls until false
    // drains the whole queue instead of stopping at the first kind the host does not read.
    switch (e.type) {
    case SDL_QUIT:
        out->kind = SdlEventKind::Quit;
        break;
    case SDL_CONTROLLERDEVICEADDED:
        out->kind = SdlEventKind::GamepadAdded;
        out->device = e.cdevice.which;
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        // Not comparable with the value of an added device: that one is the index sdl_open_gamepad
        // takes, while this is the instance id that stays with the device as indices shift.
        out->kind = SdlEventKind::GamepadRemoved;
        out->device = e.cdevice.which;
        break;
    case SDL_KEYDOWN:
        out->kind = SdlEventKind::KeyDown;
        out->key = e.key.keysym.sym;
        out->scancode = e.key.keysym.scancode;
        out->mods = e.key.keysym.mod;
        out->repeat = e.key.repeat != 0;
        break;
    // Scancode and mods are filled for a release too; repeat keeps the false set above.
    case SDL_KEYUP:
        out->kind = SdlEventKind::KeyUp;
        out->key = e.key.keysym.sym;
        out->scancode = e.key.keysym.scancode;
        out->mods = e.key.keysym.mod;
        break;
    default:
        break;
    }
    return true;
}

void sdl_pump_events() { SDL_PumpEvents(); }
// Clears what is already in SDL's queue. A quit still waiting with the system arrives at the next
// pump, so pump first to drop that one too.
void sdl_flush_quit_events() { SDL_FlushEvent(SDL_QUIT); }
uint32_t sdl_mouse_buttons() { return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetMouseState(nullptr, nullptr) : 0; }
// The array belongs to SDL: callers do not free it, and its contents change as events are pumped.
const uint8_t* sdl_keyboard_state() { return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyboardState(nullptr) : nullptr; }
uint16_t sdl_mod_state() { return uint16_t(SDL_GetModState()); }
uint64_t sdl_ticks_ms() { return SDL_GetTicks64(); }
void sdl_update_gamepads() { SDL_GameControllerUpdate(); }
const char* sdl_error() { return SDL_GetError(); }

const char* sdl_video_driver_name()
{
    const char* name = SDL_GetCurrentVideoDriver();
    // Never null, which lets sdl_video_shows_windows build a string_view from it.
    return name != nullptr ? name : "none";
}

bool sdl_video_shows_windows()
{
    // SDL_GetHint also looks at the environment variable SDL_VIDEODRIVER, so a driver named either
    // way ends the check here with true, even "dummy". Before video is up the driver reads "none",
    // which gives true as well, so the answer has meaning only after video has started.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked != nullptr && asked[0] != '\0')
        return true;
    const std::string_view driver = sdl_video_driver_name();
    return driver != "offscreen" && driver != "dummy";
}

bool sdl_show_message_box(SdlMessageKind kind, const char* caption, const char* text)
{
    // Without a display no box can appear, yet SDL's zenity fall-back reports success when zenity
    // itself fails to open one: ask SDL only when there is a display to show it on.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty variable counts as unset, and one usable variable is enough: with DISPLAY empty and
    // WAYLAND_DISPLAY set to "wayland-0" the box is still tried. The early return comes before
    // ModalWait, so no hook runs for a box that never opens.
    if ((x11 == nullptr || x11[0] == '\0') && (wayland == nullptr || wayland[0] == '\0')) {
        std::fprintf(stderr, "corvane: the message box \"%s\" could not be shown (no display)\n", caption);
        return false;
    }
    const Uint32 flags = kind == SdlMessageKind::Warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    int shown = -1;
    {
        // The inner scope ends the wait as soon as the box closes, so the report of a failure
        // below is not counted as part of it.
        const ModalWait waiting;
        shown = SDL_ShowSimpleMessageBox(flags, caption, text, nullptr);
    }
    if (shown == 0)
        return true;
    std::fprintf(stderr, "corvane: the message box \"%s\" could not be shown (%s)\n", caption, SDL_GetError());
    return false;
}
bool sdl_set_hint(const char* name, const char* value) { return SDL_SetHint(name, value) == SDL_TRUE; }

bool sdl_rumble_gamepad(SdlGamepad* pad, uint16_t low, uint16_t high, uint32_t ms)
{
    // False also when the pad has no rumble motors.
    return SDL_GameControllerRumble(pad, low, high, ms) == 0;
}

void sdl_close_gamepad(SdlGamepad* pad) { SDL_GameControllerClose(pad); }

bool sdl_gamepad_start_held(SdlGamepad* pad)
{
    return SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_START) != 0;
}

bool sdl_gamepad_button(SdlGamepad* pad, int button)
{
    // The bound is SDL's own count, not kSdlGamepadButtons: an index between the two reads as
    // released and is never cast to a button SDL lacks.
    if (pad == nullptr || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX)
        return false;
    return SDL_GameControllerGetButton(pad, SDL_GameControllerButton(button)) != 0;
}

int16_t sdl_gamepad_axis(SdlGamepad* pad, int axis)
{
    // A missing pad or axis gives 0, the same as a stick at rest.
    if (pad == nullptr || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX)
        return 0;
    return SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(axis));
}

int sdl_gamepad_button_from_string(const char* name)
{
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    // The explicit -1 keeps the header's promise without resting on the value of SDL's invalid
    // constant.
    return b == SDL_CONTROLLER_BUTTON_INVALID ? -1 : int(b);
}

int sdl_gamepad_axis_from_string(const char* name)
{
    const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name);
    return a == SDL_CONTROLLER_AXIS_INVALID ? -1 : int(a);
}

int sdl_joystick_count() { return SDL_NumJoysticks(); }
bool sdl_joystick_is_gamepad(int index) { return SDL_IsGameController(index) == SDL_TRUE; }
int32_t sdl_joystick_instance_id(int index) { return SDL_JoystickGetDeviceInstanceID(index); }

void sdl_joystick_guid_text(int index, char* out, int size)
{
    // size includes the terminator. The text is 32 hexadecimal digits, so 33 bytes hold it and
    // kSdlGamepadGuidChars leaves room to spare.
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), out, size);
}

SdlGamepad* sdl_open_gamepad(int index) { return SDL_GameControllerOpen(index); }
const char* sdl_gamepad_name(SdlGamepad* pad) { return SDL_GameControllerName(pad); }

void sdl_gamepad_guid_text(SdlGamepad* pad, char* out, int size)
{
    // SDL ties the GUID to the joystick beneath the gamepad, hence the step through
    // SDL_GameControllerGetJoystick.
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(pad)), out, size);
}
bool sdl_gamepad_attached(SdlGamepad* pad) { return SDL_GameControllerGetAttached(pad) == SDL_TRUE; }
const char* sdl_joystick_gamepad_name(int index) { return SDL_GameControllerNameForIndex(index); }

bool sdl_gamepad_has_gyro(SdlGamepad* pad)
{
    return pad != nullptr && SDL_GameControllerHasSensor(pad, SDL_SENSOR_GYRO) == SDL_TRUE;
}

bool sdl_gamepad_set_gyro(SdlGamepad* pad, bool on)
{
    // SDL leaves sensors off until they are enabled, so this has to succeed before
    // sdl_gamepad_read_gyro gives live readings.
    return pad != nullptr && SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, on ? SDL_TRUE : SDL_FALSE) == 0;
}

bool sdl_gamepad_read_gyro(SdlGamepad* pad, float out[3])
{
    return pad != nullptr && SDL_GameControllerGetSensorData(pad, SDL_SENSOR_GYRO, out, 3) == 0;
}

int32_t sdl_key_from_name(const char* name) { return SDL_GetKeyFromName(name); }
int32_t sdl_scancode_from_name(const char* name) { return SDL_GetScancodeFromName(name); }
const char* sdl_scancode_name(int32_t scancode)
{
    // The range is checked before the cast, since any integer may come in, for example from stored
    // settings; 0 is SDL's unknown scancode and gives the empty name too.
    return scancode > 0 && scancode < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(scancode)) : "";
}
const char* sdl_key_name(int32_t key) { return SDL_GetKeyName(key); }
const char* sdl_gamepad_button_name(int32_t button)
{
    // SDL returns null for a button it cannot name; the empty string lets callers use the result
    // as text without a test.
    const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
    return name ? name : "";
}
const char* sdl_gamepad_axis_name(int32_t axis)
{
    const char* name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis));
    return name ? name : "";
}
void sdl_delay(uint32_t ms) { SDL_Delay(ms); }

bool sdl_window_is_fullscreen(SDL_Window* window)
{
    // SDL's desktop fullscreen flag contains this bit, so the test recognises both kinds of
    // fullscreen.
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool sdl_set_window_fullscreen(SDL_Window* window, bool on)
{
    // Desktop fullscreen covers the screen at its current mode instead of switching the display's
    // resolution; 0 goes back to a window.
    return SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool sdl_window_size(SDL_Window* window, int* w, int* h)
{
    // On false, w and h are left as they were.
    if (window == nullptr)
        return false;
    SDL_GetWindowSize(window, w, h);
    return true;
}

void sdl_set_window_size(SDL_Window* window, int w, int h) { SDL_SetWindowSize(window, w, h); }
bool sdl_window_usable_bounds(SDL_Window* window, int* w, int* h)
{
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_Rect r{};
    // The checks run in order: a negative index, SDL's failure value, never reaches the bounds
    // query. The outputs are written only after all of them pass, and an empty area counts as
    // unknown.
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0)
        return false;
    *w = r.w;
    *h = r.h;
    return true;
}
const char* sdl_window_title(SDL_Window* window) { return SDL_GetWindowTitle(window); }
void sdl_set_window_title(SDL_Window* window, const char* title) { SDL_SetWindowTitle(window, title); }

// -1 lets SDL take the first driver that fits, and no flags means vsync is not requested here;
// sdl_set_render_vsync does that afterwards.
SDL_Renderer* sdl_create_renderer(SDL_Window* window) { return SDL_CreateRenderer(window, -1, 0); }
void sdl_destroy_renderer(SDL_Renderer* renderer) { SDL_DestroyRenderer(renderer); }
bool sdl_set_render_vsync(SDL_Renderer* renderer, bool on) { return SDL_RenderSetVSync(renderer, on ? 1 : 0) == 0; }

bool sdl_set_logical_presentation(SDL_Renderer* renderer, int w, int h)
{
    return SDL_RenderSetLogicalSize(renderer, w, h) == 0;
}

SDL_Texture* sdl_create_streaming_texture(SDL_Renderer* renderer, int w, int h)
{
    return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
}

SDL_Texture* sdl_create_overlay_texture(SDL_Renderer* renderer, int w, int h)
{
    SDL_Texture* t = sdl_create_streaming_texture(renderer, w, h);
    // A failed creation skips the blend mode and returns null to the caller.
    if (t != nullptr)
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

bool sdl_renderer_logical_size(SDL_Renderer* renderer, int* w, int* h)
{
    // SDL reports 0 by 0 when no logical size is set, hence the test for positive values. Both
    // pointers are read back, so neither may be null, and they are written even when the result is
    // false.
    SDL_RenderGetLogicalSize(renderer, w, h);
    return *w > 0 && *h > 0;
}

bool sdl_renderer_output_size(SDL_Renderer* renderer, int* w, int* h)
{
    // In pixels of the output, which on a high-density display can be more than the window's size.
    return SDL_GetRendererOutputSize(renderer, w, h) == 0;
}

void sdl_destroy_texture(SDL_Texture* texture) { SDL_DestroyTexture(texture); }

bool sdl_set_texture_linear(SDL_Texture* texture, bool linear)
{
    return SDL_SetTextureScaleMode(texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest) == 0;
}

bool sdl_update_texture(SDL_Texture* texture, const SdlRect* rect, const void* pixels, int pitch_bytes)
{
    // pixels points at the first pixel of the rectangle, not of the texture. pitch_bytes is the
    // step between source rows: 320 tightly packed ARGB8888 pixels make 1,280.
    const SDL_Rect r = to_sdl(*rect);
    return SDL_UpdateTexture(texture, &r, pixels, pitch_bytes) == 0;
}

void sdl_clear_black(SDL_Renderer* renderer)
{
    // The clear uses the current draw colour, so that is set first, and it stays black afterwards.
    // SDL clears the whole target, including the bars around a letterboxed view.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, kOpaque);
    SDL_RenderClear(renderer);
}

bool sdl_render_texture(SDL_Renderer* renderer, SDL_Texture* texture, const SdlRect* src, const SdlRect* dst)
{
    // Both rectangles are dereferenced, so null does not stand for the whole area as it does in
    // SDL. With a logical size set, dst is in logical units, not output pixels.
    const SDL_Rect s = to_sdl(*src);
    const SDL_Rect d = to_sdl(*dst);
    return SDL_RenderCopy(renderer, texture, &s, &d) == 0;
}

// The back buffer's contents are not kept after this, so each frame has to be drawn again in full,
// starting with a clear.
void sdl_render_present(SDL_Renderer* renderer) { SDL_RenderPresent(renderer); }

}  // namespace platform
