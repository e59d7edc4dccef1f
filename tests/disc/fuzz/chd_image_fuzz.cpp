// Fuzzes the CHD reader with arbitrary bytes as a whole image file: header, hunk map, track
// metadata, and the first hunks and sectors through their codecs, both through the image file
// itself and through the disc-image reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/disc/chd_file.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/sector_layout.h"
#include "tests/support/fuzz_input_file.h"

namespace {

constexpr uint32_t kHunksRead = 4;
constexpr uint32_t kSectorsRead = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path input = corvane_fuzz::input_file(".chd");
    if (!corvane_fuzz::write_input(input, data, size))
        return 0;

    PS1::ChdFile file;
    if (file.open(input.string()) == PS1::ChdError::None) {
        std::vector<uint8_t> hunk(file.header().hunk_bytes);
        for (uint32_t h = 0; h < kHunksRead && h < file.header().hunk_count; ++h)
            file.read_hunk(h, hunk.data());
    }
    PS1::ISOReader reader;
    if (reader.Open(input.string())) {
        uint8_t sector[kSectorRawSize];
        for (uint32_t lba = 0; lba < kSectorsRead && lba < reader.GetSectorCount(); ++lba) {
            reader.ReadRawSector(lba, sector);
            reader.ReadSector(lba, sector);
        }
    }
    return 0;
}
