// Fuzzes the settings.toml reader with arbitrary text: a file it cannot use must be refused with an
// error, never anything else.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "config/user_settings.h"
#include "tests/support/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path settings = corvane_fuzz::input_file("_settings.toml");
    if (!corvane_fuzz::write_input(settings, data, size))
        return 0;
    try {
        (void)CorvaneV4::load_user_settings(settings);
    } catch (const std::exception&) {
    }
    return 0;
}
