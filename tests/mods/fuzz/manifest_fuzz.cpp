// Fuzzes the manifest reader with arbitrary manifest text. A payload file beside the manifest lets
// overlay entries that name it reach the hash check and the checks after it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mods/mod_package_manager.h"
#include "tests/support/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool payload_written = [] {
        static const uint8_t payload[] = {'x', 'y', 'z'};
        return corvane_fuzz::write_input(corvane_fuzz::input_file(".bin"), payload, sizeof(payload));
    }();
    (void)payload_written;

    const std::filesystem::path manifest = corvane_fuzz::input_file(".toml");
    if (!corvane_fuzz::write_input(manifest, data, size))
        return 0;
    CorvaneV4::ModPackage package;
    std::string error;
    if (!CorvaneV4::ModPackageManager::read_manifest(manifest, package, &error) && error.empty())
        __builtin_trap();
    return 0;
}
