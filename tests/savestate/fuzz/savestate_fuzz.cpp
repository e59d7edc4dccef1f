// Fuzzes the savestate reader with arbitrary bytes as a container: the header checks, the section
// walk, inflating, each section's size and device check, and applying an accepted one to the
// machine; the cheap look at the saved CPU context besides. The BIOS checksum and entry PC the
// load is checked against are taken from the input itself, so mutations get past the header.
#include <cstddef>
#include <cstdint>

#include "platform/byte_io.h"
#include "runtime/savestate/boot_state.h"
#include "tests/support/fuzz_machine.h"

namespace {

constexpr size_t kBiosChecksumOffset = 8;
constexpr size_t kEntryPcOffset = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPUState& cpu = corvane_fuzz::machine();
    uint32_t pc = 0, sp = 0, ra = 0;
    boot_state_peek_cpu_context_buffer(data, size, &pc, &sp, &ra);
    if (size < kBootStateHeaderBytes)
        return 0;
    const uint32_t bios = platform::le_get_u32(data + kBiosChecksumOffset);
    const uint32_t entry = platform::le_get_u32(data + kEntryPcOffset);
    char reason[256];
    boot_state_check_buffer(data, size, bios, entry, reason, sizeof reason);
    boot_state_load_buffer(data, size, bios, entry, &cpu);
    return 0;
}
