/*
 * Turns environment switches into trace settings at start-up. The parity switch gathers a thread
 * address, a trigger address and a watch list, each with its default, passes them to the parity
 * trace and then arms it. Arming the parity trace arms the device-event trace too, while
 * PSX_DEVTRACE arms that one alone.
 */
#include "runtime/core/trace_arming.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/env_switch.h"
#include "runtime/core/device_trace.h"
#include "runtime/core/parity_trace.h"
#include "runtime/core/psx_scheduler.h"

namespace {

// The defaults name a thread and variables of this game.
inline constexpr uint32_t kDefaultWatchedTcb = 0xA000E35C;
inline constexpr uint32_t kDefaultTrigger = 0x800CD3F8;
inline constexpr uint32_t kDefaultWatch[kParityWatchMax] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8,
                                                           0x800CD3FC, 0x800CD404, 0x800200F4};

platform::EnvSwitch s_parity_switch("PSX_PARITY_TRACE");
platform::EnvSwitch s_parity_tcb_switch("PSX_PARITY_TCB");
platform::EnvSwitch s_parity_trigger_switch("PSX_PARITY_TRIGGER");
platform::EnvSwitch s_parity_watch_switch("PSX_PARITY_WATCH");
platform::EnvSwitch s_devtrace_switch("PSX_DEVTRACE");

uint32_t number_or(platform::EnvSwitch& s, uint32_t fallback)
{
    if (s.text().empty())
        return fallback;
    // Base 0 reads 0x10 as 16, 010 as 8 and 10 as 10. Text that does not start with a number gives
    // 0, not the fallback.
    return uint32_t(std::strtoul(s.text().c_str(), nullptr, 0));
}

// The comma-separated watch list; empty items are skipped, at most six are kept. Unset or empty
// keeps the default words.
uint32_t watch_list(uint32_t* out)
{
    if (s_parity_watch_switch.text().empty()) {
        for (uint32_t i = 0; i < kParityWatchMax; ++i)
            out[i] = kDefaultWatch[i];
        return kParityWatchMax;
    }
    uint32_t count = 0;
    const char* p = s_parity_watch_switch.text().c_str();
    while (*p != '\0' && count < kParityWatchMax) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 0);
        // With no digits strtoul leaves end at p, so the empty item in "0x10,,0x20" stores nothing
        // and the list is two words.
        if (end != p)
            out[count++] = uint32_t(v);
        p = end != p ? end : p;
        // Drops whatever follows the number up to the comma: "12abc,7" gives 12 and 7.
        while (*p != '\0' && *p != ',')
            ++p;
        if (*p == ',')
            ++p;
    }
    // Can be 0: text without a number, such as ",", does not bring the defaults back.
    return count;
}

}  // namespace

void psx_trace_arm_from_env()
{
    const bool parity = s_parity_switch.on_nonempty();
    if (parity) {
        uint32_t watch[kParityWatchMax] = {};
        const uint32_t count = watch_list(watch);
        const uint32_t tcb = number_or(s_parity_tcb_switch, kDefaultWatchedTcb);
        const uint32_t trigger = number_or(s_parity_trigger_switch, kDefaultTrigger);
        // Configured before it is armed, so that the trace starts with these settings.
        parity_trace_config(tcb, trigger, kTcbResumePc, 0, watch, count);
        parity_trace_arm(1);
        std::printf("corvane: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, int(count));
        std::fflush(stdout);
    }
    if (parity || s_devtrace_switch.on_nonempty()) {
        device_trace_arm(1);
        std::printf("corvane: device-event trace ARMED\n");
        std::fflush(stdout);
    }
}
