// The one-shot capture of the machine at game start, armed by a developer switch.
#include <cstdio>
#include <cstring>

#include "runtime/core/fntrace.h"
#include "runtime/savestate/boot_state.h"

namespace {

// Longest path kept, without its terminator; snprintf cuts a longer one to 511 characters.
constexpr size_t kCapturePathChars = 511;

// Doubles as the armed flag: an empty path means no capture is due.
char s_capture_path[kCapturePathChars + 1] = "";
uint32_t s_capture_bios = 0;
uint32_t s_capture_entry = 0;

}  // namespace

void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc)
{
    s_capture_path[0] = '\0';
    if (path != nullptr)
        std::snprintf(s_capture_path, sizeof s_capture_path, "%s", path);
    s_capture_bios = bios_checksum;
    s_capture_entry = entry_pc;
    // Installed even for a null path; the trigger then returns at its first test.
    g_boot_state_trigger_capture = boot_state_trigger_capture;
}

void boot_state_trigger_capture(CPUState* cpu)
{
    if (s_capture_path[0] == '\0')
        return;
    if (cpu != nullptr && boot_state_save(cpu, s_capture_bios, s_capture_entry, s_capture_path))
        std::printf("boot_state: captured %s\n", s_capture_path);
    else
        std::fprintf(stderr, "boot_state: capture %s failed\n", s_capture_path);
    // Disarms after a failure as well as a success, so one arming gives at most one attempt, and a
    // later trigger does nothing until boot_state_set_capture is called again.
    s_capture_path[0] = '\0';
}
