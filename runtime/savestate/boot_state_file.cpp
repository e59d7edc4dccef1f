// Loading and peeking at a container file: the file is read whole, then taken as a buffer. A load
// refuses a missing, short or oversized file with its reason.
#include <cstdint>
#include <vector>

#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/boot_state_internal.h"
#include "runtime/savestate/boot_state_records.h"

int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu)
{
    std::vector<uint8_t> bytes;
    int64_t found = 0;
    boot_state_clear_reject();
    const int rc = boot_state_read_file(path, &bytes, &found);
    if (rc == 0) {
        boot_state_reject("file missing", "missing %s", path != nullptr ? path : "(null)");
        return 0;
    }
    if (rc < 0) {
        boot_state_reject(found < int64_t(kBootStateHeaderBytes) ? "file cut short" : "file too large", "bad size %ld for %s",
                          long(found), path);
        return 0;
    }
    return boot_state_load_buffer(bytes.data(), bytes.size(), bios_checksum, entry_pc, cpu);
}

int boot_state_peek_cpu_context(const char* path, uint32_t* pc, uint32_t* sp, uint32_t* ra)
{
    *pc = *sp = *ra = 0;
    std::vector<uint8_t> bytes;
    int64_t found = 0;
    if (boot_state_read_file(path, &bytes, &found) <= 0)
        return 0;
    return boot_state_peek_cpu_context_buffer(bytes.data(), bytes.size(), pc, sp, ra);
}
