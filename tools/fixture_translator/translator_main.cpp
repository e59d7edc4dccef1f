// corvane_fixture_translator: translates a linked fixture program (game mode) or a ROM built from
// fixture code (BIOS mode) into generated units of the continuation form.
//
//   corvane_fixture_translator --mode game --elf <program.elf> --out <folder> [--units <n>]
//   corvane_fixture_translator --mode bios --elf <rom.elf> --rom <rom.bin> [--shell <shell.elf>] --out <folder>
//
// --shell names the ELF of a shell linked on its own that the ROM holds as bytes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "tools/fixture_translator/emit_units.h"
#include "tools/fixture_translator/program_map.h"

namespace {

inline constexpr uint32_t kDefaultGameUnits = 2;

int usage(const char* message)
{
    std::fprintf(stderr, "corvane_fixture_translator: %s\n", message);
    std::fprintf(stderr, "usage: corvane_fixture_translator --mode game|bios --elf <file> [--rom <file>] "
                         "[--shell <file>] --out <folder> [--units <n>]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    xlat::MapOptions options;
    std::string mode, out;
    uint32_t units = kDefaultGameUnits;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage(("missing value after " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--mode")
            mode = value;
        else if (arg == "--elf")
            options.elf = value;
        else if (arg == "--rom")
            options.rom = value;
        else if (arg == "--shell")
            options.shell = value;
        else if (arg == "--out")
            out = value;
        else if (arg == "--units") {
            char* end = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || n == 0 || n > 1000)
                return usage("--units takes a number from 1 to 1000");
            units = uint32_t(n);
        } else
            return usage(("unknown option " + arg).c_str());
    }
    if (mode == "game")
        options.mode = xlat::Mode::Game;
    else if (mode == "bios")
        options.mode = xlat::Mode::Bios;
    else
        return usage("--mode must be game or bios");
    if (options.elf.empty() || out.empty() || (options.mode == xlat::Mode::Bios) == options.rom.empty())
        return usage("--elf and --out are required, and --rom exactly in BIOS mode");
    if (options.mode != xlat::Mode::Bios && !options.shell.empty())
        return usage("--shell is for BIOS mode only");

    std::string error;
    xlat::ProgramMap map;
    if (!xlat::program_map_build(options, &map, &error)) {
        std::fprintf(stderr, "corvane_fixture_translator: %s: %s\n", options.elf.c_str(), error.c_str());
        return 1;
    }
    std::vector<xlat::UnitFile> files;
    const bool ok = options.mode == xlat::Mode::Game ? xlat::emit_game_units(map, units, &files, &error)
                                                     : xlat::emit_bios_units(map, &files, &error);
    if (!ok) {
        std::fprintf(stderr, "corvane_fixture_translator: %s: %s\n", options.elf.c_str(), error.c_str());
        return 1;
    }
    for (const xlat::UnitFile& file : files) {
        const std::filesystem::path path = std::filesystem::path(out) / file.name;
        if (!platform::write_file_atomic(path, file.text, &error)) {
            std::fprintf(stderr, "corvane_fixture_translator: cannot write %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}
