/*
 * Builds two artificial console ROMs for the tests, a generated byte pattern and the same bytes
 * reversed, and wraps each in a backend whose dispatch functions do nothing. The image records
 * take their size and CRC from the generated bytes, so they describe exactly what own_bios_bytes
 * and retail_bios_bytes return. Each byte string is made once, on first use, and then shared by
 * reference.
 */
#include "tests/app/bios_registry_fixture.h"

#include <algorithm>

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

const std::string& retail_bytes()
{
    static const std::string bytes = [] {
        // Reversing keeps the length, so a size check alone cannot tell the two images apart.
        std::string b = own_bios_bytes();
        std::reverse(b.begin(), b.end());
        return b;
    }();
    return bytes;
}

PsxBiosImage retail_image()
{
    PsxBiosImage image{};
    image.size = uint32_t(retail_bytes().size());
    image.crc32 = crc32_compute(retail_bytes().data(), retail_bytes().size());
    image.image_id = "SCPH1001";
    image.sha256 = "";
    image.bundled = 0;
    return image;
}

const PsxBiosImage kOwnImage = own_image();
const PsxBiosImage kRetailImage = retail_image();

void no_dispatch(CPUState*, uint32_t) {}
void no_dispatch_call(CPUState*, uint32_t, uint32_t) {}

}  // namespace

const std::string& own_bios_bytes()
{
    // A function-local static, because the image constants above ask for the bytes during static
    // initialization. Byte i is the top byte of the wrapped 32-bit product, so the pattern starts
    // 0x00, 0x9E, 0x3C.
    static const std::string bytes = [] {
        std::string b(kPsxBiosRomSize, '\0');
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = char((uint32_t(i) * kPatternMultiplier) >> 24);
        return b;
    }();
    return bytes;
}

const std::string& retail_bios_bytes() { return retail_bytes(); }

const PsxBiosBackend kOwnBiosBackend = {&kOwnImage, no_dispatch, no_dispatch_call, nullptr, 0};
const PsxBiosBackend kRetailBiosBackend = {&kRetailImage, no_dispatch, no_dispatch_call, nullptr, 0};

}  // namespace corvane_test

const PsxBiosDispatchEntry dispatch_table[] = {{0, 0, nullptr}};
