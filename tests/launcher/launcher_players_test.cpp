#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/keelui_hash.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_players.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::TempFolder;
using launcher_test::make_model;
using launcher_test::psx_game_info;

TEST(LauncherPlayers, SourcesAndTheirPadModes)
{
    const KeelLauncherCGameInfo g = psx_game_info(8);
    auto m = make_model(&g);
    const struct {
        int32_t player, source_before, mode_before, source_after, mode_after;
    } cases[] = {
        {2, kSourceGamepad, 1, kSourceNone, 1},
        {2, kSourceNone, 1, kSourceKeyboard, 2},
        {5, kSourceKeyboard, 2, kSourceGamepad, 1},
        {7, 9, 1, kSourceNone, 1},
    };
    for (const auto& c : cases) {
        m->settings.player_source[c.player] = c.source_before;
        m->settings.pad_mode[c.player] = c.mode_before;
        EXPECT_EQ(launcher_model_cycle_player_src(m.get(), c.player), c.source_after) << c.player;
        EXPECT_EQ(m->settings.pad_mode[c.player], c.mode_after) << c.player;
    }

    launcher_model_set_source(m.get(), 3, kSourceGamepad, 4, nullptr, "03000000de2800000112000011010000");
    EXPECT_EQ(m->pad_instance[3], 4);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 3), "03000000de2800000112000011010000");
    launcher_model_set_source(m.get(), 3, kSourceGamepad, 4, "DualShock", "abc");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 3), "DualShock");
    launcher_model_set_source(m.get(), 3, -1, 4, "DualShock", "abc");
    EXPECT_EQ(m->pad_instance[3], 0);
    EXPECT_EQ(m->settings.pad_device[3][0], '\0');
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 3), "None");
}

// Every player's pad mode is its own: setting player 5 leaves player 2 alone.
TEST(LauncherPlayers, PadModeOfEachPlayer)
{
    const KeelLauncherCGameInfo g = psx_game_info(8);
    auto m = make_model(&g);
    for (int p = 0; p < kLauncherMaxPlayers; ++p) {
        m->settings.player_source[p] = kSourceGamepad;
        m->settings.pad_mode[p] = 1;
    }
    launcher_model_set_pad_mode(m.get(), 4, 2);
    EXPECT_EQ(m->settings.pad_mode[4], 2);
    EXPECT_EQ(m->settings.pad_mode[1], 1);
    launcher_model_set_pad_mode(m.get(), 4, -5);
    EXPECT_EQ(m->settings.pad_mode[4], 1);

    m->settings.player_source[6] = kSourceKeyboard;
    m->settings.pad_mode[6] = 2;
    launcher_model_set_pad_mode(m.get(), 6, 1);
    EXPECT_EQ(m->settings.pad_mode[6], 2) << "a keyboard player refuses analog";
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 6), 24);

    KeelLauncherCGameInfo fixed = psx_game_info(8);
    fixed.offers_analog = 0;
    fixed.fixed_pad_mode = 2;
    m = make_model(&fixed);
    launcher_model_set_pad_mode(m.get(), 0, 1);
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    EXPECT_FALSE(launcher_model_multitap_analog_available(m.get()));
}

TEST(LauncherPlayers, SiblingPadModeTableDecidesTheButtons)
{
    KeelLauncherCGameInfo g{};
    g.console_name = "GENESIS";
    g.offers_pad_modes = 1;
    g.offers_analog = 1;
    auto m = make_model(&g);
    EXPECT_EQ(m->settings.pad_mode[0], 1);
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 8);
    launcher_model_set_pad_mode(m.get(), 1, 2);
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 1), 12);
    launcher_model_set_pad_mode(m.get(), 1, 5);
    EXPECT_EQ(m->settings.pad_mode[1], 2);
}

TEST(LauncherPlayers, Multitap)
{
    KeelLauncherCGameInfo g = psx_game_info(8);
    KeelLauncherCSettings s{};
    s.multitap = 1;
    auto m = make_model(&g, &s);
    EXPECT_TRUE(launcher_model_multitap_enabled(m.get()));
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 8);
    m->current_player = 5;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->current_player, 1);
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
    EXPECT_TRUE(launcher_model_multitap_analog_available(m.get()));

    auto two = make_model(&(g = psx_game_info(2)));
    EXPECT_FALSE(launcher_model_multitap_available(two.get()));
    launcher_model_toggle_multitap(two.get());
    EXPECT_EQ(two->settings.multitap, 0);
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
}

