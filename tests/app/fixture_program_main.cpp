// The program's main with one addition: after the BIOS is loaded, the fixture game's PS-X EXE is
// put in RAM where our test BIOS boots it from, since that BIOS does not read the disc.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/play.h"
#include "app/startup.h"
#include "platform/byte_io.h"
#include "runtime/core/memory.h"

namespace {

inline constexpr uint32_t kExeHeaderBytes = 2048;
inline constexpr uint32_t kExeLoadAddressOffset = 0x18;

void memory_init_with_game(const char* bios)
{
    memory_init(bios);
    std::ifstream file(CORVANE_GUEST_EXE_headless_game, std::ios::binary);
    const std::vector<uint8_t> exe{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (exe.size() <= kExeHeaderBytes)
        return;
    const uint32_t load = platform::le_get_u32(exe.data() + kExeLoadAddressOffset);
    std::copy(exe.begin(), exe.end(), memory_get_ram_ptr() + ((load - kExeHeaderBytes) & kPsxRamOffsetMask));
}

}  // namespace

int main(int argc, char** argv)
{
    ShellStartup startup;
    if (const std::optional<int> status = shell_startup(argc, argv, &startup))
        return *status;
    LaunchOps ops = launch_runtime_ops();
    ops.memory_init = memory_init_with_game;
    return run_play_path(startup, argv[0], ops);
}
