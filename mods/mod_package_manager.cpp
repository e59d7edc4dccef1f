// The package manager: the scan of the mods folder, the player's set operations and queries, and
// the removal of an installed version.
#include "mods/mod_package_manager.h"

#include <cstring>
#include <set>

#include "mods/mod_feature_state.h"
#include "mods/mod_manifest.h"
#include "mods/mod_values.h"
#include "mods/mod_versions.h"

namespace CorvaneV4 {

namespace fs = std::filesystem;

namespace {

// Returns false in every case, so a caller can refuse with a single return statement. A null error
// drops the sentence.
bool fail(std::string* error, const std::string& sentence)
{
    if (error)
        *error = sentence;
    return false;
}

// Lives for the whole run, so selection_of can hand out a reference for an id that has no entry.
// With its empty version it selects the highest installed one.
const ModSelection& default_selection()
{
    static const ModSelection empty;
    return empty;
}

// A listed entry counts as a folder by its target's type when it is a link or its type is unknown.
bool is_folder_entry(const fs::directory_entry& entry)
{
    std::error_code ec;
    const fs::file_status status = entry.symlink_status(ec);
    // An entry that cannot be examined is passed over; it does not fail the listing.
    if (ec)
        return false;
    // symlink_status looked at the link itself, so the path is asked again here, this time
    // following the link. A link whose target is gone gives false.
    if (fs::is_symlink(status) || status.type() == fs::file_type::unknown)
        return fs::is_directory(entry.path(), ec);
    return fs::is_directory(status);
}

// The folders of one listing, or an error sentence when the listing cannot be read.
bool list_folders(const fs::path& folder, std::vector<fs::path>& out, std::string* error)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A failed open leaves ec set and the loop does not start; a failed increment sets ec and ends
    // it. Both are reported after the loop, and out may then already hold some folders. The order
    // of the folders is whatever the file system gives.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (is_folder_entry(*it))
            out.push_back(it->path());
    if (ec)
        return fail(error, "cannot scan packages: " + ec.message());
    return true;
}

// Both feature and id must match, as the same resource id may appear under another feature. The
// pointer leads into the package's own list.
const ModResource* find_resource(const ModPackage& package, const std::string& feature, const std::string& resource)
{
    for (const ModResource& r : package.resources)
        if (r.feature == feature && r.id == resource)
            return &r;
    return nullptr;
}

}  // namespace

const ModPackage* find_selected(const ModPackageMap& packages, const std::string& id, const ModSelection& selection)
{
    const auto versions = packages.find(id);
    if (versions == packages.end() || versions->second.empty())
        return nullptr;
    // A pinned version that is not installed gives null, not a substitute, so callers can report
    // it.
    if (!selection.version.empty()) {
        const auto it = versions->second.find(selection.version);
        return it == versions->second.end() ? nullptr : &it->second;
    }
    // The map is sorted as text, so its last entry need not be the highest version: "1.10.0" comes
    // before "1.9.0". The loop takes 1.10.0 first and keeps it, since 1.9.0 does not compare
    // greater. Of versions that compare equal, the first in text order stays.
    const ModPackage* best = nullptr;
    for (const auto& [version, package] : versions->second)
        if (!best || compare_semver(version, best->version) > 0)
            best = &package;
    return best;
}

bool ModPackageManager::read_manifest(const fs::path& manifest, ModPackage& out, std::string* error)
{
    return read_mod_manifest(manifest, out, error);
}

// Drops packages and selections because both belong to the old root. Nothing is read here: until
// scan runs for the new root, no package is found.
void ModPackageManager::set_root(fs::path new_root)
{
    root = std::move(new_root);
    packages.clear();
    selections.clear();
}

// The const queries go through this and not through selections[id], which would add an entry. The
// reference stays good while other ids are added, but not after this id's entry is erased.
const ModSelection& ModPackageManager::selection_of(const std::string& id) const
{
    const auto it = selections.find(id);
    return it == selections.end() ? default_selection() : it->second;
}

