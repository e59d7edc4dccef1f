// The program's folder as the shell's fuzz targets and their seed writer lay it out: a private
// folder that is also the state folder, with the BIOS images of the test registry (the program's
// own and a retail one) and a small disc image with a cue sheet beside it, written once.
#pragma once

#include <filesystem>
#include <string>

#include "app/runtime_files.h"
#include "tests/app/bios_registry_fixture.h"
#include "tests/support/fuzz_input_file.h"

namespace corvane_fuzz {

inline constexpr const char* kOwnBiosName = "bios/openbios.bin";
inline constexpr const char* kRetailBiosName = "bios/SCPH1001.BIN";
inline constexpr const char* kDiscName = "disc.bin";
inline constexpr const char* kCueName = "disc.cue";
inline constexpr size_t kDiscSectors = 24;
inline constexpr size_t kRawSectorBytes = 2352;

inline bool write_text(const std::filesystem::path& path, const std::string& text)
{
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    return write_input(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

inline const RuntimeFolders& program_folder()
{
    static const RuntimeFolders folders = [] {
        const std::filesystem::path dir = input_file("_program");
        write_text(dir / kOwnBiosName, corvane_test::own_bios_bytes());
        write_text(dir / kRetailBiosName, corvane_test::retail_bios_bytes());
        write_text(dir / kDiscName, std::string(kDiscSectors * kRawSectorBytes, '\0'));
        write_text(dir / kCueName, std::string("FILE \"") + kDiscName + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        return RuntimeFolders{dir, dir};
    }();
    return folders;
}

}  // namespace corvane_fuzz
