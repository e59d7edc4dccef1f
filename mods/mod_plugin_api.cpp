/*
 * Carries plug-in calls over a C boundary to the mod manager, the active plan and the emulated
 * machine. Queries for texts first empty the caller's buffer, then need an initialized state with
 * a valid plan, and copy the result whole or not at all. Memory and allocation calls pass straight
 * on to the runtime. Function-entry callbacks are collected in one list shared by registration and
 * psx_mod_function_entry, which runs those whose PC matches.
 */
#include "mods/mod_plugin_api.h"

#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_internal.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/widescreen/ws_viewport.h"

namespace {

struct FunctionEntryPlugin {
    std::string plugin_id;
    uint32_t pc;
    PsxModFunctionEntryCallback callback;
};

// Created on the first call, so a registration made during static construction already finds the
// list.
std::vector<FunctionEntryPlugin>& function_entry_plugins()
{
    static std::vector<FunctionEntryPlugin> plugins;
    return plugins;
}

void clear_buffer(char* dst, size_t dst_len)
{
    if (dst != nullptr && dst_len != 0)
        dst[0] = '\0';
}

int copy_whole(const std::string& text, char* dst, size_t dst_len)
{
    // The terminating zero needs one byte more than the text: "on" fits a buffer of 3 but not of
    // 2. A text that does not fit is never cut; dst stays as clear_buffer left it.
    if (text.empty() || dst_len < text.size() + 1)
        return 0;
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return 1;
}

bool plan_in_force()
{
    const CorvaneV4::RuntimeMods& s = CorvaneV4::state();
    return s.initialized && s.active_plan.ok;
}

}  // namespace

extern "C" int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* dst,
                                    size_t dst_len)
{
    // Done before the checks, so each refusal below leaves an empty text and not the caller's old
    // bytes.
    clear_buffer(dst, dst_len);
    if (package_id == nullptr || feature_id == nullptr || option_id == nullptr || dst == nullptr || dst_len == 0 ||
        !plan_in_force())
        return 0;
    return copy_whole(CorvaneV4::state().manager.feature_option_value(package_id, feature_id, option_id), dst, dst_len);
}

extern "C" int psx_mod_current_resource_path(const char* resource_id, char* dst, size_t dst_len)
{
    clear_buffer(dst, dst_len);
    const CorvaneV4::RuntimeMods& s = CorvaneV4::state();
    if (resource_id == nullptr || resource_id[0] == '\0' || dst == nullptr || dst_len == 0 || !plan_in_force() ||
        s.current_plugin == nullptr)
        return 0;
    // The resource id alone is not enough: package and feature must be those of the running
    // plug-in, which keeps it from reading another feature's path.
    for (const CorvaneV4::ModResolution::Resource& r : s.active_plan.resources) {
        if (r.package_id == s.current_plugin->package_id && r.feature_id == s.current_plugin->feature_id &&
            r.id == resource_id)
            return copy_whole(r.path.string(), dst, dst_len);
    }
    return 0;
}

extern "C" int psx_mod_game_started(void) { return fntrace_is_game_started(); }

extern "C" uint32_t psx_mod_read_byte(uint32_t address) { return psx_read_byte(address); }
extern "C" uint32_t psx_mod_read_half(uint32_t address) { return psx_read_half(address); }
extern "C" uint32_t psx_mod_read_word(uint32_t address) { return psx_read_word(address); }
extern "C" void psx_mod_write_byte(uint32_t address, uint8_t value) { psx_write_byte(address, value); }
extern "C" void psx_mod_write_half(uint32_t address, uint16_t value) { psx_write_half(address, value); }
extern "C" void psx_mod_write_word(uint32_t address, uint32_t value) { psx_write_word(address, value); }

extern "C" void psx_mod_write_code_word(uint32_t address, uint32_t word)
{
    psx_write_word(address, word);
    // The store above takes the full address, while the marking takes the masked, physical one.
    // The marking covers the four bytes of the word.
    dirty_ram_mark_executable_range(address & kModPhysicalMask, sizeof word);
}

extern "C" uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment)
{
    return psx_mod_memory_alloc(size, alignment);
}

extern "C" uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment)
{
    return psx_mod_gpu_dma_memory_alloc(size, alignment);
}

extern "C" int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }

extern "C" int psx_mod_register_function_entry_plugin(const char* plugin_id, uint32_t pc,
                                                      PsxModFunctionEntryCallback callback)
{
    if (plugin_id == nullptr || plugin_id[0] == '\0' || pc == 0 || callback == nullptr)
        return 0;
    std::vector<FunctionEntryPlugin>& plugins = function_entry_plugins();
    // Only the pair of id and PC must be new. One plug-in may register at several PCs, and several
    // plug-ins at the same PC.
    for (const FunctionEntryPlugin& p : plugins)
        if (p.pc == pc && p.plugin_id == plugin_id)
            return 0;
    plugins.push_back({plugin_id, pc, callback});
    return 1;
}

extern "C" void psx_mod_function_entry(void* context, uint32_t pc)
{
    if (context == nullptr)
        return;
    // Registrations a callback adds are first called by a later entry.
    std::vector<FunctionEntryPlugin>& plugins = function_entry_plugins();
    const size_t count = plugins.size();
    // Goes by index because a callback may register another one, and the growing vector can move
    // its elements; a range loop's iterators would then be invalid.
    for (size_t i = 0; i < count; ++i)
        if (plugins[i].pc == pc)
            plugins[i].callback(context, pc);
}
