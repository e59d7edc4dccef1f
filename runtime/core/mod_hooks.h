// Where the machine calls the mod runtime: the entry check at every guest function entry, the disc
// patch after every sector read, and the plug-ins at every vblank. The mod runtime installs the
// hooks when it initialises, so the machine reaches it without linking it; until then they do
// nothing.
#pragma once

#include <cstdint>

inline constexpr uint32_t kModNoEntryWatch = 0xFFFFFFFFu;
inline constexpr uint32_t kModPhysicalMask = 0x1FFFFFFFu;

// The physical entry PC while the plan's entry writes wait for it; kModNoEntryWatch (which matches
// no masked PC) otherwise.
extern uint32_t g_mod_runtime_entry_watch;
void mod_hooks_set_entry_watch(uint32_t physical_pc);

struct ModRuntimeHooks {
    void (*entry_reached)();
    // `raw` 0: `data` holds the 2048 bytes of user data of `lba`; 1: the whole 2352-byte sector.
    void (*patch_disc_sector)(uint32_t lba, int raw, uint8_t* data, int size);
    void (*on_vblank)();
};
extern ModRuntimeHooks g_mod_runtime_hooks;
void mod_hooks_install(const ModRuntimeHooks& hooks);

// Run at every guest function entry: one masked compare unless the entry writes are pending.
inline void mod_runtime_on_dispatch(uint32_t pc)
{
    if ((pc & kModPhysicalMask) == g_mod_runtime_entry_watch) [[unlikely]]
        g_mod_runtime_hooks.entry_reached();
}

inline void mod_hooks_patch_disc_sector(uint32_t lba, int raw, uint8_t* data, int size)
{
    if (g_mod_runtime_hooks.patch_disc_sector != nullptr)
        g_mod_runtime_hooks.patch_disc_sector(lba, raw, data, size);
}

inline void mod_hooks_on_vblank()
{
    if (g_mod_runtime_hooks.on_vblank != nullptr)
        g_mod_runtime_hooks.on_vblank();
}
