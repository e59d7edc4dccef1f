// Fuzzes the opening of raw disc images: whether a file is read as 2048-byte or as 2352-byte
// sectors (its size and the sync pattern of its first sector), the volume descriptor, and the
// identity a chosen disc is given (file system, SYSTEM.CNF and the boot serial, the table of
// contents, the image's CRC-32, an image cut short). Input: the file name's extension (first byte),
// the file's size (four bytes, little-endian, at most 96 raw sectors), then its first bytes; the
// rest of the file is zeros.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/sector_layout.h"
#include "tests/support/fuzz_input_file.h"

namespace {

constexpr size_t kHeadBytes = 5;
constexpr uint32_t kMaxSectors = 96;
constexpr uint32_t kSectorsRead = 32;
const char* const kExtensions[] = {".bin", ".iso", ".img"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeadBytes)
        return 0;
    const uint32_t length = platform::le_get_u32(data + 1) % (kMaxSectors * kSectorRawSize + 1);
    std::vector<uint8_t> file(length, 0);
    std::copy_n(data + kHeadBytes, std::min<size_t>(size - kHeadBytes, length), file.begin());
    const std::filesystem::path path = corvane_fuzz::input_file(kExtensions[data[0] % std::size(kExtensions)]);
    if (!corvane_fuzz::write_input(path, file.data(), file.size()))
        return 0;

    PS1::ISOReader reader;
    if (reader.Open(path.string())) {
        uint8_t sector[kSectorRawSize];
        for (uint32_t lba = 0; lba < kSectorsRead && lba <= reader.GetSectorCount(); ++lba) {
            reader.ReadRawSector(lba, sector);
            reader.ReadSector(lba, sector);
        }
    }
    (void)CorvaneV4::identify_disc(path, "SLUS-00001", 0, true, true, nullptr);
    return 0;
}
