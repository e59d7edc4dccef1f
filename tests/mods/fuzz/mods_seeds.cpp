// Writes the mods fuzz targets' seeds: manifests of every kind of entry (features, options,
// resources, guarded writes, overlays, plug-ins, a legacy package with a derived disc), package
// archives of them from the ZIP writer, stored and deflated, the mod store's state files as its
// writer leaves them, disc-patch manifests against the stock disc, and translation files with
// entries in several languages, a RAM entry, a VRAM patch, glyph labels and message separators.
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "mods/mod_disc_image.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_values.h"
#include "tests/mods/fuzz/mods_fuzz_store.h"
#include "tests/mods/zip_writer.h"

namespace {

const char kEntries[] = R"([[entry]]
src_hex = "82A082A2"
fr = "Salut"
en = "Hi"

[[entry]]
src_hex = "82A082A282A441"
en = "ABCDE"
ram_addr = 0x80030000
)";

const char kPatches[] = R"([[vram_patch]]
x = 10
y = 10
w = 2
h = 1
src_hex = "11112222"
en_hex = "33334444"

[[glyph_label]]
code = 0x8140
text = " "

[[msg_sep]]
hex = "FFFF"
)";

namespace fs = std::filesystem;

// Raw bytes k.. of stock sector lba as manifest hex.
std::string stock_hex(uint32_t lba, uint32_t k, uint32_t n)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < n; ++i)
        bytes.push_back(corvane_fuzz::stock_byte(lba, k + i));
    return CorvaneV4::hex_bytes(bytes);
}

// What follows the disc-patch package's identity: its target (the stock disc exactly), a feature,
// a raw write, a user-data write with its guard and an overlay over three sectors.
std::string disc_patch_body()
{
    std::string sha256;
    const fs::path disc = corvane_fuzz::input_file("_stock.bin");
    corvane_fuzz::write_file(disc, corvane_fuzz::stock_disc());
    CorvaneV4::sha256_file(disc, sha256, nullptr);
    const uint32_t raw = 2 * corvane_fuzz::kStockRawSector + 100;
    const uint32_t user = 2048 + 10;
    return "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + sha256 +
           "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
           "[[patch]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = " + std::to_string(raw) + "\nexpected = \"" +
           stock_hex(2, 100, 2) + "\"\nreplace = \"a1a2\"\n"
           "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(user) + "\nexpected = \"" +
           stock_hex(1, 24 + 10, 2) + "\"\nreplace = \"b1b2\"\n"
           "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 4000\nfile = \"" +
           corvane_fuzz::kOverlayPayload + "\"\nsha256 = \"" + CorvaneV4::fingerprint_text(corvane_fuzz::overlay_payload()) + "\"\n";
}

// A legacy package: one implicit feature, a RAM write, a plug-in and a derived disc.
const char kLegacyManifest[] = R"(format_version = 1
id = "legacy"
version = "0.9.0"
name = "Legacy"
[[target]]
game_id = "SLUS-00001"
[[patch]]
target = "main_exe"
address = 0x80020000
expected = "00000000"
replace = "01000000"
[[plugin]]
id = "psx.pgxp"
[[derived_disc]]
patch = "p.vcdiff"
patch_sha256 = "0000000000000000000000000000000000000000000000000000000000000000"
output_size = 2352
output_sha256 = "0000000000000000000000000000000000000000000000000000000000000000"
)";

// The manifest target's payload beside the manifest is "xyz"; an overlay naming it passes its hash.
std::string overlay_manifest()
{
    return std::string(corvane_fuzz::kManifestHead) + "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n"
           "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0x9300\nfile = \"input.bin\"\nsha256 = \"" +
           CorvaneV4::fingerprint_text("xyz") + "\"\n";
}

// The state file the store writes for these selections of the installed package.
std::string written_state(bool legacy_values)
{
    const fs::path root = corvane_fuzz::input_file(legacy_values ? "_state_legacy" : "_state");
    corvane_fuzz::write_file(root / "packages/m/1.0.0/manifest.toml", corvane_fuzz::kStatePackage);
    CorvaneV4::ModPackageManager manager(root);
    std::string error;
    manager.scan(&error);
    manager.set_enabled("m", true, &error);
    manager.select_version("m", "1.0.0", &error);
    manager.set_feature_enabled("m", "g", true, &error);
    manager.set_feature_option("m", "f", "n", "42", &error);
    manager.set_feature_option("m", "g", "b", "true", &error);
    manager.set_feature_resource_path("m", "f", "art", root / "art dir" / "a.png", &error);
    if (legacy_values)
        manager.selections["other-mod"].values["speed \"x\""] = "2\n";
    manager.save_state(&error);
    std::vector<uint8_t> bytes;
    CorvaneV4::read_file(root / CorvaneV4::kModStateFile, bytes, &error);
    return std::string(bytes.begin(), bytes.end());
}

bool write_text(const fs::path& path, const std::string& text)
{
    return corvane_fuzz::write_file(path, text);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const fs::path root = argv[1];
    const std::string patch_manifest = corvane_fuzz::kManifestHead + disc_patch_body();
    const std::string manifests[] = {corvane_fuzz::kStatePackage, kLegacyManifest, patch_manifest, overlay_manifest()};
    bool ok = true;
    for (size_t i = 0; i < std::size(manifests); ++i) {
        ok &= write_text(root / "manifest" / ("manifest" + std::to_string(i) + ".toml"), manifests[i]);
        for (const uint16_t method : {uint16_t(0), uint16_t(8)}) {
            const std::string archive = mods_test::zip(
                {{"manifest.toml", manifests[i], method}, {"over.bin", corvane_fuzz::overlay_payload(), method},
                 {"docs/", "", 0}});
            ok &= write_text(root / "archive" / ("package" + std::to_string(i) + "_" + std::to_string(method) + ".zip"),
                             archive);
        }
    }
    ok &= write_text(root / "mod_state" / "written.toml", written_state(false));
    ok &= write_text(root / "mod_state" / "written_values.toml", written_state(true));
    ok &= write_text(root / "disc_patch" / "writes_and_overlay.toml", disc_patch_body());
    ok &= write_text(root / "translation" / "entries.toml", kEntries);
    ok &= write_text(root / "translation" / "patches.toml", kPatches);
    std::printf("mods seeds written to %s\n", root.c_str());
    return ok ? 0 : 1;
}
