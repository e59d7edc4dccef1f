#include "runtime/core/fntrace.h"

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/core/memory.h"

namespace {

uint32_t s_game_entry_phys = 0;
uint32_t s_game_started = 0;

// The entry-point test; once the game has started every call ends at its first line.
inline void mark_game_started_at(uint32_t pc)
{
    if (s_game_started != 0 || s_game_entry_phys == 0)
        return;
    const bool at_entry = psx_phys(pc) == s_game_entry_phys;
    const bool in_native_text =
        dirty_ram_text_image_registered() && psx_game_address_in_text(pc) && psx_game_text_native_ok(pc);
    if (!at_entry && !in_native_text)
        return;
    s_game_started = 1;
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
}

}  // namespace

void fntrace_set_game_range(uint32_t entry_pc, uint32_t /*unused*/)
{
    s_game_started = 0;
    s_game_entry_phys = psx_phys(entry_pc);
}

void fntrace_maybe_mark_game_started(CPUState* /*cpu*/, uint32_t pc) { mark_game_started_at(pc); }

void fntrace_record(CPUState* /*cpu*/, uint32_t pc) { mark_game_started_at(pc); }

int32_t fntrace_is_game_started() { return int32_t(s_game_started); }
