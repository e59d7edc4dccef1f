// Writes the mods fuzz targets' seeds: translation files with entries in several languages, a RAM
// entry, a VRAM patch, glyph labels and message separators.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/fuzz_input_file.h"

namespace {

const char kEntries[] = R"([[entry]]
src_hex = "82A082A2"
fr = "Salut"
en = "Hi"

[[entry]]
src_hex = "82A082A282A441"
en = "ABCDE"
ram_addr = 0x80030000
)";

const char kPatches[] = R"([[vram_patch]]
x = 10
y = 10
w = 2
h = 1
src_hex = "11112222"
en_hex = "33334444"

[[glyph_label]]
code = 0x8140
text = " "

[[msg_sep]]
hex = "FFFF"
)";

bool write_text(const std::filesystem::path& path, const char* text)
{
    const std::string s = text;
    return corvane_fuzz::write_input(path, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::filesystem::path root = argv[1];
    for (const char* name : {"manifest", "archive", "translation"})
        std::filesystem::create_directories(root / name);
    const bool ok = write_text(root / "translation" / "entries.toml", kEntries) &&
                    write_text(root / "translation" / "patches.toml", kPatches);
    std::printf("mods seeds written to %s\n", root.c_str());
    return ok ? 0 : 1;
}
