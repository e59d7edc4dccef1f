// Fuzzes the game's persistent options as start-up arms them: game_options.toml's declarations (a
// file it cannot use is refused with an error of its own), and the <game id>.options file read
// against them, whose values the game's initial stores then get; the options are written back from
// guest memory and read once more. Input: game_options.toml's bytes, a NUL, the .options file's
// bytes. Without usable declarations, two fixed fields stand in, so every .options file is read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "app/mod_launch.h"
#include "config/game_options.h"
#include "mods/game_options_persist.h"
#include "tests/support/fuzz_machine.h"

namespace {

constexpr const char* kGameId = "SLUS-00001";
constexpr size_t kJsonBytes = 4096;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kRamBytes = 0x200000;

std::vector<CorvaneV4::GameOption> stand_in_options()
{
    CorvaneV4::GameOption volume;
    volume.name = "volume";
    volume.addr = 0x80010000;
    volume.size = 1;
    volume.has_range = true;
    volume.max = 10;
    CorvaneV4::GameOption mode;
    mode.name = "mode";
    mode.addr = 0x80010002;
    mode.size = 2;
    return {volume, mode};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)corvane_fuzz::machine();
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made = corvane_fuzz::input_file("_options");
        std::filesystem::create_directories(made);
        return made;
    }();
    const auto* split = static_cast<const uint8_t*>(std::memchr(data, '\0', size));
    const size_t toml_bytes = split != nullptr ? size_t(split - data) : size;
    const size_t options_from = split != nullptr ? toml_bytes + 1 : size;
    const std::filesystem::path toml = folder / "game_options.toml";
    const std::filesystem::path kept = folder / (std::string(kGameId) + ".options");
    if (!corvane_fuzz::write_input(toml, data, toml_bytes) ||
        !corvane_fuzz::write_input(kept, data + options_from, size - options_from))
        return 0;

    std::vector<CorvaneV4::GameOption> options;
    try {
        options = CorvaneV4::load_game_options(toml);
    } catch (const std::exception&) {
    }
    if (options.empty())
        options = stand_in_options();
    arm_game_options(options, kGameId, folder);
    // The game's initial stores, into RAM only: a declared address may name a device register.
    for (const CorvaneV4::GameOption& o : options) {
        const uint32_t value = psx_game_option_store(o.addr, 0);
        if ((o.addr & kPhysicalMask) < kRamBytes)
            psx_write_byte(o.addr, uint8_t(value));
    }
    char json[kJsonBytes];
    game_options_debug_json(json, sizeof json);
    game_options_save_now();
    arm_game_options(options, kGameId, folder);
    game_options_debug_json(json, sizeof json);
    return 0;
}
