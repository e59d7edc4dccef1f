// Controllers into the console: stick conversion, button words through the map, a virtual SDL
// gamepad read back through the serial port's pad protocol, the input guard, the mod policy,
// player devices, port routes and the pad hotkeys.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "host/connected_gamepads.h"
#include "host/controller_policy.h"
#include "host/controllers.h"
#include "host/host_osd.h"
#include "host/input_config.h"
#include "host/input_guard.h"
#include "host/pad_sampling.h"
#include "runtime/core/host_time.h"
#include "tests/sio/sio_fixture.h"
#include "tests/support/fake_clock.h"

namespace {

using sio_test::SioTest;
using Bytes = std::vector<uint8_t>;

inline constexpr int kBtnA = SDL_CONTROLLER_BUTTON_A;
inline constexpr int kBtnBack = SDL_CONTROLLER_BUTTON_BACK;
inline constexpr int kBtnRightShoulder = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;

TEST(StickConversion, RadialDeadZoneTable)
{
    // Inputs are SDL axis values, -32768 to 32767; outputs are the pad's bytes, with 0x80 as the
    // centre. `anti` is the deflection at which the output starts once the stick leaves the dead
    // zone.
    struct Case {
        int x, y, deadzone, anti;
        uint8_t bx, by;
    };
    // Worked rows: 20000 with no dead zone is 128 + 127 * 20000 / 32767, about 205.5, giving 206.
    // On the diagonal each axis keeps about 0.707 of full deflection, 128 + 89.8, giving 218.
    const Case cases[] = {
        {32767, 0, 3277, 0, 255, 0x80},
        {3000, 0, 3277, 0, 0x80, 0x80},
        {-32768, 0, 3277, 0, 0, 0x80},
        {0, -32768, 3277, 0, 0x80, 0},
        {0, 0, 0, 0, 0x80, 0x80},
        {32767, 32767, 3277, 0, 218, 218},   // the diagonal is scaled to the unit circle
        {3300, 0, 3277, 8000, 159, 0x80},    // just outside: already about 8000/32767 deflected
        {32767, 0, 32767, 0, 0x80, 0x80},    // a dead zone of the full range is all centre
        {20000, 0, -100, 0, 206, 0x80},      // a negative dead zone counts as 0
    };
    for (const Case& k : cases) {
        uint8_t x = 0, y = 0;
        psx_stick_to_dualshock(k.x, k.y, k.deadzone, k.anti, &x, &y);
        EXPECT_EQ(x, k.bx) << k.x << "," << k.y << " dz " << k.deadzone << " anti " << k.anti;
        EXPECT_EQ(y, k.by) << k.x << "," << k.y;
    }
}

TEST(PadCompose, InjectedAndPhysicalSticks)
{
    uint8_t s[4] = {1, 2, 3, 4};
    // Input and output are the same array, so composing has to work in place. An analog pad passes
    // its sticks through; a digital one reports all four bytes centred.
    controller_pad_compose_physical(kPadModeAnalog, s, s);
    EXPECT_EQ(Bytes(s, s + 4), (Bytes{1, 2, 3, 4}));
    controller_pad_compose_physical(kPadModeDigital, s, s);
    EXPECT_EQ(Bytes(s, s + 4), (Bytes{0x80, 0x80, 0x80, 0x80}));
    // Up and down held: down wins; left alone sets x to 0.
    controller_pad_compose_injected(kPadModeAnalog, false, uint16_t(~(0x0010 | 0x0040 | 0x0080)), s);
    EXPECT_EQ(Bytes(s, s + 4), (Bytes{0, 255, 0x80, 0x80}));
    // The word 0 has all the buttons held, d-pad included, yet a digital pad's sticks stay
    // centred.
    controller_pad_compose_injected(kPadModeDigital, false, 0, s);
    EXPECT_EQ(Bytes(s, s + 4), (Bytes{0x80, 0x80, 0x80, 0x80}));
    // A fold is an axis the d-pad has pushed to its end when it was not there before. The last
    // check has the same end value on both sides, so nothing was folded.
    const uint8_t before[2] = {0x80, 0x80}, x_end[2] = {255, 0x80}, same[2] = {0x80, 0x80};
    EXPECT_TRUE(controller_pad_sample_has_dpad_fold(x_end, before));
    EXPECT_FALSE(controller_pad_sample_has_dpad_fold(same, before));
    EXPECT_FALSE(controller_pad_sample_has_dpad_fold(x_end, x_end));
}

TEST(ControllerPolicy, EffectiveModeAndRoutes)
{
    // The arguments are the base mode, whether a policy answered, and its answer. Without the flag
    // the answer 2 is ignored; with it the answer wins, except that 3 is no mode and leaves the
    // base of 2.
    EXPECT_EQ(controller_policy_effective_mode(1, 0, 2), 1);
    EXPECT_EQ(controller_policy_effective_mode(1, 1, 2), 2);
    EXPECT_EQ(controller_policy_effective_mode(2, 1, 1), 1);
    EXPECT_EQ(controller_policy_effective_mode(2, 1, 3), 2);
    struct Route {
        int in;
        bool swapped;
        int out;
    };
    // The swap exchanges ports 0 and 1 and passes any other number in the table through. It is its
    // own inverse, so one table serves both directions.
    const Route routes[] = {{0, false, 0}, {1, false, 1}, {0, true, 1}, {1, true, 0}, {2, true, 2}, {-1, true, -1}};
    for (const Route& r : routes) {
        EXPECT_EQ(controller_port_route_host_for_sio(r.in, r.swapped), r.out);
        EXPECT_EQ(controller_port_route_sio_for_host(r.in, r.swapped), r.out);
    }
    // The keyboard player's own pad mode is left at its default, so the digital result comes from
    // the keyboard mode. The gamepad player asks for digital itself.
    PlayerInput keyboard, pad;
    keyboard.mode = kPlayerKeyboard;
    pad.mode = kPlayerGamepad;
    pad.pad_mode = kPadModeDigital;
    EXPECT_EQ(effective_player_mode_for_sio(keyboard, 0), kPadModeDigital);
    EXPECT_EQ(effective_player_mode_for_sio(pad, 0), kPadModeDigital);
}

// Two virtual SDL gamepads over a freshly initialised serial port.
struct PadSamplingTest : SioTest {
    // The order matters: SDL must be up before pads can be attached, and both pads and player
    // modes must be in place before refresh_player_devices hands the devices out. The clock is set
    // early so that the input guard reads fake time.
    void SetUp() override
    {
        SioTest::SetUp();
        psx_host_time_set_clock(&clock);
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        for (int i = 0; i < kPads; ++i) {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            // With the full set of axes and buttons, SDL's controller constants can be used
            // directly as the virtual joystick's indexes.
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            const int index = SDL_JoystickAttachVirtualEx(&desc);
            ASSERT_GE(index, 0) << SDL_GetError();
            joys[i] = SDL_JoystickOpen(index);
            ASSERT_NE(joys[i], nullptr);
        }
        controller_map = controller_default_map();
        // These are globals of the process: a button map, a guard or a port swap left by an
        // earlier test would change what the pads report.
        controller_maps_by_guid.clear();
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        g_controller_ports_swapped = false;
        for (PlayerInput& p : host_players()) {
            p = PlayerInput{};
            p.mode = kPlayerGamepad;
        }
        refresh_player_devices();
    }
    void TearDown() override
    {
        // Handles are closed while SDL is still running, because SDL_Quit invalidates them.
        // Resetting the player afterwards drops the closed pointer.
        for (PlayerInput& p : host_players()) {
            if (p.gamepad != nullptr)
                SDL_GameControllerClose(p.gamepad);
            p = PlayerInput{};
        }
        // A policy left in place would be called by the next test's sampling.
        std::ranges::fill(mod_controller_policies(), ModControllerPolicy{});
        close_connected_gamepads();
        for (SDL_Joystick* j : joys)
            SDL_JoystickClose(j);
        SDL_Quit();
        psx_host_time_set_clock(nullptr);
        SioTest::TearDown();
    }
    // A value set on a virtual joystick reaches the controller's state only when SDL updates, so
    // the update belongs to each press and tilt.
    void press(int pad, int button, bool down)
    {
        SDL_JoystickSetVirtualButton(joys[pad], button, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }
    void tilt(int pad, int axis, int16_t value)
    {
        SDL_JoystickSetVirtualAxis(joys[pad], axis, value);
        SDL_GameControllerUpdate();
    }
    // The button word of a digital read of port `slot` through the serial port.
    static uint16_t pad_reply_buttons(int slot)
    {
        // 0x01 addresses the pad and 0x42 asks for a read. The id and the 0x5A byte come before
        // the buttons, which arrive low byte first with a 0 bit for a held button: Cross alone
        // gives FF BF, so 0xBFFF.
        const Bytes rx = answers(transfer({0x01, 0x42, 0x00, 0x00, 0x00}, slot));
        return uint16_t(rx[3] | (rx[4] << 8));
    }

    // The pad's id byte in a read: the mode request takes effect at the next transfer.
    static uint8_t pad_id(int slot)
    {
        transfer({0x01, 0x42, 0x00, 0x00, 0x00}, slot);
        return answers(transfer({0x01, 0x42, 0x00, 0x00, 0x00}, slot))[1];
    }
    // The id's low digit counts the 16-bit words that follow: one for the buttons alone, three
    // when the two sticks are sent as well.
    static constexpr uint8_t kDigitalId = 0x41;
    static constexpr uint8_t kAnalogId = 0x73;
    static constexpr int kPads = 2;
    // The tests' own handles for moving the pads. The players open the same devices separately as
    // game controllers, and TearDown closes the two sets apart.
    SDL_Joystick* joys[kPads] = {};
    corvane_test::FakeClock clock;
};

TEST_F(PadSamplingTest, PressingAOnAVirtualGamepadClearsCrossInThePadReply)
{
    ASSERT_NE(host_players()[0].gamepad, nullptr);
    host_players()[0].pad_mode = kPadModeDigital;
    // The refresh carries the changed mode to the port.
    refresh_player_devices();
    sample_pad_into_sio();
    EXPECT_EQ(pad_reply_buttons(0), 0xFFFF);
    press(0, kBtnA, true);
    sample_pad_into_sio();
    EXPECT_EQ(pad_reply_buttons(0), 0xFFFF & ~0x4000);
    // Player 2's gamepad drives port 2 on its own.
    press(1, SDL_CONTROLLER_BUTTON_START, true);
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF & ~0x0008);
    // Player 1 still holds A, so its port keeps that bit cleared while Start shows up only on port
    // 2. Neither port picks up the other's button.
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x4000);
}

