/*
 * Holds the diagnostic words that other code stamps its records with: the registered CPU pointer,
 * the frame counter and the last-store and last-function words. The guest register readers go
 * through the CPU pointer and answer 0 until one is registered.
 */
#include "runtime/core/debug_words.h"

#include <cstdio>

#include "platform/env_switch.h"

uint32_t g_psx_last_fn_entry = 0;
uint32_t g_debug_last_store_pc = 0;
uint32_t g_debug_current_func_addr = 0;
CPUState* debug_cpu_ptr = nullptr;
uint64_t s_frame_count = 0;
uint32_t g_psx_recent_fn[kRecentFnRingSize] = {};
uint32_t g_psx_recent_fn_i = 0;
uint32_t g_psx_recursion_func = 0;

namespace {

inline constexpr uint32_t kNoFrame = 0xFFFFFFFF;

int s_fmv_quiet = 0;

}  // namespace

void debug_server_set_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }
CPUState* debug_server_cpu() { return debug_cpu_ptr; }

uint32_t debug_guest_ra() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[kPsxRegRa] : 0; }
uint32_t debug_guest_sp() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[kPsxRegSp] : 0; }
uint32_t debug_last_store_pc() { return g_debug_last_store_pc; }

void debug_frame_count_set(uint64_t frame) { diag_word_store(s_frame_count, frame); }
// The read and the store are two separate steps, so this relies on a single writing thread; a
// second writer could lose a count. Readers on other threads are fine.
void debug_frame_count_advance() { diag_word_store(s_frame_count, s_frame_count + 1); }

void debug_server_reset_for_boot()
{
    debug_frame_count_set(0);
    g_debug_last_store_pc = 0;
}

int ce_profile_json(char* buf, int size)
{
    const int n = std::snprintf(buf, size_t(size),
                                "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                                "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                                kNoFrame, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    // snprintf answers the length the full text needs, so n equal to size already means the text
    // was cut. A cut text would be broken JSON and is reported as length 0.
    return n < size ? n : 0;
}

int debug_server_set_fmv_quiet(int on)
{
    // The switch can only keep the quiet mode off: on unless it begins with 0.
    static platform::EnvSwitch s_switch("PSX_DEBUG_FMV_QUIET");
    s_fmv_quiet = on != 0 && s_switch.on(true) ? 1 : 0;
    return s_fmv_quiet;
}

int debug_server_fmv_quiet() { return s_fmv_quiet; }

void debug_server_log_call_entry_fn(uint32_t pc) { g_psx_last_fn_entry = pc; }
