// Gamepads the frame loop drives: rumble forwarding and hot-unplugging, on SDL's virtual gamepads.
#include <SDL.h>

#include <vector>

#include "host/controllers.h"
#include "host/rumble.h"
#include "tests/host/host_fixture.h"

namespace {

struct RumbleCall {
    int pad;
    uint16_t low, high;
    bool operator==(const RumbleCall&) const = default;
};
std::vector<RumbleCall> s_rumbles;

int SDLCALL record_rumble(void* userdata, Uint16 low, Uint16 high)
{
    s_rumbles.push_back({int(reinterpret_cast<intptr_t>(userdata)), low, high});
    return 0;
}

struct GamepadTest : HostTest {
    void SetUp() override
    {
        HostTest::SetUp();
        s_rumbles.clear();
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        for (int i = 0; i < kPads; ++i) {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.userdata = reinterpret_cast<void*>(intptr_t(i));
            desc.Rumble = record_rumble;
            const int index = SDL_JoystickAttachVirtualEx(&desc);
            ASSERT_GE(index, 0) << SDL_GetError();
            pads[i] = SDL_GameControllerOpen(index);
            ASSERT_NE(pads[i], nullptr) << SDL_GetError();
            ids[i] = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads[i]));
        }
        // Host players 1 and 2 hold the first two; the third is nobody's.
        for (int p = 0; p < kHostPlayers; ++p) {
            host_players()[p] = PlayerInput{};
            host_players()[p].mode = kPlayerGamepad;
            host_players()[p].gamepad = pads[p];
            host_players()[p].joystick_id = ids[p];
        }
    }
    void TearDown() override
    {
        for (PlayerInput& p : host_players())
            p = PlayerInput{};
        SDL_Quit();
        HostTest::TearDown();
    }

    static constexpr int kPads = 3;
    SDL_GameController* pads[kPads] = {};
    SDL_JoystickID ids[kPads] = {};
};

// The large motor of player 1 runs, as the frame left it.
void large_motor_running(SDL_GameController* pad)
{
    host_players()[0].rumble_known = 1;
    host_players()[0].rumble_large = 200;
    SDL_GameControllerRumble(pad, 200 * 257, 0, 100);
    s_rumbles.clear();
}

TEST_F(GamepadTest, MotorsGoingQuietSendOneStopAndThenNothing)
{
    large_motor_running(pads[0]);
    for (int i = 0; i < 3; ++i)
        update_controller_rumble();
    // The console port sends nothing: player 1's motors stop once; player 2's never ran.
    EXPECT_EQ(s_rumbles, (std::vector<RumbleCall>{{0, 0, 0}}));
    EXPECT_EQ(host_players()[0].rumble_large, 0);
    EXPECT_EQ(host_players()[1].rumble_known, 1);
}

TEST_F(GamepadTest, UnpluggingAnUnassignedGamepadKeepsThePlayers)
{
    host_handle_gamepad_removed(ids[2]);
    EXPECT_EQ(host_players()[0].gamepad, pads[0]);
    EXPECT_EQ(host_players()[1].gamepad, pads[1]);
    SDL_GameControllerClose(pads[2]);
}

TEST_F(GamepadTest, UnpluggingPlayer2ClosesBothPlayersAfterStoppingARunningMotorThenReassigns)
{
    large_motor_running(pads[0]);
    SDL_GameControllerClose(pads[1]);
    ASSERT_EQ(SDL_JoystickDetachVirtual(1), 0) << SDL_GetError();
    host_handle_gamepad_removed(ids[1]);
    EXPECT_EQ(s_rumbles, (std::vector<RumbleCall>{{0, 0, 0}}));
    // Both players were closed and their rumble state cleared; the devices that remain are handed
    // out again in SDL's order.
    EXPECT_EQ(host_players()[0].joystick_id, ids[0]);
    EXPECT_EQ(host_players()[1].joystick_id, ids[2]);
    for (const PlayerInput& p : host_players()) {
        EXPECT_NE(p.gamepad, nullptr);
        EXPECT_EQ(p.rumble_known, 0);
        EXPECT_EQ(p.rumble_large, 0);
    }
}

}  // namespace