TEST_F(PadSamplingTest, TheLeftStickFoldsIntoTheDpadOnlyWhenDigital)
{
    // SDL's y axis grows downwards, so -32768 is fully up, which is d-pad bit 0x0010.
    tilt(0, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    const PadMap& map = controller_map_for(host_players()[0]);
    EXPECT_EQ(uint16_t(controller_pad_buttons(map, host_players()[0].gamepad, false, 3277)), 0xFFFF & ~0x0010);
    EXPECT_EQ(uint16_t(controller_pad_buttons(map, host_players()[0].gamepad, true, 3277)), 0xFFFF);
    // Without a gamepad the result is -1, which no 16-bit button word can equal, so "no pad"
    // cannot be taken for "nothing held".
    EXPECT_EQ(controller_pad_buttons(map, nullptr, true, 3277), -1);
    // Analog: the stick is reported as stick bytes.
    sample_pad_into_sio();
    uint8_t sticks[4];
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(Bytes(sticks, sticks + 4), (Bytes{0x80, 0, 0x80, 0x80}));
    // ls_up mapped to a button makes the whole left stick digital.
    apply_sources_to_map(controller_map, "ls_up", "y");
    tilt(0, SDL_CONTROLLER_AXIS_LEFTX, 20000);
    press(0, SDL_CONTROLLER_BUTTON_Y, true);
    pad_sticks_for(host_players()[0], sticks);
    // 20000 is well short of full deflection, yet x reads 255: once the stick is digital, an axis
    // past its threshold goes straight to the end.
    EXPECT_EQ(Bytes(sticks, sticks + 2), (Bytes{255, 0}));
}

TEST_F(PadSamplingTest, TheInputGuardShowsReleasedPadsUntilNothingIsHeld)
{
    press(0, kBtnA, true);
    // A is already down when the guard is armed, as when a menu is closed with a button that the
    // game must not see.
    host_input_guard_arm();
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    clock.advance_ms(100);   // past the minimum, Cross still held
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    press(0, kBtnA, false);
    sample_pad_into_sio();   // nothing held: the guard ends
    // A zero deadline marks the guard as off. It ends in the very sample that finds nothing held,
    // so the press that follows reaches the game at once.
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    press(0, kBtnA, true);
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x4000);
    // Held throughout, the guard ends at 700 ms all the same.
    host_input_guard_arm();
    // A stays down from here on, so only the upper limit can end the guard: hidden at 699 ms and
    // visible at 700.
    clock.advance_ms(699);
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    clock.advance_ms(1);
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x4000);
}

