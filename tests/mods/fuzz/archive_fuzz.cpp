// Fuzzes the package archive reader with arbitrary archive bytes: the central directory walk, the
// entry bounds and the inflation of every entry, in memory. A refusal must always say why, and an
// accepted name must stay inside its folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> archive(data, data + size);
    std::vector<CorvaneV4::ZipEntry> entries;
    std::string error;
    if (!CorvaneV4::read_zip_directory(archive, entries, &error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    for (const CorvaneV4::ZipEntry& entry : entries) {
        if (entry.name.empty() || entry.name[0] == '/' || entry.name.find("../") == 0)
            __builtin_trap();
        if (entry.directory)
            continue;
        std::vector<uint8_t> contents;
        error.clear();
        if (CorvaneV4::zip_entry_contents(archive, entry, contents, &error)) {
            if (contents.size() != entry.uncompressed_size)
                __builtin_trap();
        } else if (error.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
