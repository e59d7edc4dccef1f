// Media of the cartridge rows: Transfer Pak states, the save backup, the MSU-1 patch, the solar
// sensor's limits and the password record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/keelui_hash.h"
#include "launcher/model/launcher_model_cart_media.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Tests fill in more host fields on info before they call make_model, because the model already
// acts on them while it is set up: a new model shows the stored password without a further call.
struct CartMedia : ::testing::Test {
    corvane_test::TempWorkingFolder cwd{"corvane_cart_media"};
    KeelLauncherCGameInfo info{};
    void SetUp() override
    {
        info.title = "Cartridge";
        info.system_id = "n64";
        info.extra_slot_count = 2;
        info.offers_solar = 1;
    }
};

// Puts its arguments where a test can see them: the ROM name becomes the title, and the colour is
// 2 when a save was passed and 1 when it was not.
int32_t inspect(const char* rom, const char* save, KeelLauncherCTpakInfo* out)
{
    std::snprintf(out->title, sizeof out->title, "%s", rom);
    out->colour = save != nullptr ? 2 : 1;
    return 1;
}

TEST_F(CartMedia, TransferPakStatesAndFacts)
{
    info.extra_slot_inspect = inspect;
    auto m = launcher_test::make_model(&info);
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 0), 0);  // automatic without a ROM
    launcher_model_set_tpak_rom(m.get(), 0, "red.gb");
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 0), 1);
    EXPECT_TRUE(m->tpak_info_valid[0]);
    EXPECT_EQ(m->tpak_info[0].colour, 1);
    launcher_model_set_tpak_save(m.get(), 0, "red.sav");
    EXPECT_EQ(m->tpak_info[0].colour, 2);
    // The setting was still automatic, which counts as on once a ROM is set, so the first toggle
    // has to switch the pak off.
    launcher_model_toggle_tpak(m.get(), 0);
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 0), 0);
    // Clearing goes back to automatic and not to off, so that a ROM chosen later enables the pak
    // again.
    launcher_model_clear_tpak(m.get(), 0);
    EXPECT_EQ(m->settings.tpak_enabled[0], kTpakAuto);
    EXPECT_FALSE(m->tpak_info_valid[0]);
    // extra_slot_count is 2, so index 2 is the first one refused. The settings do have room for
    // it, which is why the text there must be seen to stay empty.
    launcher_model_set_tpak_rom(m.get(), 2, "beyond.gb");  // only the game's ports
    EXPECT_EQ(m->settings.tpak_rom[2][0], '\0');
}

TEST_F(CartMedia, SolarSettingsAreTrimmedAndClamped)
{
    auto m = launcher_test::make_model(&info);
    const struct {
        int32_t watts, stored;
    } suns[] = {{5000, 1200}, {0, 300}, {800, 800}};
    // The stored value is held between 300 and 1200: 5000 becomes 1200, 0 becomes 300, and 800
    // stays as it is.
    for (const auto& c : suns) {
        launcher_model_set_solar_full_sun(m.get(), c.watts);
        EXPECT_EQ(m->settings.solar_full_sun, c.stored);
    }
    launcher_model_set_solar_manual_step(m.get(), 12);
    EXPECT_EQ(m->settings.solar_level, 8);
    // The blanks go before the text is cut. The 20 digits then lose their last five, and all 15
    // characters kept are digits.
    launcher_model_set_solar_zip(m.get(), " \t 12345678901234567890 ");
    EXPECT_STREQ(m->settings.solar_zip, "123456789012345");
    launcher_model_set_solar_country(m.get(), nullptr);
    EXPECT_STREQ(m->settings.solar_country, "");
}