// The policy is a plain function pointer with no context argument, so its answer, call count and
// last request live in globals. The request is copied because the caller's buffer need not outlive
// the call.
uint32_t s_policy_result = 0;
uint32_t s_policy_calls = 0;
uint8_t s_policy_request[kPolicyRequestBytes];
uint32_t SDLCALL record_policy(const uint8_t* request)
{
    std::memcpy(s_policy_request, request, kPolicyRequestBytes);
    ++s_policy_calls;
    return s_policy_result;
}

TEST_F(PadSamplingTest, AModPolicyDecidesTheModeAndAnInvalidAnswerKeepsTheBase)
{
    mod_controller_policies()[0] = {record_policy, kPadModeDigital, true};
    press(0, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    struct Case {
        uint32_t result;
        uint8_t pad_id;
    };
    // 2 selects digital and 1 analog. The answer 3 follows a digital row on purpose: analog then
    // shows that the player's base mode is used, not the last valid answer.
    const Case cases[] = {{2, kDigitalId}, {1, kAnalogId}, {2, kDigitalId}, {3, kAnalogId}, {0, kAnalogId}};
    for (const Case& k : cases) {
        s_policy_result = k.result;
        s_policy_calls = 0;
        sample_pad_into_sio();
        // One sample asks the policy exactly once. This is checked before pad_id runs its
        // transfers.
        EXPECT_EQ(s_policy_calls, 1u);
        EXPECT_EQ(pad_id(0), k.pad_id) << k.result;
    }
    const uint8_t* r = s_policy_request;
    // The request is a block of little-endian 32-bit fields that starts with its own size, 48
    // bytes. The values checked here are those of the last row's call.
    EXPECT_EQ(platform::le_get_u32(r + 0), 48u);
    EXPECT_EQ(platform::le_get_u32(r + 4), 1u);    // player 1
    EXPECT_EQ(platform::le_get_u32(r + 12), 1u);   // base mode: analog
    EXPECT_EQ(platform::le_get_u32(r + 20), 0u);   // stick at rest
    EXPECT_EQ(platform::le_get_u32(r + 24), 1u);   // d-pad held
    // The button word with only d-pad left held, whose bit 0x0080 is cleared.
    EXPECT_EQ(platform::le_get_u32(r + 28), 0xFFFFu & ~0x0080u);
    EXPECT_EQ(platform::le_get_u32(r + 32), 0x80u);
}

TEST_F(PadSamplingTest, PlayerDevicesAreHandedOutByGuidAndOrder)
{
    // Both players hold one device each, in SDL's order.
    EXPECT_EQ(host_players()[0].joystick_id, SDL_JoystickInstanceID(joys[0]));
    EXPECT_EQ(host_players()[1].joystick_id, SDL_JoystickInstanceID(joys[1]));
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joys[0]), guid, sizeof guid);
    EXPECT_STREQ(host_players()[0].guid, guid);
    // A player whose GUID names no connected device takes the first free one and its GUID.
    SDL_GameControllerClose(host_players()[1].gamepad);
    // Overwriting the player drops its gamepad pointer, so the handle had to be closed first.
    host_players()[1] = PlayerInput{};
    host_players()[1].mode = kPlayerGamepad;
    std::strcpy(host_players()[1].guid, "00000000000000000000000000000000");
    refresh_player_devices();
    // Player 1 still holds the first pad, which leaves the second as the only free one, so the
    // player gets back the device it gave up.
    EXPECT_EQ(host_players()[1].joystick_id, SDL_JoystickInstanceID(joys[1]));
    EXPECT_STREQ(host_players()[1].guid, guid);   // virtual pads share one GUID
    // Keyboard mode closes the gamepad; the port shows a digital pad.
    host_players()[1].mode = kPlayerKeyboard;
    refresh_player_devices();
    EXPECT_EQ(host_players()[1].gamepad, nullptr);
    EXPECT_EQ(host_players()[1].joystick_id, -1);
    // A keyboard player still counts as a connected pad, only without sticks. With no player at
    // all, the port below reads as unplugged.
    EXPECT_EQ(sio_get_pad_analog(1), 0);
    EXPECT_EQ(sio_get_pad_connected(1), 1);
    host_players()[1].mode = kPlayerNone;
    refresh_player_devices();
    EXPECT_EQ(sio_get_pad_connected(1), 0);
}

