/*
 * Pushes a game's settings to the port and reads them back through the port's getters. The port's
 * values are global and outlast a push, so the second test sets a starting value before each one
 * and puts 0 back at the end.
 */
#include <gtest/gtest.h>

#include "app/sio_push.h"

using CorvaneV4::GameConfig;

namespace {

TEST(SioPush, GameValuesReachThePort)
{
    GameConfig c;
    const SioCardDriverWords defaults = sio_card_driver_words_from_game_config(c);
    EXPECT_EQ(defaults.state_addr, 0x800A6C10u);
    EXPECT_EQ(defaults.waiting_addr, 0x800B4E30u);
    EXPECT_EQ(defaults.done_addr, 0x800B4E38u);

    c.card_driver_state_addr = 0x80010000;
    // Three different addresses, so that a mix-up between the fields would show.
    c.card_driver_waiting_addr = 0x80010004;
    c.card_driver_done_addr = 0x80010008;
    c.runtime.legacy_pad_config = true;
    c.runtime.has_multitap_analog = true;
    c.runtime.multitap_analog = false;
    push_sio_settings(c);
    const SioCardDriverWords pushed = sio_get_card_driver_words();
    EXPECT_EQ(pushed.state_addr, 0x80010000u);
    EXPECT_EQ(pushed.waiting_addr, 0x80010004u);
    EXPECT_EQ(pushed.done_addr, 0x80010008u);
    EXPECT_EQ(sio_get_legacy_cfg(), 1u);
    EXPECT_EQ(sio_get_multitap_analog(), 0);
}

// [controller] multitap_analog reaches the port only when game.toml names it.
TEST(SioPush, MultitapAnalogIsPushedOnlyWhenTheKeyIsPresent)
{
    struct Case {
        bool has_key, value;
        int before, after;
    };
    // Without the key, value is the opposite of before: a push that ignored has_key would turn 0
    // into 1 in the first case and 1 into 0 in the second.
    for (const Case& k : {Case{false, true, 0, 0}, Case{false, false, 1, 1}, Case{true, true, 0, 1},
                          Case{true, false, 1, 0}}) {
        sio_set_multitap_analog(k.before);
        GameConfig c;
        c.runtime.has_multitap_analog = k.has_key;
        c.runtime.multitap_analog = k.value;
        push_sio_settings(c);
        EXPECT_EQ(sio_get_multitap_analog(), k.after) << k.has_key << " " << k.value;
    }
    sio_set_multitap_analog(0);
}

}  // namespace
