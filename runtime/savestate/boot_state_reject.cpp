// How a refused container is reported: the reason kept for the player's notice and printed on
// standard error, and the names of the sections the reasons speak of.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/boot_state_internal.h"

namespace {

constexpr size_t kReasonChars = 160;
char s_last_reject[kReasonChars] = "";

// Indexed by section id.
constexpr const char* kSectionNames[] = {
    "unknown",       "CPU",           "RAM",         "scratchpad",     "interrupts",
    "root counters", "cycle count",   "GPU",         "VRAM",           "SPU registers",
    "SPU RAM",       "CD-ROM",        "DMA",         "SIO",            "dirty-RAM bitmap",
    "MDEC",          "instruction cache tags",       "scheduler",      "GPU rules",
    "device extras", "boot progress", "integrity",
};
static_assert(sizeof kSectionNames / sizeof kSectionNames[0] == kSectionIntegrity + 1);

}  // namespace

bool boot_state_reject(const std::string& notice, const char* format, ...)
{
    std::snprintf(s_last_reject, sizeof s_last_reject, "%s", notice.c_str());
    char reason[kReasonChars];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    std::fprintf(stderr, "boot_state: reject — %s\n", reason);
    return false;
}

std::string boot_state_section_notice(uint32_t id, const char* what)
{
    // A notice on screen holds 63 characters; the one name too long for it is shortened.
    return std::string(id == kSectionIcache ? "cache tags" : boot_state_section_name(id)) + " " + what;
}

const char* boot_state_last_reject() { return s_last_reject; }

void boot_state_clear_reject() { s_last_reject[0] = '\0'; }

const char* boot_state_section_name(uint32_t id)
{
    return id < sizeof kSectionNames / sizeof kSectionNames[0] ? kSectionNames[id] : kSectionNames[0];
}