TEST_F(PadSamplingTest, TheRouteSwapMovesPlayer1ToPort2AndArmsTheGuard)
{
    // The two players are given different modes so that the ports can be told apart: analog and
    // digital before the swap, the reverse after it.
    host_players()[1].pad_mode = kPadModeDigital;
    refresh_player_devices();
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    EXPECT_EQ(sio_get_pad_analog(1), 0);
    controller_port_route_toggle();
    EXPECT_TRUE(g_controller_ports_swapped);
    EXPECT_STREQ(host_osd_last_message(), "Controller 1 moved to console port 2");
    // The guard's upper limit lies 700 ms ahead, so buttons held during the swap do not turn up at
    // once on the other port.
    EXPECT_NEAR(double(g_savestate_input_guard_max_until), double(psx_host_mono_ms() + 700), 1.0);
    EXPECT_EQ(sio_get_pad_analog(0), 0);   // port 1 now shows host player 2
    EXPECT_EQ(sio_get_pad_analog(1), 1);
    // Moves past the guard's 700 ms; otherwise the press of A below would still be hidden.
    clock.advance_ms(1000);
    press(0, kBtnA, true);
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF & ~0x4000);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    controller_port_route_toggle();
    EXPECT_FALSE(g_controller_ports_swapped);
    EXPECT_STREQ(host_osd_last_message(), "Controller 1 moved to console port 1");
    EXPECT_EQ(sio_get_pad_analog(0), 1);
}

