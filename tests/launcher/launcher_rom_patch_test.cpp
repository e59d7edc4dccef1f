// Preparing the ROM patch before play: the patched copy in the cache, and what blocks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/keelui_hash.h"
#include "launcher/model/launcher_model_media.h"
#include "launcher/model/launcher_model_patch.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Builds a tiny ROM and a matching patch in a temporary folder and runs the launcher model's patch
// preparation on them. The fixture fills a game description that lists the ROM's own SHA-1 and
// names a cache folder. Each test makes a model from a description, selects a patch, calls
// prepare, and then checks the result, the patched path and what lies in the cache. The
// description holds pointers into the fixture's strings, so these must stay unchanged while a
// model uses it.
constexpr const char* kRom = "0123456789abcdef";
// An IPS patch with one record: offset 00 00 10 (16), size 00 02, data AB CD, then the EOF mark.
// Offset 16 is the end of the 16-byte ROM, so applying it grows the file to 18 bytes. The length
// 12 is passed because a plain C string would end at the first zero byte.
const std::string kPatch = std::string("PATCH\x00\x00\x10\x00\x02\xAB\xCD", 12) + "EOF";

std::string sha1_of(const std::string& s)
{
    uint8_t d[20];
    // 20 digest bytes make 40 hex digits, plus one byte for the terminator.
    char hex[41];
    keelui_sha1_compute(s.data(), s.size(), d);
    keelui_sha1_hex(d, hex);
    return hex;
}

struct RomPatchModel : ::testing::Test {
    corvane_test::TempWorkingFolder cwd{"corvane_rom_patch"};
    std::string rom_sha1 = sha1_of(kRom);
    // Points into rom_sha1, so it must stay declared after that string.
    const char* sha1_list[1] = {rom_sha1.c_str()};
    std::string cache = (cwd.path() / "cache").string();
    KeelLauncherCGameInfo info{};
    std::string rom, patch;

    void SetUp() override
    {
        fs::create_directory(cache);
        rom = cwd.write("game.gba", kRom).string();
        patch = cwd.write("fix.ips", kPatch).string();
        info.title = "Cartridge";
        info.system_id = "gba";
        info.offers_rom_patches = 1;
        info.rom_sha1 = sha1_list;
        info.rom_sha1_count = 1;
        info.patch_cache_dir = cache.c_str();
    }
};

TEST_F(RomPatchModel, PreparedCopyLandsInTheCacheAndTheSourceStays)
{
    auto m = launcher_test::make_model(&info, nullptr, rom.c_str());
    launcher_model_set_rom_patch(m.get(), patch.c_str());
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->rom_patch_message;
    EXPECT_STREQ(m->rom_patch_message, "Patch prepared and checksum-verified.");
    // The cache name joins both hashes, so another ROM or another patch gets a file of its own.
    const std::string expected = cache + "/" + rom_sha1 + "-" + sha1_of(kPatch) + ".gba";
    EXPECT_EQ(std::string(m->patched_rom_path), expected);
    EXPECT_EQ(corvane_test::TempFolder::read(expected), std::string(kRom) + "\xAB\xCD");
    EXPECT_EQ(corvane_test::TempFolder::read(rom), kRom);
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), expected.c_str());
    EXPECT_EQ(std::strlen(m->settings.rom_patch_crc), 8u);
    // This setting holds the path of the source ROM, not that of the cached copy.
    EXPECT_STREQ(m->settings.rom_patch_cache, rom.c_str());
}

TEST_F(RomPatchModel, BlockedPreparationsSayWhy)
{
    // The header is followed by a single byte, too short for a record's three-byte offset.
    const std::string bad_patch = cwd.write("bad.ips", "PATCH\x01").string();
    const struct {
        const char* name;
        const char* patch;
        const char* expected_sha1;
        bool unverified;
        const char* message;
    } cases[] = {
        {"unverified source", patch.c_str(), nullptr, true, "The source ROM must verify before applying a patch."},
        {"missing patch", "/nonexistent/fix.ips", nullptr, false, "Could not read the source ROM or patch file."},
        {"broken patch", bad_patch.c_str(), nullptr, false,
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"other release", patch.c_str(), "0000000000000000000000000000000000000000", false,
         "This executable was built for a different patch release."},
    };
    for (const auto& c : cases) {
        const char* wrong[1] = {"ffffffffffffffffffffffffffffffffffffffff"};
        // A copy per case keeps one case's overrides out of the next.
        KeelLauncherCGameInfo g = info;
        g.patch_expected_sha1 = c.expected_sha1;
        if (c.unverified)
            g.rom_sha1 = wrong;
        auto m = launcher_test::make_model(&g, nullptr, rom.c_str());
        launcher_model_set_rom_patch(m.get(), c.patch);
        EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0) << c.name;
        EXPECT_STREQ(m->rom_patch_message, c.message) << c.name;
        EXPECT_EQ(m->patched_rom_path[0], '\0') << c.name;
    }
    EXPECT_TRUE(fs::is_empty(cache));
}

TEST_F(RomPatchModel, PlayStationRowIsAlwaysReadyAndTogglesNeedAPatch)
{
    KeelLauncherCGameInfo psx = launcher_test::psx_game_info();
    auto m = launcher_test::make_model(&psx, nullptr, rom.c_str());
    launcher_model_set_rom_patch(m.get(), patch.c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_EQ(m->patched_rom_path[0], '\0');
    EXPECT_TRUE(fs::is_empty(cache));

    auto cart = launcher_test::make_model(&info, nullptr, rom.c_str());
    launcher_model_toggle_rom_patch(cart.get());
    EXPECT_STREQ(cart->rom_patch_message, "Select a patch file first.");
    EXPECT_EQ(cart->settings.rom_patch_enabled, 0);
    launcher_model_set_rom_patch(cart.get(), patch.c_str());
    launcher_model_toggle_rom_patch(cart.get());
    // Selecting a patch also switches it on, so the single toggle here switches it off.
    EXPECT_EQ(cart->settings.rom_patch_enabled, 0);
    EXPECT_EQ(launcher_model_prepare_rom_patch(cart.get()), 1);  // a disabled patch leaves the ROM as it is
    launcher_model_clear_rom_patch(cart.get());
    EXPECT_EQ(cart->settings.rom_patch_path[0], '\0');
}

}  // namespace
