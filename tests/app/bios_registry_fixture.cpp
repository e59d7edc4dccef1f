/*
 * Supplies a registry with a single bundled BIOS image, whose size and CRC are computed from the
 * same generated bytes that tests write to disk, behind a backend whose dispatch functions do
 * nothing.
 */
#include "tests/app/bios_registry_fixture.h"

#include "runtime/core/dispatch_tables.h"
#include "runtime/core/memory.h"
#include "runtime/disc/crc32.h"

namespace corvane_test {

namespace {

constexpr uint32_t kPatternMultiplier = 2654435761u;

PsxBiosImage own_image()
{
    const std::string& bytes = own_bios_bytes();
    PsxBiosImage image{};
    image.size = uint32_t(bytes.size());
    image.crc32 = crc32_compute(bytes.data(), bytes.size());
    image.image_id = "OPENBIOS";
    image.sha256 = "";
    image.bundled = 1;
    return image;
}

const PsxBiosImage kOwnImage = own_image();

void no_dispatch(CPUState*, uint32_t) {}
void no_dispatch_call(CPUState*, uint32_t, uint32_t) {}

}  // namespace

const std::string& own_bios_bytes()
{
    // Built on the first call, which kOwnImage already makes during static initialization; a plain
    // global defined here would not be constructed yet.
    static const std::string bytes = [] {
        std::string b(kPsxBiosRomSize, '\0');
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = char((uint32_t(i) * kPatternMultiplier) >> 24);
        return b;
    }();
    return bytes;
}

const PsxBiosBackend kOwnBiosBackend = {&kOwnImage, no_dispatch, no_dispatch_call, nullptr, 0};

}  // namespace corvane_test

const PsxBiosBackend* const psx_bios_registry[] = {&corvane_test::kOwnBiosBackend};
// Must equal the number of entries in psx_bios_registry.
const uint32_t psx_bios_registry_count = 1;

const PsxBiosDispatchEntry dispatch_table[] = {{0, 0, nullptr}};
