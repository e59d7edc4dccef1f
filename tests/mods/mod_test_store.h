// A mods folder for tests: package versions written as manifests under packages/{id}/{version}.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>

#include <toml.hpp>

#include "mods/mod_package_manager.h"
#include "tests/support/temp_folder.h"

namespace mods_test {

// A manifest of package `id` at `version` for every game; `body` follows the target table.
inline std::string manifest(const std::string& id, const std::string& version, const std::string& body = "",
                            int format = 5, const std::string& top = "")
{
    return "format_version = " + std::to_string(format) + "\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"" + id + "\"\n" + top + "[[target]]\ngame_id = \"*\"\n" + body;
}

inline std::string feature(const std::string& id, bool on, const std::string& name = "")
{
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + (name.empty() ? id : name) + "\"\ndefault_enabled = " +
           (on ? "true" : "false") + "\n";
}

class Store {
public:
    Store() : manager(folder.path()) {}

    std::filesystem::path install(const std::string& id, const std::string& version, const std::string& text)
    {
        return folder.write("packages/" + id + "/" + version + "/manifest.toml", text);
    }
    // The same, at the id and version the manifest names.
    std::filesystem::path install(const std::string& text)
    {
        std::istringstream in(text);
        const toml::value v = toml::parse(in, "manifest");
        return install(toml::find<std::string>(v, "id"), toml::find<std::string>(v, "version"), text);
    }
    std::filesystem::path write(const std::string& name, const std::string& text) { return folder.write(name, text); }
    const std::filesystem::path& root() const { return folder.path(); }

    corvane_test::TempFolder folder{"mod_store"};
    CorvaneV4::ModPackageManager manager;
};

}  // namespace mods_test
