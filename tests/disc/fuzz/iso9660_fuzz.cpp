// Fuzzes the ISO 9660 walker. The image is a 2048-byte image with a sound primary volume descriptor;
// the input gives the root directory's recorded size (its first four bytes), where the root lies
// among the sectors that follow (its fifth byte: the first of them and on), and those sectors, which
// start at LBA 18 as a written image's path tables and directories do.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/disc/iso_reader.h"
#include "tests/support/fuzz_input_file.h"

namespace {

constexpr size_t kSector = 2048;
constexpr uint32_t kPvdLba = 16;
constexpr uint32_t kBodyLba = 18;
constexpr size_t kSizeBytes = 4;
constexpr size_t kHeadBytes = kSizeBytes + 1;
constexpr size_t kMaxDirectorySectors = 8;
const char* const kNames[] = {"SYSTEM.CNF", "/SYSTEM.CNF", "DATA/FILE.BIN", "A\\B", "A/B/C", "", "/", "X;1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeadBytes)
        return 0;
    const size_t body = std::min(size - kHeadBytes, kMaxDirectorySectors * kSector);
    std::vector<uint8_t> image((kBodyLba + kMaxDirectorySectors) * kSector, 0);
    uint8_t* pvd = image.data() + kPvdLba * kSector;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    platform::le_put_u32(pvd + 158, kBodyLba + data[kSizeBytes] % kMaxDirectorySectors);
    std::memcpy(pvd + 166, data, kSizeBytes);
    std::memcpy(image.data() + kBodyLba * kSector, data + kHeadBytes, body);
    const size_t sectors = kBodyLba + (body + kSector - 1) / kSector;
    image.resize(std::max<size_t>(sectors, kBodyLba + 1) * kSector);

    const std::filesystem::path path = corvane_fuzz::input_file(".iso");
    if (!corvane_fuzz::write_input(path, image.data(), image.size()))
        return 0;
    PS1::ISOReader reader;
    if (!reader.Open(path.string()))
        return 0;
    for (const PS1::ISOFileEntry& e : reader.ListFiles(""))
        if (e.is_directory)
            reader.ListFiles(e.name);
    std::vector<uint8_t> out(2 * kSector);
    for (const char* name : kNames) {
        PS1::ISOFileEntry entry;
        reader.FindFile(name, entry);
        reader.ReadFile(name, out.data(), out.size());
    }
    return 0;
}