TEST_F(CartMedia, SaveImportKeepsABackup)
{
    const std::string save = cwd.write("game.sav", "old").string();
    const std::string source = cwd.write("import.sav", "new").string();
    // info holds just the pointer, so the string save has to outlive the model's use of it.
    info.save_file_path = save.c_str();
    auto m = launcher_test::make_model(&info);
    launcher_model_import_sram(m.get(), source.c_str());
    EXPECT_EQ(corvane_test::TempFolder::read(save), "new");
    EXPECT_EQ(corvane_test::TempFolder::read(save + ".bak"), "old");
    // Clearing also moves the current save to the backup first. There is a single backup, so "new"
    // takes the place of "old" there.
    launcher_model_clear_sram(m.get());
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(corvane_test::TempFolder::read(save + ".bak"), "new");
}

TEST_F(CartMedia, MsuPatchIsWrittenBesideTheRomOnceOffered)
{
    const std::string rom_bytes(16, 'r');
    const std::string rom = cwd.write("Game.sfc", rom_bytes).string();
    // The length is given because the text contains zero bytes, at which a plain string
    // constructor would stop: 5 letters, 5 escaped bytes and the M make 11.
    const std::string patch = cwd.write("msu.ips", std::string("PATCH\x00\x00\x00\x00\x01M", 11) + "EOF").string();
    info.system_id = "snes";
    info.offers_msu1_patch = 1;
    info.msu1_patch_path = patch.c_str();
    info.rom_crc32_check = 1;
    // Computed from the bytes just written, so the ROM passes the checksum test that the
    // description asks for.
    info.rom_crc32 = keelui_crc32_compute(rom_bytes.data(), rom_bytes.size());
    auto m = launcher_test::make_model(&info, nullptr, rom.c_str());
    ASSERT_TRUE(m->msu1_offer);
    launcher_model_apply_msu1_patch(m.get());
    const std::string patched = (cwd.path() / "Game.msu1.sfc").string();
    EXPECT_EQ(corvane_test::TempFolder::read(patched), "M" + rom_bytes.substr(1));
    // The model moves on to the patched copy and withdraws the offer, while the ROM the user
    // picked keeps its bytes.
    EXPECT_STREQ(m->rom_path, patched.c_str());
    EXPECT_FALSE(m->msu1_offer);
    EXPECT_EQ(corvane_test::TempFolder::read(rom), rom_bytes);
}

TEST_F(CartMedia, PasswordCommitsOnlyTwelveDigitsOneToEight)
{
    const std::string file = (cwd.path() / "password.bin").string();
    info.password_file = file.c_str();
    info.password_offset = 100;
    auto m = launcher_test::make_model(&info);
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {
        {"1234-5678-1234", "1234-5678-1234"},
        {"1234-5678-123", "1234-5678-1234"},   // eleven digits: untouched
        {"1234-5678-1239", "1234-5678-1234"},  // a 9
        {"1234 5670 1234", "1234-5678-1234"},  // a 0
        {" 8765\t4321\r\n8765 ", "8765-4321-8765"},
    };
    // One model takes the cases in order, so a refused text shows the last accepted password and
    // not an empty one. Dashes, blanks and line ends between the digits do not matter.
    for (const auto& c : cases) {
        launcher_model_password_commit(m.get(), c.text);
        EXPECT_STREQ(m->password_text, c.stored) << c.text;
    }
    // The file gets its full size of 2048 bytes although the record starts at offset 100.
    EXPECT_EQ(fs::file_size(file), 2048u);
    // A second model has to get the password from the file, which shows that the commit reached
    // the disk.
    auto reread = launcher_test::make_model(&info);
    EXPECT_STREQ(reread->password_text, "8765-4321-8765");
    // A damaged check byte is refused on reading.
    std::string bytes = corvane_test::TempFolder::read(file);
    // Counted from the record's offset of 100. One changed bit is enough for the whole password to
    // be dropped, though its digits are intact.
    bytes[100 + 21] ^= 0x01;
    cwd.write("password.bin", bytes);
    launcher_model_password_reload(reread.get());
    EXPECT_STREQ(reread->password_text, "");
}

}  // namespace
