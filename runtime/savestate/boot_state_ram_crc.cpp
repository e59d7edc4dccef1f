// The CRC register over guest RAM as the last raw snapshot copied it (the copy computes it on the
// way), kept while it still describes RAM. A snapshot taken outside any device step first brings
// every device up to the cycle count and flushes the open cycle batch; from then on nothing changes
// RAM until the count moves (guest code, which always charges cycles, or a device that advances
// with it) or a snapshot is loaded. Inside a device step the devices may still owe cycles they run
// later at the same count, so a snapshot taken there notes nothing.
#include "runtime/core/psx_clock.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/boot_state_internal.h"

namespace {

struct RamCrc {
    bool valid;
    uint64_t cycles;
    uint32_t state;
};
RamCrc s_ram_crc{};

bool devices_at_the_count() { return psx_in_device_service == 0 && g_psx_cyc_batch == 0; }

}  // namespace

void boot_state_ram_crc_note(uint32_t state)
{
    s_ram_crc = {devices_at_the_count(), psx_get_cycle_count(), state};
}

void boot_state_ram_crc_forget() { s_ram_crc.valid = false; }

int boot_state_ram_crc_current(uint32_t* state)
{
    if (!s_ram_crc.valid || !devices_at_the_count() || psx_get_cycle_count() != s_ram_crc.cycles)
        return 0;
    *state = s_ram_crc.state;
    return 1;
}
