// The mod store's in-memory side: the installed package versions by id and version, the player's
// selections by package id, the operations that change them and the resolver that turns them into
// a mod plan. Main thread only; no set operation writes to disk.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "mods/mod_package.h"
#include "mods/mod_resolution.h"

namespace CorvaneV4 {

using ModVersionMap = std::map<std::string, ModPackage>;
using ModPackageMap = std::map<std::string, ModVersionMap>;
using ModSelectionMap = std::map<std::string, ModSelection>;

// Names under the mods folder.
inline constexpr const char* kModPackagesFolder = "packages";
inline constexpr const char* kModManifestFile = "manifest.toml";
inline constexpr const char* kModStateFile = "state.toml";
inline constexpr const char* kModStateTempFile = "state.toml.tmp";

// The refusals of an option value or a resource path that holds a control byte.
inline constexpr const char* kControlByteValue = "option value holds a control character";
inline constexpr const char* kControlBytePath = "resource path holds a control character";

// The version the selection names when installed (no fall-back), else with no version named the
// highest installed one; null when there is none.
const ModPackage* find_selected(const ModPackageMap& packages, const std::string& id, const ModSelection& selection);

// The string form of a value written to the state file.
std::string quote_toml(const std::string& text);

class ModPackageManager {
public:
    ModPackageManager() = default;
    explicit ModPackageManager(std::filesystem::path root) : root(std::move(root)) {}

    void set_root(std::filesystem::path new_root);
    bool scan(std::string* error);
    bool load_state(std::string* error);
    bool save_state(std::string* error) const;
    bool remove_version(const std::string& id, const std::string& version, std::string* error);
    // Installs a ZIP package archive under packages/{id}/{version} and stores the new package; the
    // manifest's id and version go to `id` and `version` when given. Selections are not touched.
    bool install_archive(const std::filesystem::path& archive, std::string* id, std::string* version,
                         std::string* error);

    bool set_enabled(const std::string& id, bool enabled, std::string* error);
    bool select_version(const std::string& id, const std::string& version, std::string* error);
    bool set_option(const std::string& id, const std::string& option, const std::string& value, std::string* error);
    bool set_feature_enabled(const std::string& id, const std::string& feature, bool enabled, std::string* error);
    bool set_feature_option(const std::string& id, const std::string& feature, const std::string& option,
                            const std::string& value, std::string* error);
    bool set_feature_resource_path(const std::string& id, const std::string& feature, const std::string& resource,
                                   const std::filesystem::path& path, std::string* error);

    const ModPackage* selected_package(const std::string& id) const;
    const ModFeature* selected_feature(const std::string& id, const std::string& feature) const;
    bool feature_enabled(const std::string& id, const std::string& feature) const;
    std::string feature_option_value(const std::string& id, const std::string& feature, const std::string& option) const;
    std::filesystem::path feature_resource_path(const std::string& id, const std::string& feature,
                                                const std::string& resource) const;

    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256,
                          const std::string& disc_sha256) const;

    // Reads and checks one package's manifest; the sentence is "<manifest path>: <why>".
    static bool read_manifest(const std::filesystem::path& manifest, ModPackage& out, std::string* error);

    std::filesystem::path root;
    ModPackageMap packages;
    ModSelectionMap selections;

private:
    // The id's selection, or the all-default one; creates nothing.
    const ModSelection& selection_of(const std::string& id) const;
    bool commit_checked_selection(const std::string& id, const std::string& feature, const ModPackage& package,
                                  const ModSelection& copy, std::string* error);
};

}  // namespace CorvaneV4