TEST(LauncherCapture, ButtonsAndMapAll)
{
    const KeelLauncherCGameInfo g = psx_game_info(2);
    auto m = make_model(&g);
    EXPECT_EQ(launcher_model_begin_capture(m.get(), 24), 24);
    EXPECT_FALSE(m->capturing);
    EXPECT_EQ(launcher_model_begin_capture_slot(m.get(), 6, 1), 1);
    EXPECT_TRUE(m->capturing && m->capture_mouse_ok && !m->capture_pad);
    EXPECT_EQ(m->capture_slot, 1);
    launcher_model_set_captured_key(m.get(), 27);
    EXPECT_EQ(m->settings.key_binds[0][6], 27);
    launcher_model_set_captured_pad(m.get(), 3);
    EXPECT_EQ(m->settings.pad_binds[0][6], 0) << "a key capture takes no pad input";
    launcher_model_cancel_capture(m.get());

    // A keyboard player has no map-all.
    m->settings.player_source[0] = kSourceKeyboard;
    launcher_model_begin_map_all(m.get());
    EXPECT_FALSE(m->map_all);

    launcher_model_set_source(m.get(), 1, kSourceGamepad, 2, "Pad", "guid-b");
    m->current_player = 1;
    launcher_model_begin_map_all(m.get());
    int32_t asked[kPsxPadButtonCount] = {};
    int steps = 0;
    while (m->map_all && steps < 100) {
        asked[steps] = m->capture_button;
        launcher_model_set_captured_pad(m.get(), 100 + steps);
        launcher_model_map_all_advance(m.get());
        ++steps;
    }
    ASSERT_EQ(steps, kPsxPadButtonCount);
    for (int i = 0; i < kPsxPadButtonCount; ++i) {
        EXPECT_EQ(asked[i], kPsxGamepadBindOrder[i]) << i;
        EXPECT_EQ(m->settings.pad_binds[1][kPsxGamepadBindOrder[i]], 100 + i) << i;
    }
    EXPECT_FALSE(m->capturing || m->capture_pad || m->map_all_wait_release);
    EXPECT_EQ(m->map_all_step, 0);
}

TEST(LauncherCapture, OneKindAtATime)
{
    static const char* const kShortcuts[] = {"Rewind", "Save states"};
    KeelLauncherCGameInfo g = psx_game_info(2);
    g.offers_host_shortcuts = 1;
    g.host_shortcut_labels = kShortcuts;
    g.host_shortcut_count = 2;
    auto m = make_model(&g);
    launcher_model_begin_assist_capture(m.get(), 2, false);
    EXPECT_FALSE(m->capturing);
    launcher_model_begin_assist_capture(m.get(), 1, true);
    launcher_model_set_captured_pad(m.get(), 2040);
    EXPECT_EQ(m->settings.shortcut_pads[1], 2040);

    launcher_model_begin_hk_capture(m.get(), 4);
    EXPECT_TRUE(m->hotkey_capture);
    EXPECT_FALSE(m->capturing || m->assist_capture);
    launcher_model_begin_camera_capture(m.get(), 3);
    EXPECT_TRUE(m->camera_capture);
    EXPECT_FALSE(m->hotkey_capture);
    launcher_model_begin_capture(m.get(), 0);
    EXPECT_FALSE(m->camera_capture);
    launcher_model_begin_hk_capture(m.get(), 16);
    EXPECT_FALSE(m->hotkey_capture);
}

int32_t s_blocks[kLauncherCardBlocks];
int32_t fake_inspect(const char*, KeelLauncherCMemcard* out)
{
    out->formatted = 1;
    for (int i = 0; i < kLauncherCardBlocks; ++i)
        out->block_used[i] = uint8_t(s_blocks[i]);
    return 1;
}

class LauncherCards : public testing::Test {
protected:
    void SetUp() override
    {
        for (int32_t& b : s_blocks)
            b = 0;
        info_ = psx_game_info(2);
        info_.memcard_inspect = fake_inspect;
    }
    TempFolder folder_{"launcher_cards"};
    KeelLauncherCGameInfo info_{};
};

