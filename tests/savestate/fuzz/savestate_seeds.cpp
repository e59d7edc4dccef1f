// Writes the savestate fuzz targets' seeds: containers of a started machine from the program's own
// writer, compressed as slots are and raw as the rollback ring keeps them, and the thumbnail a save
// of slot 3 leaves beside its state (after the slot byte the thumbnail target reads first).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/savestate_store.h"
#include "tests/support/fuzz_machine.h"

namespace {

constexpr uint32_t kSeedBiosChecksum = 0x1234ABCD;
constexpr uint32_t kSeedEntryPc = 0x80010000;

bool write_seed(const std::filesystem::path& folder, const char* name, uint8_t* data, size_t size)
{
    const bool ok = data != nullptr && corvane_fuzz::write_input(folder / name, data, size);
    std::free(data);
    return ok;
}

// The thumbnail file a save of the slot writes beside its state, after the slot's number.
bool write_thumb_seed(const std::filesystem::path& folder, const uint8_t* state, size_t size)
{
    constexpr int kSlot = 3;
    const std::filesystem::path root = corvane_fuzz::input_file("_states");
    std::filesystem::create_directories(root);
    savestate_configure(root.c_str(), kSeedBiosChecksum, kSeedEntryPc, "openbios", 0);
    char path[kSavestatePathChars + 64];
    if (!savestate_write_slot_pair(kSlot, state, size) || !savestate_thumb_path(kSlot, path, sizeof path))
        return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> seed = {uint8_t(kSlot)};
    seed.insert(seed.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::create_directories(folder);
    return corvane_fuzz::write_input(folder / "saved.thumb", seed.data(), seed.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "savestate";
    std::filesystem::create_directories(folder);
    const CPUState& cpu = corvane_fuzz::machine();
    uint8_t* data = nullptr;
    size_t size = 0;
    boot_state_save_buffer(&cpu, kSeedBiosChecksum, kSeedEntryPc, &data, &size);
    if (!write_seed(folder, "compressed.pst", data, size))
        return 1;
    data = nullptr;
    boot_state_save_buffer(&cpu, kSeedBiosChecksum, kSeedEntryPc, &data, &size);
    const bool thumb = data != nullptr && write_thumb_seed(std::filesystem::path(argv[1]) / "thumb", data, size);
    std::free(data);
    if (!thumb)
        return 1;
    data = nullptr;
    boot_state_save_buffer_raw(&cpu, kSeedBiosChecksum, kSeedEntryPc, &data, &size);
    if (!write_seed(folder, "raw.pst", data, size))
        return 1;
    std::printf("savestate seeds written to %s\n", folder.c_str());
    return 0;
}
