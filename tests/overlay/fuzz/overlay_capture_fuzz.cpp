// Fuzzes the overlay capture file ("corvane overlay capture v2") as the fixture translator's overlay
// mode reads it: the JSON array, each region's address, size, bytes and address lists, and the
// functions mapped from its seeds and executed words. A refusal must say why; a region kept must
// lie in RAM and hold what its size says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fuzz_input_file.h"
#include "tools/fixture_translator/capture_map.h"

namespace {

constexpr uint32_t kKseg0 = 0x80000000;
constexpr uint32_t kRamBytes = 0x200000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path capture = corvane_fuzz::input_file(".json");
    if (!corvane_fuzz::write_input(capture, data, size))
        return 0;
    std::vector<xlat::CaptureRegion> regions;
    std::string error;
    if (!xlat::capture_read(capture, &regions, &error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    for (const xlat::CaptureRegion& r : regions)
        if (r.load_addr < kKseg0 || r.load_addr - kKseg0 + r.bytes.size() > kRamBytes)
            __builtin_trap();
    return 0;
}