TEST_F(PadSamplingTest, PadHotkeyCodes)
{
    struct Case {
        int code;
        std::vector<int> buttons;
        int16_t axis0;
        bool down;
    };
    // In these rows a single button or direction counts only together with Back: 1 + kBtnA needs
    // both, 101 is axis 0 to the positive side and 100 to the negative. 2040 is the chord of Back
    // and the right shoulder. 1000 and 0 stay up even with Back held.
    const Case cases[] = {
        {2040, {kBtnBack, kBtnRightShoulder}, 0, true},
        {2040, {kBtnBack}, 0, false},
        {2040, {kBtnRightShoulder}, 0, false},
        {1 + kBtnA, {kBtnBack, kBtnA}, 0, true},
        {1 + kBtnA, {kBtnA}, 0, false},
        {101, {kBtnBack}, 20000, true},
        {101, {kBtnBack}, -20000, false},
        {100, {kBtnBack}, -20000, true},
        {100, {}, -20000, false},
        {1000, {kBtnBack}, 0, false},
        {0, {kBtnBack}, 0, false},
    };
    for (const Case& k : cases) {
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
            SDL_JoystickSetVirtualButton(joys[0], b, 0);
        for (int b : k.buttons)
            SDL_JoystickSetVirtualButton(joys[0], b, 1);
        // The tilt also runs SDL's update, which is what makes the buttons set just above take
        // effect. Clearing all the buttons first keeps the previous row's from staying down.
        tilt(0, SDL_CONTROLLER_AXIS_LEFTX, k.axis0);
        EXPECT_EQ(hotkey_pad_binding_down(k.code), k.down) << k.code;
    }
    SDL_GameControllerClose(host_players()[0].gamepad);
    // TearDown closes any gamepad that is not null, so the pointer is cleared to avoid closing it
    // twice.
    host_players()[0].gamepad = nullptr;
    EXPECT_FALSE(hotkey_pad_binding_down(2040));
}

