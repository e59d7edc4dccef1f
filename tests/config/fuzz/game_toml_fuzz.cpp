// Fuzzes the game.toml reader with arbitrary text: every table it knows (the game, runtime,
// controller, widescreen and patch sections). A file it cannot use must be refused with an error
// of its own, never anything else.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "config/game_config.h"
#include "tests/support/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A project folder, so that the paths the file names resolve inside it.
    static const std::filesystem::path game = [] {
        const std::filesystem::path folder = corvane_fuzz::input_file("_project");
        std::filesystem::create_directories(folder / ".git");
        return folder / "game.toml";
    }();
    if (!corvane_fuzz::write_input(game, data, size))
        return 0;
    try {
        (void)CorvaneV4::load_game_config(game);
    } catch (const std::exception&) {
    }
    return 0;
}
