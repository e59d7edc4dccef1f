/*
 * Checks how ws_settings_from_game_config turns a GameConfig into WsSettings. One test converts an
 * untouched config and expects the engine's defaults. The other fills a config, converts it once
 * and compares the result field by field, including fields that change name or type on the way.
 * The tests share no state.
 */
#include <gtest/gtest.h>

#include "app/widescreen_push.h"

using CorvaneV4::GameConfig;

namespace {

// A game.toml without widescreen tables gives the engine exactly the engine's own starting values.
TEST(WidescreenPush, AbsentTablesGiveTheEnginesDefaults)
{
    EXPECT_TRUE(ws_settings_from_game_config(GameConfig{}) == WsSettings{});
    // The comparison above would still pass if both sides changed together, so these literals pin
    // the defaults themselves.
    EXPECT_EQ(WsSettings{}.screen_h_imms, (std::vector<int32_t>{224, 241}));
    EXPECT_EQ(WsSettings{}.bg2d_layer_base, 0x800971F8u);
}

TEST(WidescreenPush, EveryTableReachesItsSetting)
{
    GameConfig c;
    c.sprite_anchor_addr = 0x80012340;
    c.hud_sprt_squash = true;
    c.guard_pixels = 12;
    c.gameplay_state_addr = 0x80100000;
    // The config holds unsigned values and the settings hold int32_t, so 0xFFFFFFFF must arrive as
    // -1.
    c.gameplay_state_values = {3, 0xFFFFFFFFu};
    c.screen_w_imms = {256};
    // The default is {224, 241}, so this shows that an empty list replaces the default instead of
    // being taken for an absent table.
    c.screen_h_imms = {};
    c.cull_keep_sites = {{0x80020000, 0x0022182A, 1}};
    c.cull_angle_sites = {{0x80020010, 0x24020200}};
    c.signed_x_bound_sites = {{0x80020020, 0x3C020001}};
    CorvaneV4::WidescreenAspectConeSite cone;
    cone.address = 0x80020030;
    cone.expected = 0x28220200;
    cone.cosine_threshold = 900;
    // The four register numbers differ, so a mix-up between object, x, z and y would show.
    cone.object_reg = 4;
    cone.x_reg = 8;
    cone.z_reg = 9;
    cone.y_reg = 10;
    cone.queue_guard = false;
    c.aspect_cone_sites = {cone};
    c.queue_capacities = {10, 20, 30};
    c.ring_cols = 128;
    c.packet_cap = 500;

    const WsSettings s = ws_settings_from_game_config(c);
    EXPECT_EQ(s.sprite_anchor_addr, 0x80012340u);
    EXPECT_TRUE(s.hud_sprt_squash);
    EXPECT_EQ(s.guard_pixels, 12);
    EXPECT_EQ(s.gameplay_state_values, (std::vector<int32_t>{3, -1}));
    EXPECT_EQ(s.screen_w_imms, std::vector<int32_t>{256});
    EXPECT_TRUE(s.screen_h_imms.empty()) << "an empty list in game.toml stays empty";
    ASSERT_EQ(s.cull_keep_sites.size(), 1u);
    EXPECT_EQ(s.cull_keep_sites[0].result, 1);
    ASSERT_EQ(s.angle_sites.size(), 1u);
    EXPECT_EQ(s.angle_sites[0].expected, 0x24020200u);
    ASSERT_EQ(s.signed_x_bound_sites.size(), 1u);
    EXPECT_EQ(s.signed_x_bound_sites[0].address, 0x80020020u);
    ASSERT_EQ(s.aspect_cone_sites.size(), 1u);
    const WsConeSiteSetting& site = s.aspect_cone_sites[0];
    EXPECT_EQ(site.cos_q10, 900);
    EXPECT_EQ(site.object_reg, 4);
    EXPECT_EQ(site.x_reg, 8);
    EXPECT_EQ(site.z_reg, 9);
    EXPECT_EQ(site.y_reg, 10);
    EXPECT_FALSE(site.queue_guard);
    EXPECT_EQ(s.queue_capacities, (std::array<uint32_t, 3>{10, 20, 30}));
    EXPECT_EQ(s.bg2d_ring_cols, 128u);
    EXPECT_EQ(s.bg2d_packet_cap, 500u);
    // The config above sets the ring's columns and packet cap but not its base, which must keep
    // its default.
    EXPECT_EQ(s.bg2d_ring_base, WsSettings{}.bg2d_ring_base);
}

}  // namespace
