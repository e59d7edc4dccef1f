// Writes the overlay capture fuzz target's seeds with the runtime's capture writer: RAM holding two
// small loaded routines (one calling the other), the words the interpreter executed and the
// addresses the dispatcher entered, written for the pages that hold them, once with one region and
// once with two far apart.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/core/interp_bitmaps.h"
#include "runtime/overlay/overlay_capture_file.h"
#include "runtime/overlay/overlay_capture_snapshot.h"
#include "tests/support/fuzz_input_file.h"

namespace {

constexpr uint32_t kFirst = 0x40000;
constexpr uint32_t kSecond = 0x120000;
constexpr uint32_t kJalToSecond = 0x0C000000 | ((0x80000000 | kSecond) & 0x0FFFFFFF) >> 2;
// addiu v0, zero, 1; jal second; nop; jr ra; nop — and the second: addiu v0, v0, 2; jr ra; nop.
const uint32_t kFirstCode[] = {0x24020001, kJalToSecond, 0x00000000, 0x03E00008, 0x00000000};
const uint32_t kSecondCode[] = {0x24420002, 0x03E00008, 0x00000000};

struct Evidence {
    std::vector<uint8_t> ram = std::vector<uint8_t>(kPsxRamSize, 0);
    std::vector<uint32_t> exec = std::vector<uint32_t>(kInterpWordBitmapWords, 0);
    std::vector<uint32_t> dispatch = std::vector<uint32_t>(kInterpWordBitmapWords, 0);

    template <size_t N>
    void load(uint32_t at, const uint32_t (&code)[N])
    {
        for (size_t i = 0; i < N; ++i) {
            platform::le_put_u32(ram.data() + at + 4 * i, code[i]);
            interp_word_bit_set(exec.data(), uint32_t(at + 4 * i));
        }
        interp_word_bit_set(dispatch.data(), at);
    }
    std::string file(uint32_t lo, uint32_t hi) const
    {
        uint32_t pages[kInterpPageBitmapWords];
        capture_executed_pages(pages, kInterpPageBitmapWords, exec.data(), lo, hi, true);
        std::string text;
        write_json_snapshot(&text, kInterpPageBitmapWords, pages, dispatch.data(), exec.data(), ram.data());
        return text;
    }
};

bool write_text(const std::filesystem::path& path, const std::string& text)
{
    return corvane_fuzz::write_input(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "overlay_capture";
    std::filesystem::create_directories(folder);
    Evidence e;
    e.load(kFirst, kFirstCode);
    const bool one = write_text(folder / "one_region.json", e.file(0, kPsxRamSize));
    e.load(kSecond, kSecondCode);
    const bool two = write_text(folder / "two_regions.json", e.file(0, kPsxRamSize));
    std::printf("overlay capture seeds written to %s\n", folder.c_str());
    return one && two ? 0 : 1;
}
