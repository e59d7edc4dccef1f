// Writes the input.ini fuzz target's seed: the file the runtime writes when none is there.
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/input_config.h"
#include "tests/support/fuzz_input_file.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "input_ini";
    std::filesystem::create_directories(folder);
    const std::string text = input_ini_default_text();
    if (!corvane_fuzz::write_input(folder / "input.ini", reinterpret_cast<const uint8_t*>(text.data()), text.size()))
        return 1;
    std::printf("input.ini seed written to %s\n", folder.c_str());
    return 0;
}
