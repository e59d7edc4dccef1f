// The program's own mod code, reached by id: plug-ins with an activation and a vblank callback, and
// built-in resolvers that turn a package into plan writes. Registered before main and used on the
// main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_resolution.h"

namespace CorvaneV4 {

struct RegisteredPlugin {
    void (*activation)() = nullptr;
    void (*vblank)() = nullptr;
};

using ModBuiltinResolver = std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                                              std::vector<ModResolution::Write>&, std::vector<std::string>&)>;

std::map<std::string, RegisteredPlugin>& registered_plugins();
std::map<std::string, ModBuiltinResolver>& builtin_resolvers();

// False for an invalid id, a null callback, or an id whose callback of that kind is already set.
bool mod_register_activation_plugin(const std::string& id, void (*fn)());
bool mod_register_vblank_plugin(const std::string& id, void (*fn)());
bool mod_plugin_registered(const std::string& id);
// Unknown ids and missing callbacks do nothing.
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_clear_plugins_for_tests();

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver fn);
void mod_clear_builtin_resolvers_for_tests();

}  // namespace CorvaneV4

extern "C" {
int psx_mod_register_activation_plugin(const char* id, void (*fn)());
int psx_mod_register_vblank_plugin(const char* id, void (*fn)());
}
