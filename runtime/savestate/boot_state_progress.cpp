// The boot progress section: one flag word of the steps the boot takes once. The SPU's sample clock
// starts at its first use (the cycles before it are not its to count), and the game counts as
// started at its first entry, when the boot's leftovers are cleared (the dirty pages of the loaded
// image, the low scratch words, the boot's disc speed). Neither is in the devices' sections, so a
// machine saved before them and loaded later would skip them or count from the load on.
#include "platform/byte_io.h"
#include "runtime/core/fntrace.h"
#include "runtime/savestate/boot_state_internal.h"
#include "runtime/spu/spu.h"

namespace {

constexpr size_t kProgressBytes = 4;
constexpr uint32_t kSpuClockStarted = 1u << 0;
constexpr uint32_t kGameStarted = 1u << 1;
constexpr uint32_t kKnownSteps = kSpuClockStarted | kGameStarted;

}  // namespace

size_t boot_state_progress_bytes() { return kProgressBytes; }

int boot_state_progress_write(uint8_t* out)
{
    uint32_t steps = 0;
    if (spu_timing_started())
        steps |= kSpuClockStarted;
    if (fntrace_is_game_started())
        steps |= kGameStarted;
    platform::le_put_u32(out, steps);
    return 1;
}

int boot_state_progress_check(const uint8_t* in, size_t size)
{
    return in != nullptr && size == kProgressBytes && (platform::le_get_u32(in) & ~kKnownSteps) == 0 ? 1 : 0;
}

void boot_state_progress_apply(const uint8_t* in, size_t)
{
    const uint32_t steps = platform::le_get_u32(in);
    if ((steps & kSpuClockStarted) == 0)
        spu_timing_reset();
    fntrace_set_game_started((steps & kGameStarted) != 0 ? 1 : 0);
}
