// corvane_fixture_translator: translates a linked fixture program (game mode) or a ROM built from
// fixture code (BIOS mode) into generated units of the continuation form, or the regions of an
// overlay capture file into shard sources and their manifests (overlay mode).
//
//   corvane_fixture_translator --mode game --elf <program.elf> --out <folder> [--units <n>]
//   corvane_fixture_translator --mode bios --elf <rom.elf> --rom <rom.bin> [--shell <shell.elf>] --out <folder>
//   corvane_fixture_translator --mode overlay --captures <capture file> --out <folder>
//
// In overlay mode a region that cannot become a shard is named on standard error and skipped.
// --shell names the ELF of a shell linked on its own that the ROM holds as bytes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "tools/fixture_translator/emit_shard.h"
#include "tools/fixture_translator/emit_units.h"
#include "tools/fixture_translator/program_map.h"

namespace {

inline constexpr uint32_t kDefaultGameUnits = 2;

int usage(const char* message)
{
    std::fprintf(stderr, "corvane_fixture_translator: %s\n", message);
    std::fprintf(stderr, "usage: corvane_fixture_translator --mode game|bios --elf <file> [--rom <file>] "
                         "[--shell <file>] --out <folder> [--units <n>]\n"
                         "       corvane_fixture_translator --mode overlay --captures <file> --out <folder>\n");
    return 2;
}

bool write_units(const std::string& out, const std::vector<xlat::UnitFile>& files)
{
    std::error_code made;
    std::filesystem::create_directories(out, made);
    if (made) {
        std::fprintf(stderr, "corvane_fixture_translator: cannot create %s: %s\n", out.c_str(), made.message().c_str());
        return false;
    }
    std::string error;
    for (const xlat::UnitFile& file : files) {
        const std::filesystem::path path = std::filesystem::path(out) / file.name;
        if (!platform::write_file_atomic(path, file.text, &error)) {
            std::fprintf(stderr, "corvane_fixture_translator: cannot write %s: %s\n", path.c_str(), error.c_str());
            return false;
        }
    }
    return true;
}

int translate_captures(const std::string& captures, const std::string& out)
{
    std::string error;
    std::vector<xlat::CaptureRegion> regions;
    if (!xlat::capture_read(captures, &regions, &error)) {
        std::fprintf(stderr, "corvane_fixture_translator: %s: %s\n", captures.c_str(), error.c_str());
        return 1;
    }
    std::vector<xlat::UnitFile> files;
    for (const xlat::CaptureRegion& region : regions)
        if (!xlat::emit_shard(region, &files, &error))
            std::fprintf(stderr, "corvane_fixture_translator: skipped: %s\n", error.c_str());
    return write_units(out, files) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    xlat::MapOptions options;
    std::string mode, out, captures;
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
        else if (arg == "--captures")
            captures = value;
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
    if (mode == "overlay") {
        if (captures.empty() || out.empty() || !options.elf.empty())
            return usage("overlay mode takes --captures and --out");
        return translate_captures(captures, out);
    }
    if (mode == "game")
        options.mode = xlat::Mode::Game;
    else if (mode == "bios")
        options.mode = xlat::Mode::Bios;
    else
        return usage("--mode must be game, bios or overlay");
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
    return write_units(out, files) ? 0 : 1;
}
