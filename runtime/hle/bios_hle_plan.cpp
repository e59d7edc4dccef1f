/*
 * Combines the user's requests with the image's anchors into tier switches and matching notices.
 */
#include "runtime/hle/bios_hle_plan.h"

PsxBiosHlePlanOut psx_bios_hle_plan(const PsxBiosHlePlanIn& in)
{
    PsxBiosHlePlanOut out{};
    out.kernel_calls = in.high_level && in.has_deliver_event;
    out.kernel_calls_unavailable = in.high_level && !in.has_deliver_event;
    // keep_intro cancels only the high-level request; fast_boot still brings the skip into play.
    const bool skip_considered = (in.high_level && !in.keep_intro) || in.fast_boot;
    if (skip_considered) {
        out.boot_skip = in.game_configured && in.has_shell_entry;
        out.boot_skip_unavailable = in.game_configured && !in.has_shell_entry;
    }
    return out;
}
