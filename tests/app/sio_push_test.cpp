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
    c.card_driver_waiting_addr = 0x80010004;
    c.card_driver_done_addr = 0x80010008;
    c.runtime.legacy_pad_config = true;
    c.runtime.multitap_analog = false;
    push_sio_settings(c);
    const SioCardDriverWords pushed = sio_get_card_driver_words();
    EXPECT_EQ(pushed.state_addr, 0x80010000u);
    EXPECT_EQ(pushed.waiting_addr, 0x80010004u);
    EXPECT_EQ(pushed.done_addr, 0x80010008u);
    EXPECT_EQ(sio_get_legacy_cfg(), 1u);
    EXPECT_EQ(sio_get_multitap_analog(), 0);
}

}  // namespace
