// The SDL layer of the host: SDL2 behind the few calls the host frame loop makes, in the shape the
// rest of the host reads the same under SDL2 or SDL3 (the keyboard state, controller events by
// device index and instance id, integer rectangles, 64-bit millisecond ticks, boolean results).
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct _SDL_GameController;

namespace platform {

using SdlGamepad = _SDL_GameController;

struct SdlRect {
    int x, y, w, h;
};

enum class SdlEventKind { Other, Quit, GamepadAdded, GamepadRemoved, KeyDown, KeyUp };

// One polled event, reduced to what the host reads.
struct SdlEvent {
    SdlEventKind kind;
    int32_t key;          // SDL keycode (key down or up)
    int32_t scancode;     // SDL scancode (key down)
    uint16_t mods;        // modifier mask (key down)
    bool repeat;          // key repeat (key down)
    int32_t device;       // device index (gamepad added) or joystick instance id (gamepad removed)
};

// Modifier groups of the mask: either key of a group sets one of its two bits.
inline constexpr uint16_t kSdlModShift = 0x0003;
inline constexpr uint16_t kSdlModCtrl = 0x00C0;
inline constexpr uint16_t kSdlModAlt = 0x0300;

// The keycodes the host tests by value (SDL keycodes of the keys' characters).
inline constexpr int32_t kSdlKeyEscape = 0x1B;
inline constexpr int32_t kSdlKeyC = 'c';
inline constexpr int32_t kSdlKeyReturn = '\r';
inline constexpr int32_t kSdlKeyBackspace = '\b';
inline constexpr int32_t kSdlKeySpace = ' ';
inline constexpr int32_t kSdlKeyRight = 0x4000004F;
inline constexpr int32_t kSdlKeyLeft = 0x40000050;
inline constexpr int32_t kSdlKeyDown = 0x40000051;
inline constexpr int32_t kSdlKeyUp = 0x40000052;

// False when the queue is empty.
bool sdl_poll_event(SdlEvent* out);
void sdl_pump_events();
// Drops every queued quit event.
void sdl_flush_quit_events();
// The keyboard state, indexed by scancode (never null once video is up; null before).
const uint8_t* sdl_keyboard_state();
// The mouse buttons held (bit n: button n + 1); 0 without video.
uint32_t sdl_mouse_buttons();
uint16_t sdl_mod_state();
// Milliseconds since SDL started.
uint64_t sdl_ticks_ms();
void sdl_update_gamepads();
const char* sdl_error();
bool sdl_set_hint(const char* name, const char* value);

// Controllers: rumble in 0..0xFFFF per motor for ms milliseconds (0 stops).
bool sdl_rumble_gamepad(SdlGamepad* pad, uint16_t low, uint16_t high, uint32_t ms);
void sdl_close_gamepad(SdlGamepad* pad);
bool sdl_gamepad_start_held(SdlGamepad* pad);
// Key names: SDL's keycode and scancode for a name (0 when unknown), and a keycode's name.
int32_t sdl_key_from_name(const char* name);
int32_t sdl_scancode_from_name(const char* name);
// The SDL name of a scancode ("X", "Right Shift", ...); empty for none.
const char* sdl_scancode_name(int32_t scancode);
const char* sdl_key_name(int32_t key);
// SDL's names of a gamepad button and axis ("a", "dpup", "leftx", ...); empty when SDL has none.
const char* sdl_gamepad_button_name(int32_t button);
const char* sdl_gamepad_axis_name(int32_t axis);
void sdl_delay(uint32_t ms);

// Gamepad buttons and axes by SDL's gamepad numbering (south button 0 ... , left x axis 0 ...).
// Buttons that this SDL does not have read as released.
inline constexpr int kSdlGamepadButtons = 26;
inline constexpr int kSdlGamepadAxes = 6;
inline constexpr int kSdlGamepadGuidChars = 40;   // GUID text with its terminator
bool sdl_gamepad_button(SdlGamepad* pad, int button);
int16_t sdl_gamepad_axis(SdlGamepad* pad, int axis);
// A button or axis named in SDL's own words; -1 when SDL knows no such name.
int sdl_gamepad_button_from_string(const char* name);
int sdl_gamepad_axis_from_string(const char* name);

// The joystick list, by device index: whether the device is a gamepad, its instance id and GUID.
int sdl_joystick_count();
bool sdl_joystick_is_gamepad(int index);
int32_t sdl_joystick_instance_id(int index);
// The GUID text of the device, at most kSdlGamepadGuidChars - 1 characters.
void sdl_joystick_guid_text(int index, char* out, int size);
// Null when the device cannot be opened.
SdlGamepad* sdl_open_gamepad(int index);
const char* sdl_gamepad_name(SdlGamepad* pad);
void sdl_gamepad_guid_text(SdlGamepad* pad, char* out, int size);
bool sdl_gamepad_attached(SdlGamepad* pad);
// The gamepad's name for a device index before it is opened (null when SDL has none).
const char* sdl_joystick_gamepad_name(int index);
// The gyroscope of an open gamepad: whether it has one, switching it, and one reading of its three
// angular speeds (radians per second); false when the pad has none or the call fails.
bool sdl_gamepad_has_gyro(SdlGamepad* pad);
bool sdl_gamepad_set_gyro(SdlGamepad* pad, bool on);
bool sdl_gamepad_read_gyro(SdlGamepad* pad, float out[3]);

// Keyboard scancodes the host tests by value (USB usage codes, the same in SDL2 and SDL3).
inline constexpr int kSdlScancodeL = 15;
inline constexpr int kSdlScancodeReturn = 40;
inline constexpr int kSdlScancodeSpace = 44;
inline constexpr int kSdlScancodeKpEnter = 88;

// Video: the name of SDL's video driver ("x11", "offscreen", ...; "none" before video is up), and
// whether a window SDL makes is one the player sees: false when, with no display to reach, SDL fell
// back on its own to a driver that draws nowhere ("offscreen", "dummy"). A driver that
// SDL_VIDEODRIVER names is taken as asked for.
const char* sdl_video_driver_name();
bool sdl_video_shows_windows();

// A message box without a parent window. One that cannot be shown (no display; SDL2 on Linux also
// needs zenity) is reported on standard error, where the callers print the text as well.
enum class SdlMessageKind { Information, Warning };
bool sdl_show_message_box(SdlMessageKind kind, const char* caption, const char* text);

// Windows.
bool sdl_window_is_fullscreen(SDL_Window* window);
bool sdl_set_window_fullscreen(SDL_Window* window, bool on);
bool sdl_window_size(SDL_Window* window, int* w, int* h);
void sdl_set_window_size(SDL_Window* window, int w, int h);
// The usable area (without panels and docks) of the display the window is on; false when unknown.
bool sdl_window_usable_bounds(SDL_Window* window, int* w, int* h);
const char* sdl_window_title(SDL_Window* window);
void sdl_set_window_title(SDL_Window* window, const char* title);

// The 2D renderer of a window and its streaming ARGB8888 textures.
SDL_Renderer* sdl_create_renderer(SDL_Window* window);
void sdl_destroy_renderer(SDL_Renderer* renderer);
bool sdl_set_render_vsync(SDL_Renderer* renderer, bool on);
// Letterboxed logical size: the view keeps its aspect inside the window.
bool sdl_set_logical_presentation(SDL_Renderer* renderer, int w, int h);
SDL_Texture* sdl_create_streaming_texture(SDL_Renderer* renderer, int w, int h);
// The same with alpha blending, for overlays.
SDL_Texture* sdl_create_overlay_texture(SDL_Renderer* renderer, int w, int h);
// The renderer's logical size (false when none is set) and its output size in pixels.
bool sdl_renderer_logical_size(SDL_Renderer* renderer, int* w, int* h);
bool sdl_renderer_output_size(SDL_Renderer* renderer, int* w, int* h);
void sdl_destroy_texture(SDL_Texture* texture);
bool sdl_set_texture_linear(SDL_Texture* texture, bool linear);
bool sdl_update_texture(SDL_Texture* texture, const SdlRect* rect, const void* pixels, int pitch_bytes);
void sdl_clear_black(SDL_Renderer* renderer);
bool sdl_render_texture(SDL_Renderer* renderer, SDL_Texture* texture, const SdlRect* src, const SdlRect* dst);
void sdl_render_present(SDL_Renderer* renderer);

}  // namespace platform
