// Fuzzes the translation files with an arbitrary file in the translations folder: its entries,
// glyph labels, VRAM patches and message separators, loaded as the runtime loads them at start.
#include <cstddef>
#include <cstdint>

#include "mods/text_xlate.h"
#include "tests/support/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path base = [] {
        const std::filesystem::path folder = corvane_fuzz::input_file("_base");
        std::filesystem::create_directories(folder / "translations");
        return folder;
    }();
    if (!corvane_fuzz::write_input(base / "translations" / "fuzz.toml", data, size))
        return 0;
    text_xlate_init(base.c_str(), "en");
    char reply[4096];
    text_xlate_debug_json(R"({"op":"stats"})", reply, sizeof reply);
    return 0;
}
