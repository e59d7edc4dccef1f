// Fuzzes the readers of config.ini with an arbitrary file: the hotkey labels read from its KeyMap
// section, and the one-key writer, which must keep every other line of whatever file it finds.
#include <cstddef>
#include <cstdint>

#include "launcher/binds/launcher_hotkeys.h"
#include "launcher/launcher_ini.h"
#include "launcher/model/launcher_model.h"
#include "tests/support/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path ini = corvane_fuzz::input_file("_config.ini");
    if (!corvane_fuzz::write_input(ini, data, size))
        return 0;
    static LauncherModel model{};
    launcher_binds_load_hotkey_labels(&model, ini.c_str());
    launcher_ini_kv_write(ini.c_str(), "KeyMap", "Fullscreen", "Alt+Return");
    launcher_binds_load_hotkey_labels(&model, ini.c_str());
    return 0;
}
