// Writes the shell fuzz targets' seeds: game_options.toml declarations with the .options file the
// options service writes for them from guest memory, bios.cfg and disc.cfg as the shell writes them
// (naming the registry's images and the disc beside the program),
// and the registry's BIOS images under the names the shell looks for.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/mod_launch.h"
#include "config/game_options.h"
#include "mods/game_options_persist.h"
#include "tests/app/fuzz/app_fuzz_folder.h"
#include "tests/support/fuzz_machine.h"

namespace {

namespace fs = std::filesystem;

const char kGameOptions[] = R"([[option]]
name = "volume"
addr = "0x80010000"
size = 1
min = 0
max = 10
init_store_pc = "0x80012340"

[[option]]
name = "mode"
addr = "0x80010002"
size = 2
)";

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool write_pair(const fs::path& path, const std::string& first, const std::string& second)
{
    return corvane_fuzz::write_text(path, first + std::string(1, '\0') + second);
}

// The .options file the service writes for the declarations, with these values in guest memory.
std::string options_file(const fs::path& folder, uint8_t volume, uint16_t mode)
{
    (void)corvane_fuzz::machine();
    arm_game_options(CorvaneV4::load_game_options(folder / "game_options.toml"), "SLUS-00001", folder);
    psx_write_byte(0x80010000, volume);
    psx_write_byte(0x80010002, uint8_t(mode));
    psx_write_byte(0x80010003, uint8_t(mode >> 8));
    game_options_save_now();
    return read_all(folder / "SLUS-00001.options");
}

// What write_cached_path leaves for a path.
std::string sidecar(const std::string& path)
{
    const fs::path dir = corvane_fuzz::input_file("_sidecar");
    fs::create_directories(dir);
    write_cached_path(RuntimeFolders{dir, dir}, "bios.cfg", path);
    return read_all(dir / "bios.cfg");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const fs::path root = argv[1];
    bool ok = true;

    const fs::path work = corvane_fuzz::input_file("_options");
    ok &= corvane_fuzz::write_text(work / "game_options.toml", kGameOptions);
    ok &= write_pair(root / "game_options" / "kept", kGameOptions, options_file(work, 7, 0x1234));
    ok &= write_pair(root / "game_options" / "out_of_range", kGameOptions, options_file(work, 200, 1));

    // Names relative to the program's folder: the fuzz run's folder is another one.
    ok &= write_pair(root / "sidecars" / "retail", sidecar(corvane_fuzz::kRetailBiosName), sidecar(corvane_fuzz::kDiscName));
    ok &= write_pair(root / "sidecars" / "own", sidecar(corvane_fuzz::kOwnBiosName), sidecar(corvane_fuzz::kCueName));

    const std::string images[] = {corvane_test::retail_bios_bytes(), corvane_test::own_bios_bytes()};
    for (size_t i = 0; i < 2; ++i)
        ok &= corvane_fuzz::write_text(root / "bios_identify" / ("image" + std::to_string(i)),
                                       std::string(1, char(i)) + images[i]);
    std::printf("shell seeds written to %s\n", root.c_str());
    return ok ? 0 : 1;
}
