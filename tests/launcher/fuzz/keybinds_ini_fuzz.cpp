// Fuzzes the keybinds.ini reader with arbitrary text, in the runtime's and the launcher's layouts:
// every bind it keeps must be a key code the tables can hold, and the file's text written back from
// them reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "config/binds/keybind_file.h"

namespace {

void read_in(const KeybindLayout& layout, const std::string& text)
{
    KeybindTable primary, alternate;
    keybind_defaults(layout, primary, alternate);
    std::istringstream in(text);
    keybind_read(in, layout, primary, alternate);
    const std::string written = keybind_text(nullptr, 0, layout, primary, alternate);
    KeybindTable again, again_alternate;
    keybind_defaults(layout, again, again_alternate);
    std::istringstream back(written);
    keybind_read(back, layout, again, again_alternate);
    if (std::memcmp(primary, again, sizeof primary) != 0 || std::memcmp(alternate, again_alternate, sizeof alternate) != 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    read_in(kRuntimeLayout, text);
    read_in(kLauncherLayout, text);
    return 0;
}
