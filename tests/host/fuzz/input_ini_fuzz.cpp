// Fuzzes the runtime's reading of input.ini with an arbitrary file beside the program: the pad
// sources of every entry, as the runtime loads them at start.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/input_config.h"
#include "tests/support/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path program = [] {
        const std::filesystem::path folder = corvane_fuzz::input_file("_program");
        std::filesystem::create_directories(folder);
        return folder / "corvane";
    }();
    if (!corvane_fuzz::write_input(program.parent_path() / "input.ini", data, size))
        return 0;
    load_input_config(program.c_str());
    (void)parse_source_list(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
