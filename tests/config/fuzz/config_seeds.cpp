// Writes the configuration fuzz targets' seeds: PS-X EXE images from the configuration tests'
// fixture, a game.toml with the whole executable layout and the tables beside it, and the
// settings.toml the settings writer makes.
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/user_settings.h"
#include "tests/config/psx_exe_fixture.h"
#include "tests/support/fuzz_input_file.h"

namespace {

namespace fs = std::filesystem;

const char kGameToml[] = R"([game]
name = "Moth Crown"
exe = "bin/SZZZ_123.45"
load_address = "0x80010000"
entry_pc = "0x80010000"
text_size = "0x1000"
stack_base = "0x801FFF00"

[runtime]
renderer = "opengl"
aspect_ratio = "16:9"

[controller]
pad_mode = "analog"

[widescreen]
enabled = true
)";

bool write_text(const fs::path& path, const std::string& text)
{
    return corvane_fuzz::write_input(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const fs::path root = argv[1];
    for (const char* name : {"psx_exe", "game_toml", "settings_toml"})
        fs::create_directories(root / name);
    bool ok = true;
    corvane_test::ExeFields small;
    corvane_test::write_bytes(root / "psx_exe" / "small.exe", corvane_test::make_exe(small));
    corvane_test::ExeFields with_bss;
    with_bss.payload_size = 0x1000;
    with_bss.bss_start = 0x80011000;
    with_bss.bss_size = 0x400;
    corvane_test::write_bytes(root / "psx_exe" / "bss.exe", corvane_test::make_exe(with_bss));
    ok &= write_text(root / "game_toml" / "game.toml", kGameToml);
    ok &= CorvaneV4::save_user_settings(root / "settings_toml" / "settings.toml", CorvaneV4::UserSettings{});
    std::printf("configuration seeds written to %s\n", root.c_str());
    return ok ? 0 : 1;
}