// Rebuilds packages from disk and leaves the selections alone. Pointers into the old packages are
// dead after the first line, and a scan that returns false may leave only part of the packages
// loaded.
bool ModPackageManager::scan(std::string* error)
{
    packages.clear();
    const fs::path folder = root / kModPackagesFolder;
    std::error_code ec;
    // No packages folder yet, or one that cannot be queried, counts as nothing installed and not
    // as an error.
    if (!fs::exists(folder, ec) || ec)
        return true;
    std::vector<fs::path> id_folders;
    if (!list_folders(folder, id_folders, error))
        return false;
    for (const fs::path& id_folder : id_folders) {
        std::vector<fs::path> version_folders;
        if (!list_folders(id_folder, version_folders, error))
            return false;
        for (const fs::path& version_folder : version_folders) {
            const fs::path manifest = version_folder / kModManifestFile;
            if (!fs::exists(fs::symlink_status(manifest, ec)))
                continue;
            ModPackage package;
            // A manifest that does not read costs just this version: its sentence is dropped and
            // the scan goes on. A mismatch in the check below ends the whole scan.
            if (!read_manifest(manifest, package, nullptr))
                continue;
            // The layout is packages/{id}/{version}, and both folder names must equal the
            // manifest's texts exactly. A folder 1.0.0 whose manifest says 1.0.1 is refused. This
            // also keeps two folders from claiming the same id and version in the map.
            if (id_folder.filename().string() != package.id || version_folder.filename().string() != package.version)
                return fail(error, "package path does not match manifest id/version: " + manifest.string());
            // std::move is only a cast, so both keys are still read from an intact package; its
            // contents move when the assignment itself runs.
            packages[package.id][package.version] = std::move(package);
        }
    }
    return true;
}

bool ModPackageManager::set_enabled(const std::string& id, bool enabled, std::string* error)
{
    // Asked first to tell an unknown id from an installed one whose pinned version is missing;
    // find_selected returns null for both.
    if (packages.find(id) == packages.end())
        return fail(error, "package is not installed");
    const ModPackage* package = find_selected(packages, id, selection_of(id));
    if (!package)
        return fail(error, "package/version is not installed");
    if (!is_legacy_package(*package))
        return fail(error, "feature-style packages must be enabled per feature");
    // The entry is created only here, after every check, so a refused call adds none.
    selections[id].enabled = enabled;
    return true;
}

// Changes the pin alone; feature choices and option values already stored for the id are kept as
// they are.
bool ModPackageManager::select_version(const std::string& id, const std::string& version, std::string* error)
{
    const auto versions = packages.find(id);
    if (versions == packages.end() || versions->second.find(version) == versions->second.end())
        return fail(error, "package version is not installed");
    selections[id].version = version;
    return true;
}

// Serves legacy packages only. The option is looked up under the implicit legacy feature, but its
// value goes into the selection's own values map and not under features.
bool ModPackageManager::set_option(const std::string& id, const std::string& option, const std::string& value,
                                   std::string* error)
{
    const ModPackage* package = find_selected(packages, id, selection_of(id));
    if (!package)
        return fail(error, "package/version is not installed");
    if (!is_legacy_package(*package))
        return fail(error, "feature-style package options must name a feature");
    const ModOption* o = find_option(*package, kModLegacyFeature, option);
    if (!o)
        return fail(error, "unknown package option");
    if (holds_control_byte(value))
        return fail(error, kControlByteValue);
    if (!valid_option_value(*o, value))
        return fail(error, "invalid option value");
    selections[id].values[option] = value;
    return true;
}

