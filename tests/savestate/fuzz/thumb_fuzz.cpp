// Fuzzes savestate thumbnails with arbitrary .thumb files: the first byte picks the slot and the
// rest is its thumbnail file, read the way the savestate menu reads it and drawn in the menu's view
// of the slots. Only a whole thumbnail of the right header is shown.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/savestate/savestate.h"
#include "runtime/savestate/savestate_store.h"
#include "tests/support/fuzz_input_file.h"

namespace {

constexpr uint32_t kBiosChecksum = 0x1234ABCD;
constexpr uint32_t kEntryPc = 0x80010000;
constexpr uint32_t kOpenBiosWordsum = 0x55AA55AA;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool configured = [] {
        const std::filesystem::path root = corvane_fuzz::input_file("_states");
        std::filesystem::create_directories(root);
        savestate_configure(root.c_str(), kBiosChecksum, kEntryPc, "openbios", kOpenBiosWordsum);
        return savestate_configured() != 0;
    }();
    if (!configured || size < 1)
        return 0;
    const int slot = data[0] % kSavestateSlotCount;
    char path[kSavestatePathChars + 64];
    if (!savestate_thumb_path(slot, path, sizeof path))
        return 0;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (!corvane_fuzz::write_input(path, data + 1, size - 1))
        return 0;
    static std::vector<uint32_t> pixels(kThumbPixels);
    const int shown = savestate_read_thumb(slot, pixels.data(), kThumbWidth, kThumbHeight);
    if (shown && size - 1 != kThumbHeaderBytes + kThumbPixels * 4)
        __builtin_trap();
    (void)savestate_read_thumb(slot, pixels.data(), kThumbWidth + 1, kThumbHeight);
    psx_savestate_menu_set_state(1, slot);
    const uint32_t* image = nullptr;
    int width = 0, height = 0;
    (void)psx_savestate_menu_overlay_image(&image, &width, &height);
    psx_savestate_menu_set_state(0, slot);
    return 0;
}
