// The machine the shell bound, and the guest PCs it may be snapshotted at or resumed to.
#include "netplay/state/psx_netplay_bound_machine.h"

const PsxNetMachine* g_np_machine = nullptr;

namespace {

constexpr uint32_t kVectorReset = 0x80000000u;
constexpr uint32_t kVectorException = 0x80000080u;
constexpr uint32_t kVectorBiosException = 0xBFC00180u;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr uint32_t kRamFirst = 0x1000u;
constexpr uint32_t kRamLast = 0x1FFFFFu;

}  // namespace

uint32_t np_machine_pc(uint32_t (*query)()) { return g_np_machine && query ? query() : 0; }

PsxNetMediaTrace np_machine_media_trace()
{
    PsxNetMediaTrace m{};
    if (g_np_machine && g_np_machine->media_trace)
        g_np_machine->media_trace(&m);
    return m;
}

bool np_pc_acceptable(uint32_t pc)
{
    if (!g_np_machine || !g_np_machine->is_dispatchable || !g_np_machine->is_dispatchable(pc))
        return false;
    // The BIOS exception vector lies inside the BIOS window, so the vectors must be refused before
    // the BIOS test accepts the address.
    if ((pc & 3u) != 0 || pc == kVectorReset || pc == kVectorException || pc == kVectorBiosException)
        return false;
    // Tested before masking: 0xBFC00000 masks to 0x1FC00000, which is above kRamLast and would be
    // refused as RAM.
    if (np_pc_in_bios(pc))
        return true;
    // Dropping the segment bits lets cached and uncached addresses share one range: 0x80010000 and
    // 0xA0010000 both become 0x00010000 and pass, while 0x80000F00 becomes 0xF00 and fails.
    const uint32_t phys = pc & kPhysicalMask;
    return phys >= kRamFirst && phys <= kRamLast;
}
