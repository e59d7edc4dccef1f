// Writes the savestate fuzz target's seeds: containers of a started machine from the program's own
// writer, compressed as slots are and raw as the rollback ring keeps them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runtime/savestate/boot_state.h"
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
    boot_state_save_buffer_raw(&cpu, kSeedBiosChecksum, kSeedEntryPc, &data, &size);
    if (!write_seed(folder, "raw.pst", data, size))
        return 1;
    std::printf("savestate seeds written to %s\n", folder.c_str());
    return 0;
}