TEST_F(PadSamplingTest, NetplayCaptureSamplesOnePlayerAlone)
{
    PsxNetPad pad;
    EXPECT_FALSE(capture_pad_slot_exclusive(0, nullptr, 0));
    press(1, kBtnA, true);
    ASSERT_TRUE(capture_pad_slot_exclusive(1, &pad, 0));
    EXPECT_EQ(pad.buttons, 0xFFFF & ~0x4000);
    EXPECT_EQ(pad.analog, 1);
    EXPECT_EQ(pad.present, 1);
    host_players()[0].mode = kPlayerNone;
    // The structure still holds player 2's capture. A failed capture must overwrite it with
    // released buttons and no pad, not leave the old values for the caller to send.
    EXPECT_FALSE(capture_pad_slot_exclusive(0, &pad, 0));
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ(pad.present, 0);
}

TEST_F(PadSamplingTest, TheInjectedWordMovesTheLeftStickOfAnAnalogPad)
{
    // Only bit 0x0040, d-pad down, is held. It appears in the button word and also drives the left
    // stick's y to 255, while x stays at 0x80.
    apply_input_override_to_sio(uint16_t(~0x0040));
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x0040);
    uint8_t sticks[4];
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(Bytes(sticks, sticks + 4), (Bytes{0x80, 255, 0x80, 0x80}));
}

}  // namespace

namespace {

// The switch is read once per process, so each value is tried in a child of its own.
TEST(DevInputSwitch, TrimmedLowerCaseWordsTurnItOn)
{
    // This style runs the test program afresh for each child instead of going on from a plain
    // fork, so a switch already read in the parent cannot decide the result.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second value is the child's exit code: 0 when the switch is on, 1 when it is off. Spaces
    // and capitals do not matter, but "2" and the empty string do not turn it on.
    const std::pair<const char*, int> cases[] = {{"Yes ", 0}, {" ON", 0}, {"1", 0}, {"2", 1}, {"", 1}, {"nope", 1}};
    for (const auto& [value, code] : cases) {
        // The variable is set inside the child, so the parent's environment stays as it was for
        // the next value.
        EXPECT_EXIT(
            {
                setenv("PSX_DEV_INPUT", value, 1);
                std::exit(dev_any_input_enabled() ? 0 : 1);
            },
            ::testing::ExitedWithCode(code), "")
            << "'" << value << "'";
    }
}

}  // namespace
