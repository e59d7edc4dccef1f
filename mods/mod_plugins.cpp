/*
 * Keeps two process-wide registries, plug-in callbacks and built-in resolvers, both by id. A
 * plug-in has an activation and a vblank slot; registering fills one, and invoking looks the id up
 * and calls that slot. The C functions at the end forward to the C++ ones.
 */
#include "mods/mod_plugins.h"

#include "mods/mod_values.h"

namespace CorvaneV4 {

namespace {

using Slot = void (*RegisteredPlugin::*)();

// The slot is a member pointer, so one body serves both callbacks. The first registration wins: a
// second for the same id and slot is refused, while the other slot of that id can still be filled.
bool register_callback(const std::string& id, void (*fn)(), Slot slot)
{
    if (fn == nullptr || !valid_id(id))
        return false;
    RegisteredPlugin& entry = registered_plugins()[id];
    if (entry.*slot != nullptr)
        return false;
    entry.*slot = fn;
    return true;
}

// An unknown id or an empty slot is passed over silently.
void invoke(const std::string& id, Slot slot)
{
    const auto& plugins = registered_plugins();
    const auto it = plugins.find(id);
    if (it != plugins.end() && it->second.*slot != nullptr)
        (it->second.*slot)();
}

}  // namespace

// Created on first use, so registrations from static constructors in any order find them.
std::map<std::string, RegisteredPlugin>& registered_plugins()
{
    static std::map<std::string, RegisteredPlugin> plugins;
    return plugins;
}

std::map<std::string, ModBuiltinResolver>& builtin_resolvers()
{
    static std::map<std::string, ModBuiltinResolver> resolvers;
    return resolvers;
}

bool mod_register_activation_plugin(const std::string& id, void (*fn)())
{
    return register_callback(id, fn, &RegisteredPlugin::activation);
}

bool mod_register_vblank_plugin(const std::string& id, void (*fn)())
{
    return register_callback(id, fn, &RegisteredPlugin::vblank);
}

bool mod_plugin_registered(const std::string& id)
{
    const auto& plugins = registered_plugins();
    const auto it = plugins.find(id);
    return it != plugins.end() && (it->second.activation != nullptr || it->second.vblank != nullptr);
}

void mod_invoke_activation_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::activation); }
void mod_invoke_vblank_plugin(const std::string& id) { invoke(id, &RegisteredPlugin::vblank); }
void mod_clear_plugins_for_tests() { registered_plugins().clear(); }

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver fn)
{
    if (!fn || !valid_id(id))
        return false;
    // emplace does not replace an existing resolver; it returns false for an id already taken.
    return builtin_resolvers().emplace(id, std::move(fn)).second;
}

void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

}  // namespace CorvaneV4

extern "C" int psx_mod_register_activation_plugin(const char* id, void (*fn)())
{
    // The null test must come first, because building a std::string from a null pointer is
    // undefined.
    return id != nullptr && CorvaneV4::mod_register_activation_plugin(id, fn) ? 1 : 0;
}

extern "C" int psx_mod_register_vblank_plugin(const char* id, void (*fn)())
{
    return id != nullptr && CorvaneV4::mod_register_vblank_plugin(id, fn) ? 1 : 0;
}