TEST_F(LauncherCards, InspectionGivesTheUsedBlockSet)
{
    s_blocks[0] = 1;
    s_blocks[14] = 1;
    KeelLauncherCSettings s{};
    std::strcpy(s.memcard_path[1], "/cards/card2.mcd");
    auto m = make_model(&info_, &s);
    EXPECT_EQ(m->card_blocks_used[1], 0x4001);
    EXPECT_TRUE(m->card_inspected[1] && m->card_formatted[1]);
    EXPECT_FALSE(m->card_inspected[0]);
    launcher_model_set_memcard_path(m.get(), 3, "/x");
    launcher_model_toggle_memcard(m.get(), 1);
    EXPECT_EQ(m->settings.memcard_enabled[1], 0);
}

TEST_F(LauncherCards, NewCardIsWrittenWholeAndNeverOverAFileUnasked)
{
    auto m = make_model(&info_);
    const fs::path blocked = folder_.path() / "no-such-folder" / "card.mcd";
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 0, blocked.c_str()), kNewCardRefused);
    EXPECT_EQ(m->settings.memcard_path[0][0], '\0');
    EXPECT_FALSE(m->card_created[0]);
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 0, ""), kNewCardRefused);

    const fs::path fresh = folder_.path() / "card1.mcd";
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 0, fresh.c_str()), kNewCardCreated);
    EXPECT_STREQ(m->settings.memcard_path[0], fresh.c_str());
    EXPECT_TRUE(m->card_created[0] && m->card_inspected[0]);
    EXPECT_EQ(fs::file_size(fresh), kBlankCardBytes);

    const fs::path saves = folder_.write("saves.mcd", "my saves");
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 1, saves.c_str()), kNewCardNeedsConfirm);
    EXPECT_TRUE(m->card_replace_open);
    EXPECT_EQ(TempFolder::read(saves), "my saves");
    launcher_model_new_memcard_cancel(m.get());
    EXPECT_EQ(TempFolder::read(saves), "my saves");
    EXPECT_EQ(m->settings.memcard_path[1][0], '\0');

    EXPECT_EQ(launcher_model_new_memcard(m.get(), 1, saves.c_str()), kNewCardNeedsConfirm);
    EXPECT_EQ(launcher_model_new_memcard_confirm(m.get()), kNewCardCreated);
    EXPECT_EQ(fs::file_size(saves), kBlankCardBytes);
    EXPECT_STREQ(m->settings.memcard_path[1], saves.c_str());
}

TEST(BlankCard, LayoutOfAFormattedCard)
{
    std::string image(kBlankCardBytes, '\0');
    keelui_memcard_blank_image(reinterpret_cast<uint8_t*>(image.data()));
    const struct {
        size_t offset;
        uint8_t value;
    } bytes[] = {{0x00, 'M'},  {0x01, 'C'},  {0x02, 0x00},   {0x7F, 0x0E},  {0x80, 0xA0},   {0x81, 0x00},
                 {0x88, 0xFF}, {0x89, 0xFF}, {0x8A, 0x00},   {0xFF, 0xA0},  {0x780, 0xA0},  {0x800, 0xFF},
                 {0x803, 0xFF}, {0x804, 0x00}, {0x808, 0xFF}, {0x87F, 0x00}, {0x1180, 0xFF}, {0x1200, 0x00},
                 {0x1F7F, 0x00}, {0x1F80, 'M'}, {0x1F81, 'C'}, {0x1FFF, 0x0E}, {0x2000, 0xFF}, {kBlankCardBytes - 1, 0xFF}};
    for (const auto& b : bytes)
        EXPECT_EQ(uint8_t(image[b.offset]), b.value) << std::hex << b.offset;
}

TEST(LauncherHashes, PublishedVectors)
{
    const struct {
        std::string input;
        const char* sha1;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    };
    for (const auto& c : cases) {
        uint8_t digest[20];
        char hex[41];
        keelui_sha1_compute(c.input.data(), c.input.size(), digest);
        keelui_sha1_hex(digest, hex);
        EXPECT_STREQ(hex, c.sha1) << c.input.size();
    }
    EXPECT_EQ(keelui_crc32_compute("", 0), 0u);
    EXPECT_EQ(keelui_crc32_compute("123456789", 9), 0xCBF43926u);
}

}  // namespace
