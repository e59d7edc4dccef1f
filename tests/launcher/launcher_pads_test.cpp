// The launcher's gamepads on SDL's virtual pads: how many are opened, detaching, and the rest rule.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "launcher/platform/launcher_input.h"

namespace {

struct LauncherPads : ::testing::Test {
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        launcher_input_shutdown();
        for (SDL_Joystick* j : joysticks)
            SDL_JoystickClose(j);
        SDL_Quit();
    }
    // Attaches a virtual gamepad and keeps a joystick handle to move its inputs.
    int attach()
    {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        joysticks.push_back(SDL_JoystickOpen(index));
        return index;
    }
    uint32_t id_of(int n) const { return uint32_t(SDL_JoystickInstanceID(joysticks[size_t(n)])); }
    void settle() { SDL_JoystickUpdate(); }

    std::vector<SDL_Joystick*> joysticks;
    LauncherPadInfo pads[kLauncherOpenPads] = {};
};

TEST_F(LauncherPads, NineAttachedEightReportedAndOpen)
{
    for (int i = 0; i < 9; ++i)
        attach();
    EXPECT_EQ(launcher_input_poll(pads, 8, 0), 8);
    EXPECT_EQ(launcher_input_poll(pads, 20, 0), 8);  // capacity above eight counts as eight
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(uint32_t(pads[i].instance_id), id_of(i));
        EXPECT_NE(pads[i].name[0], '\0');
        EXPECT_EQ(std::strlen(pads[i].guid), 32u);
    }
    // The ninth is neither reported nor open: its buttons read as nothing.
    SDL_JoystickSetVirtualButton(joysticks[8], SDL_CONTROLLER_BUTTON_A, 1);
    settle();
    EXPECT_EQ(launcher_input_gamepad_button_mask(id_of(8)), 0u);
    EXPECT_EQ(launcher_input_poll(pads, 0, 0), 0);  // capacity 0 closes nothing
    SDL_JoystickSetVirtualButton(joysticks[0], SDL_CONTROLLER_BUTTON_A, 1);
    settle();
    EXPECT_EQ(launcher_input_gamepad_button_mask(id_of(0)), 1u << SDL_CONTROLLER_BUTTON_A);
}

TEST_F(LauncherPads, ADetachedPadIsClosedAndReadsAtRest)
{
    attach();
    attach();
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 2);
    const uint32_t gone = id_of(0);
    SDL_JoystickSetVirtualButton(joysticks[0], SDL_CONTROLLER_BUTTON_START, 1);
    settle();
    EXPECT_EQ(launcher_input_gamepad_at_rest(gone), 0);
    SDL_JoystickDetachVirtual(0);
    settle();
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 1);
    EXPECT_EQ(uint32_t(pads[0].instance_id), id_of(1));
    EXPECT_EQ(launcher_input_gamepad_at_rest(gone), 1);
    EXPECT_EQ(launcher_input_gamepad_button_mask(gone), 0u);
}

TEST_F(LauncherPads, AxesAreDeflectedFromAMagnitudeOfEightThousand)
{
    attach();
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 1);
    // A virtual trigger reads (raw + 32768) / 2: raw -32768 is released, -16768 reads 7999, -16767 8000.
    constexpr int16_t kTriggerReleased = -32768;
    const struct {
        int axis;
        int16_t value;
        int at_rest;
    } cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 7999, 1},
        {SDL_CONTROLLER_AXIS_LEFTX, -7999, 1},
        {SDL_CONTROLLER_AXIS_LEFTX, -8000, 0},
        {SDL_CONTROLLER_AXIS_RIGHTY, 8000, 0},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, kTriggerReleased, 1},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -16768, 1},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -16767, 0},
    };
    for (const auto& c : cases) {
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
            SDL_JoystickSetVirtualAxis(joysticks[0], a,
                                       a >= SDL_CONTROLLER_AXIS_TRIGGERLEFT ? kTriggerReleased : int16_t(0));
        SDL_JoystickSetVirtualAxis(joysticks[0], c.axis, c.value);
        settle();
        EXPECT_EQ(launcher_input_gamepad_at_rest(id_of(0)), c.at_rest) << "axis " << c.axis << " at " << c.value;
    }
}

}  // namespace