// The last step of set_feature_enabled and set_feature_option. They change a copy, and it replaces
// the stored selection only when the package's constraints hold, so a refusal leaves the player's
// choices as they were. If the check names no failing feature, the sentence names the requested
// one: "pack/hud: " and the reason.
bool ModPackageManager::commit_checked_selection(const std::string& id, const std::string& feature,
                                                 const ModPackage& package, const ModSelection& copy, std::string* error)
{
    std::string failing;
    std::string reason;
    if (!package_constraints_satisfied(package, copy, &failing, &reason))
        return fail(error, id + "/" + (failing.empty() ? feature : failing) + ": " + reason);
    selections[id] = copy;
    return true;
}

bool ModPackageManager::set_feature_enabled(const std::string& id, const std::string& feature, bool enabled,
                                            std::string* error)
{
    // A missing package, an unknown feature and a legacy feature all end in the same refusal
    // below.
    const ModPackage* package = selected_package(id);
    const ModFeature* f = package ? find_feature(*package, feature) : nullptr;
    if (!f || f->legacy)
        return fail(error, "unknown package feature");
    ModSelection copy = selections[id];
    if (enabled) {
        std::set<std::string> visited;
        // Works on the copy before the feature itself is switched on. A refusal here drops the
        // copy with whatever was already changed in it.
        if (!apply_feature_requirements(*package, copy, feature, visited, error))
            return false;
        ModFeatureSelection& entry = copy.features[feature];
        entry.enabled = true;
        // Without this flag the feature's default would still decide. The same holds for switching
        // off: a feature that is on by default would stay on.
        entry.enabled_set = true;
    } else {
        ModFeatureSelection& entry = copy.features[feature];
        entry.enabled = false;
        entry.enabled_set = true;
        // Sees only the package and the copy, so the switch-off must already be written there when
        // it runs.
        cascade_unsatisfied_feature_requirements(*package, copy);
    }
    return commit_checked_selection(id, feature, *package, copy, error);
}

bool ModPackageManager::set_feature_option(const std::string& id, const std::string& feature, const std::string& option,
                                           const std::string& value, std::string* error)
{
    const ModPackage* package = selected_package(id);
    const ModFeature* f = package ? find_feature(*package, feature) : nullptr;
    const ModOption* o = package ? find_option(*package, feature, option) : nullptr;
    if (!f || !o || f->legacy)
        return fail(error, "unknown feature option");
    // Comes before the check against the option's type, so a control byte gets its own sentence.
    if (holds_control_byte(value))
        return fail(error, kControlByteValue);
    if (!valid_option_value(*o, value))
        return fail(error, "invalid feature option value");
    ModSelection copy = selections[id];
    copy.features[feature].values[option] = value;
    // The new value must be in the copy first, because requirements can depend on option values.
    // The constraints are then checked on the result of the cascade.
    cascade_unsatisfied_feature_requirements(*package, copy);
    return commit_checked_selection(id, feature, *package, copy, error);
}

bool ModPackageManager::set_feature_resource_path(const std::string& id, const std::string& feature,
                                                  const std::string& resource, const fs::path& path, std::string* error)
{
    const ModPackage* package = selected_package(id);
    const ModFeature* f = package ? find_feature(*package, feature) : nullptr;
    const ModResource* r = package ? find_resource(*package, feature, resource) : nullptr;
    if (!f || !r || f->legacy)
        return fail(error, "unknown feature resource");
    if (path.empty())
        return fail(error, "resource path is empty");
    if (holds_control_byte(path.native()))
        return fail(error, kControlBytePath);
    std::error_code ec;
    // Follows links, so a link to a suitable file or folder is accepted. A missing path is refused
    // in both branches, whether it shows in ec or in the type.
    const fs::file_status status = fs::status(path, ec);
    if (r->format == "directory" || r->format == "folder") {
        if (ec || !fs::is_directory(status))
            return fail(error, "selected resource path is not a directory");
    } else if (ec || !fs::is_regular_file(status)) {
        return fail(error, "selected resource path is not a file");
    }
    // Stored directly, without the copy and the constraint check of the other feature operations.
    // The path is kept as given, so a relative one stays relative, and feature_resource_path does
    // not look again whether it exists.
    selections[id].features[feature].resources[resource] = path.native();
    return true;
}

