// Fuzzes the mod disc patches: a package whose manifest (after its fixed identity) is the input
// declares targets, features, guarded disc writes and overlays; the mod runtime commits it against a
// stock disc of Mode 2 sectors and patches every sector the disc reader hands over, raw and as user
// data. The package holds an overlay payload file that overlay entries may name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "tests/mods/fuzz/mods_fuzz_store.h"
#include "tests/support/fuzz_machine.h"

namespace {

constexpr uint32_t kEntryPc = 0x80010000;
// Where a Mode 2 Form 1 sector's user data lies in the raw sector.
constexpr uint32_t kUserData = 24;
constexpr uint32_t kUserBytes = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)corvane_fuzz::machine();
    static const std::filesystem::path root = [] {
        const std::filesystem::path folder = corvane_fuzz::input_file("_mods");
        corvane_fuzz::write_file(folder / corvane_fuzz::kPatchPackage / corvane_fuzz::kOverlayPayload,
                                 corvane_fuzz::overlay_payload());
        corvane_fuzz::write_file(folder / "disc.bin", corvane_fuzz::stock_disc());
        return folder;
    }();
    const std::string manifest = corvane_fuzz::kManifestHead + std::string(reinterpret_cast<const char*>(data), size);
    if (!corvane_fuzz::write_file(root / corvane_fuzz::kPatchPackage / "manifest.toml", manifest))
        return 0;
    std::string error;
    if (!CorvaneV4::mod_runtime_initialize(root, "SLUS-00001", kEntryPc, "", &error) ||
        !CorvaneV4::mod_runtime_commit(root / "disc.bin", &error))
        return 0;
    mod_runtime_enable_disc_patches();
    const std::string stock = corvane_fuzz::stock_disc();
    for (uint32_t lba = 0; lba <= corvane_fuzz::kStockSectors; ++lba) {
        std::vector<uint8_t> sector(corvane_fuzz::kStockRawSector);
        if (lba < corvane_fuzz::kStockSectors)
            sector.assign(stock.begin() + lba * corvane_fuzz::kStockRawSector,
                          stock.begin() + (lba + 1) * corvane_fuzz::kStockRawSector);
        std::vector<uint8_t> user(sector.begin() + kUserData, sector.begin() + kUserData + kUserBytes);
        mod_runtime_patch_disc_sector(lba, 1, sector.data(), int(sector.size()));
        mod_runtime_patch_disc_sector(lba, 0, user.data(), int(user.size()));
    }
    return 0;
}
