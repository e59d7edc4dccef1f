// Fuzzes the identification of a BIOS image with arbitrary file contents: its size and CRC-32
// against the registry (the program's own image and a retail one), the check before a run, the
// search for a retail image near the program, and the model-token look-up of a same-model sibling.
// The first byte picks the file's name among the spellings the shell looks for.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "app/bios_identify.h"
#include "app/bios_resolve.h"
#include "host/host_settings.h"
#include "tests/support/fuzz_input_file.h"

namespace {

const char* const kNames[] = {"SCPH1001.BIN", "scph-1001.bin", "bios/SCPH1001.bin", "system/scph1001.BIN",
                              "bios/openbios.bin", "firmware/SCPH-1001.BIN"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    host_settings_edit().headless = 1;
    static const std::filesystem::path dir = corvane_fuzz::input_file("_program");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    const std::filesystem::path image = dir / kNames[data[0] % std::size(kNames)];
    std::filesystem::create_directories(image.parent_path(), ignored);
    if (!corvane_fuzz::write_input(image, data + 1, size - 1))
        return 0;

    uint32_t crc = 0;
    uint64_t length = 0;
    const PsxBiosBackend* entry = bios_backend_for_file(image, &crc, &length);
    if (length != size - 1 || (entry != nullptr && entry->image->size != length))
        __builtin_trap();
    (void)validate_bios_for_launch(image);
    (void)discover_retail_bios_near(dir);
    (void)CorvaneV4::resolve_bios_rom(dir / "bios" / "SCPH-1001.rom");
    (void)resolve_bios_path("scph1001.bin", dir);
    return 0;
}