// Checks everything first, then deletes from disk, then from memory. The id and version are still
// read after the map entry is erased, so they must not refer to strings inside packages.
bool ModPackageManager::remove_version(const std::string& id, const std::string& version, std::string* error)
{
    const ModPackage* selected = find_selected(packages, id, selection_of(id));
    // Only the selected version can be active. Another installed version passes this check even
    // while the package is in use.
    if (selected && selected->version == version && has_enabled_feature(*selected, selection_of(id)))
        return fail(error, "cannot remove an active package version");
    for (const auto& [other_id, versions] : packages) {
        if (other_id == id)
            continue;
        // Only the selected version of another package counts, and only with a feature enabled;
        // the dependencies of its other versions do not block the removal.
        const ModPackage* other = find_selected(packages, other_id, selection_of(other_id));
        if (!other || !has_enabled_feature(*other, selection_of(other_id)))
            continue;
        // The removal is refused even when another installed version would meet the same
        // requirement.
        for (const ModRequirement& requirement : other->dependencies)
            if (requirement.id == id && version_satisfies(version, requirement.version))
                return fail(error, "cannot remove a version required by " + other_id);
    }
    const auto versions = packages.find(id);
    if (versions == packages.end() || versions->second.find(version) == versions->second.end())
        return fail(error, "package version is not installed");
    std::error_code ec;
    // Deletes the folder and all it holds. On an error some files may be gone already, yet the
    // version stays listed because the erase below is not reached.
    fs::remove_all(versions->second.at(version).package_dir, ec);
    if (ec)
        return fail(error, "cannot remove package version: " + ec.message());
    versions->second.erase(version);
    // An id without versions must go too, since set_enabled takes the presence of the id as proof
    // that the package is installed.
    if (versions->second.empty())
        packages.erase(versions);
    // A pin on the removed version would select nothing and fail every later resolution; the
    // package falls back to its highest installed version.
    const auto pinned = selections.find(id);
    if (pinned != selections.end() && pinned->second.version == version)
        pinned->second.version.clear();
    return true;
}

// The pointer leads into packages, so scan, set_root or the removal of that version ends it.
const ModPackage* ModPackageManager::selected_package(const std::string& id) const
{
    return find_selected(packages, id, selection_of(id));
}

const ModFeature* ModPackageManager::selected_feature(const std::string& id, const std::string& feature) const
{
    const ModPackage* package = selected_package(id);
    return package ? find_feature(*package, feature) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& id, const std::string& feature) const
{
    const ModPackage* package = selected_package(id);
    const ModFeature* f = package ? find_feature(*package, feature) : nullptr;
    return f && is_feature_enabled(*package, selection_of(id), *f);
}

// An empty text is the answer when no version is selected.
std::string ModPackageManager::feature_option_value(const std::string& id, const std::string& feature,
                                                    const std::string& option) const
{
    const ModPackage* package = selected_package(id);
    return package ? effective_option_value(*package, selection_of(id), feature, option) : std::string();
}

// Gives an empty path for an unknown or legacy feature and for a resource without a stored path.
// The resource id is looked up in the selection only, not in the manifest of the selected version.
fs::path ModPackageManager::feature_resource_path(const std::string& id, const std::string& feature,
                                                  const std::string& resource) const
{
    const ModPackage* package = selected_package(id);
    const ModFeature* f = package ? find_feature(*package, feature) : nullptr;
    if (!f || f->legacy)
        return {};
    const ModSelection& selection = selection_of(id);
    const auto entry = selection.features.find(feature);
    if (entry == selection.features.end())
        return {};
    const auto it = entry->second.resources.find(resource);
    return it == entry->second.resources.end() ? fs::path() : fs::path(it->second);
}

}  // namespace CorvaneV4
