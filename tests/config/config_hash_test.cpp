/*
 * Pins down which parts of a GameConfig count towards the overlay code generation hash. Each case
 * changes one aspect of a populated configuration and compares the new hash with the unchanged
 * one: reordering, address aliases and descriptive keys must leave it alone, while changes to
 * hashed values must move it. A fixed value for an empty configuration guards the hash function
 * itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "config/config_hash.h"

using CorvaneV4::GameConfig;
using CorvaneV4::overlay_codegen_config_hash;

namespace {

// Clears the two width and height lists so that the pinned hash does not hinge on what a fresh
// GameConfig holds in them.
GameConfig empty_config()
{
    GameConfig c;
    c.screen_w_imms.clear();
    c.screen_h_imms.clear();
    return c;
}

// The lists filled here have two different entries, so reversing one is a real change. The second
// cone site has its last flag off and the second patch has an empty note, which leaves the cases
// below something to alter.
GameConfig populated()
{
    GameConfig c;
    c.sprite_tag_funcs = {0x80010000, 0x80020000};
    c.bias_sites = {0x80030000, 0x80030010};
    c.signed_x_bound_sites = {{0x80040000, 0x3C010140}, {0x80040010, 0x3C010141}};
    c.cull_keep_sites = {{0x80050000, 0x0022182B, 1}, {0x80050010, 0x0022182A, 0}};
    c.cull_angle_sites = {{0x80060000, 0x24020064}, {0x80060010, 0x24020065}};
    c.aspect_cone_sites = {{0x80070000, 0x28220200, 512, 16, 8, 9, 10, true},
                           {0x80070010, 0x28220100, 256, 16, 8, 9, 10, false}};
    c.patches = {{"a", 0x80080000, 1, 2, "first"}, {"b", 0x80080010, 3, 4, ""}};
    c.load_charge_batch = true;
    c.load_charge_batch_funcs = {0x80090000, 0x80090010};
    return c;
}

TEST(ConfigHash, EmptyConfigurationIsPinned)
{
    // The other tests compare hashes with each other and would miss a change that shifts them all
    // alike; this constant catches it.
    EXPECT_EQ(overlay_codegen_config_hash(empty_config()), 0xFB6803A0u);
}

TEST(ConfigHash, StableUnderReorderingAliasesIdsNotesAndOtherKeys)
{
    const uint32_t base = overlay_codegen_config_hash(populated());
    // The alias case works because 0x80080000 and 0x00080000 share the physical address
    // 0x00080000.
    const std::function<void(GameConfig&)> same[] = {
        [](GameConfig& c) { std::reverse(c.sprite_tag_funcs.begin(), c.sprite_tag_funcs.end()); },
        [](GameConfig& c) { c.bias_sites.push_back(c.bias_sites.front()); },  // a set: repeats count once
        [](GameConfig& c) { std::reverse(c.signed_x_bound_sites.begin(), c.signed_x_bound_sites.end()); },
        [](GameConfig& c) { std::reverse(c.cull_keep_sites.begin(), c.cull_keep_sites.end()); },
        [](GameConfig& c) { std::reverse(c.cull_angle_sites.begin(), c.cull_angle_sites.end()); },
        [](GameConfig& c) { std::reverse(c.aspect_cone_sites.begin(), c.aspect_cone_sites.end()); },
        [](GameConfig& c) { std::reverse(c.patches.begin(), c.patches.end()); },
        [](GameConfig& c) { std::reverse(c.load_charge_batch_funcs.begin(), c.load_charge_batch_funcs.end()); },
        [](GameConfig& c) { c.patches[0].address = 0x00080000; },  // KUSEG form of the same site
        [](GameConfig& c) { c.patches[0].id = "renamed", c.patches[1].note = "a note"; },
        [](GameConfig& c) { c.name = "Other", c.discs = {"/x.cue"}, c.runtime.renderer = 0, c.hot_funcs = {1}; },
    };
    // Each case starts from a new populated configuration, so changes do not add up. The lambdas
    // have no names, hence the index in the message.
    for (size_t i = 0; i < std::size(same); ++i) {
        GameConfig c = populated();
        same[i](c);
        EXPECT_EQ(overlay_codegen_config_hash(c), base) << "case " << i;
    }
}

TEST(ConfigHash, SensitiveToEveryHashedPart)
{
    const uint32_t base = overlay_codegen_config_hash(populated());
    // The first case moves 0x80030010 from one list to another: the addresses as a whole stay the
    // same, so the hash must also tell the lists apart. Likewise 0x80010000 is already a
    // sprite_tag_funcs entry when it is set as init_func.
    const std::function<void(GameConfig&)> different[] = {
        [](GameConfig& c) { c.range_sites.push_back(c.bias_sites.back()), c.bias_sites.pop_back(); },
        [](GameConfig& c) { c.signed_x_bound_sites.push_back(c.signed_x_bound_sites.front()); },  // repeats count
        [](GameConfig& c) { c.load_charge_batch_funcs.push_back(c.load_charge_batch_funcs.front()); },
        [](GameConfig& c) { c.cull_keep_sites[0].result = 0; },
        [](GameConfig& c) { c.aspect_cone_sites[1].queue_guard = true; },
        [](GameConfig& c) { c.queue_type_masks[2] = 8; },
        [](GameConfig& c) { c.init_func = 0x80010000; },
        [](GameConfig& c) { c.auto_backdrop = true; },
        [](GameConfig& c) { c.patches[1].replacement = 5; },
        [](GameConfig& c) { c.load_charge_batch = false; },
        [](GameConfig& c) { c.screen_h_imms = {224, 240}; },
        [](GameConfig& c) { c.mod_function_entry_funcs = {0x80010000}; },
    };
    for (size_t i = 0; i < std::size(different); ++i) {
        GameConfig c = populated();
        different[i](c);
        EXPECT_NE(overlay_codegen_config_hash(c), base) << "case " << i;
    }
}

}  // namespace
