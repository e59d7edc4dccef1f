// Writes the launcher fuzz targets' seeds: keybinds.ini with the default binds in both layouts as
// the binds writer writes it, and a config.ini made key by key by the one-key writer.
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/binds/keybind_file.h"
#include "launcher/launcher_ini.h"
#include "tests/support/fuzz_input_file.h"

namespace {

namespace fs = std::filesystem;

bool write_binds(const fs::path& path, const KeybindLayout& layout)
{
    KeybindTable primary, alternate;
    keybind_defaults(layout, primary, alternate);
    const std::string text = keybind_text(nullptr, 0, layout, primary, alternate);
    return corvane_fuzz::write_input(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const fs::path root = argv[1];
    fs::create_directories(root / "keybinds_ini");
    fs::create_directories(root / "config_ini");
    bool ok = write_binds(root / "keybinds_ini" / "runtime.ini", kRuntimeLayout) &&
              write_binds(root / "keybinds_ini" / "launcher.ini", kLauncherLayout);
    const std::string config = (root / "config_ini" / "config.ini").string();
    ok = ok && launcher_ini_kv_write(config.c_str(), "KeyMap", "Fullscreen", "Alt+Return") &&
         launcher_ini_kv_write(config.c_str(), "KeyMap", "Turbo", "Tab") &&
         launcher_ini_kv_write(config.c_str(), "Video", "Scale", "3");
    std::printf("launcher seeds written to %s\n", root.c_str());
    return ok ? 0 : 1;
}
