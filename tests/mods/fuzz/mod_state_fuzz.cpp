// Fuzzes mods/state.toml, the player's mod selections, as the mod store reads it beside an installed
// package: a file it cannot use must be refused with a sentence; one it takes is resolved into a
// plan, written back, and must read back as the same selections.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mods/mod_package_manager.h"
#include "tests/mods/fuzz/mods_fuzz_store.h"

namespace {

bool same(const CorvaneV4::ModFeatureSelection& a, const CorvaneV4::ModFeatureSelection& b)
{
    return a.enabled == b.enabled && a.enabled_set == b.enabled_set && a.values == b.values && a.resources == b.resources;
}

bool same(const CorvaneV4::ModSelectionMap& a, const CorvaneV4::ModSelectionMap& b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        const CorvaneV4::ModSelection &x = i->second, &y = j->second;
        if (i->first != j->first || x.enabled != y.enabled || x.version != y.version || x.values != y.values ||
            x.features.size() != y.features.size())
            return false;
        for (auto f = x.features.begin(), g = y.features.begin(); f != x.features.end(); ++f, ++g)
            if (f->first != g->first || !same(f->second, g->second))
                return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path root = [] {
        const std::filesystem::path folder = corvane_fuzz::input_file("_mods");
        corvane_fuzz::write_file(folder / "packages/m/1.0.0/manifest.toml", corvane_fuzz::kStatePackage);
        return folder;
    }();
    if (!corvane_fuzz::write_input(root / CorvaneV4::kModStateFile, data, size))
        return 0;
    CorvaneV4::ModPackageManager manager(root);
    std::string error;
    if (!manager.scan(&error))
        __builtin_trap();
    if (!manager.load_state(&error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    (void)manager.resolve("SLUS-00001", "", "");
    (void)manager.feature_option_value("m", "f", "n");
    (void)manager.feature_resource_path("m", "f", "art");
    if (!manager.save_state(&error))
        __builtin_trap();
    CorvaneV4::ModPackageManager again(root);
    if (!again.load_state(&error) || !same(manager.selections, again.selections))
        __builtin_trap();
    return 0;
}
