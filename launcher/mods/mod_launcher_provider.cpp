/*
 * Presents the mod runtime to the launcher as a table of C callbacks. They all work on the one
 * shared `state()`: its package manager, the pending plan and the last error text. Readers find an
 * item by id or index, copy it into a fixed-size record and return 0 if it does not exist. Package
 * and option changes go through `mutate`, which records a failure's reason or resolves the pending
 * plan again after success. The diagnostics shown per feature come from that plan, so they follow
 * each successful change.
 */
#include "launcher/mods/mod_launcher_provider.h"

#include <cstring>
#include <functional>

#include "mods/mod_feature_state.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_internal.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

constexpr int kSeverityError = 2;
constexpr const char* kStatusNotSelected = "Not selected";
constexpr const char* kStatusSelected = "Selected";
constexpr const char* kStatusMissing = "Selected path is missing";

constexpr unsigned char kUtf8ContinuationMask = 0xC0;
constexpr unsigned char kUtf8Continuation = 0x80;

// The bytes after the first in a UTF-8 character start with the bits 10. Masking with 0xC0 keeps
// those two bits: 0xA9 gives 0x80 and matches, while the lead byte 0xC3 gives 0xC0 and does not.
bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & kUtf8ContinuationMask) == kUtf8Continuation; }

// A text too long for its field is cut before the character that would not fit whole.
template <size_t N>
void put(char (&field)[N], const std::string& text)
{
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    // `text[n]` is the first byte dropped; if it continues a character, the cut moves back to that
    // character's start. In a field of 4, "abé" takes 4 bytes and n starts at 3. Byte 3 is a
    // continuation, byte 2 is not, so "ab" remains.
    if (n < text.size())
        while (n > 0 && utf8_continuation(text[n]))
            --n;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Clears the whole record, so whatever a reader does not set, such as a package's note, reaches
// the launcher as 0 or empty. Only fit for plain C structs.
template <typename Record>
void zero(Record* out)
{
    std::memset(out, 0, sizeof *out);
}

template <typename Record>
int put_links(const ModPackage& p, Record* out)
{
    int n = 0;
    for (const ModAuthorLink& link : p.author_links) {
        // Links beyond the record's room are dropped. The returned count covers only those stored,
        // so a reader that follows it stays inside the array.
        if (n == kKeelModAuthorLinks)
            break;
        put(out->author_links[n].name, link.name);
        put(out->author_links[n].url, link.url);
        ++n;
    }
    return n;
}

ModPackageManager& manager() { return state().manager; }

const ModSelection* selection_of(const std::string& id)
{
    // Uses find, not the index operator, because a lookup must not add an empty selection to the
    // map.
    const auto it = manager().selections.find(id);
    return it == manager().selections.end() ? nullptr : &it->second;
}

const ModSelection& selection_or_default(const std::string& id)
{
    // Static, so the returned reference stays valid after the call. It stands in for a package
    // that has no selection entry yet.
    static const ModSelection kDefault;
    const ModSelection* s = selection_of(id);
    return s ? *s : kDefault;
}

// The index-th id of the store in map order.
const std::string* package_id_at(int index)
{
    for (const auto& [id, versions] : manager().packages)
        if (index-- == 0)
            return &id;
    return nullptr;
}

// Tells the two feature setters which manager call to use. An unknown feature counts as not
// legacy, which leaves the refusal to the manager.
bool feature_is_legacy(const std::string& package, const std::string& feature)
{
    const ModFeature* f = manager().selected_feature(package, feature);
    return f != nullptr && f->legacy;
}

// Switched off by its `disabled_by` option of the same feature holding exactly "true", read as
// `value_of` reads values.
bool option_is_disabled(const ModPackage& p, const ModOption& o,
                        const std::function<std::string(const ModOption&)>& value_of)
{
    if (o.disabled_by.empty())
        return false;
    // A `disabled_by` that names no option of the same feature has no effect: the loop finds
    // nothing and the option stays usable.
    for (const ModOption& other : p.options)
        if (other.feature == o.feature && other.id == o.disabled_by)
            return value_of(other) == "true";
    return false;
}

// The package view's value: what the selection stores under the option id alone, or the option's
// default if nothing is stored.
std::string stored_value(const std::string& package, const ModOption& o)
{
    const ModSelection& s = selection_or_default(package);
    const auto it = s.values.find(o.id);
    return it != s.values.end() ? it->second : o.default_value;
}

// The value and the disabled state are passed in because the package view and the feature view
// read values from different places.
void fill_option(const ModOption& o, const std::string& value, bool disabled,
                 KeelLauncherCModOption* out)
{
    zero(out);
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    put(out->value, value);
    put(out->default_value, o.default_value);
    out->type = unsigned(o.type);
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    // Only the number of choices fits in the record; the choices themselves are fetched one at a
    // time through the choice callbacks.
    out->choice_count = int(o.choices.size());
    out->disabled = disabled ? 1 : 0;
}

// A diagnostic can name two features, and it concerns both. A conflict between A and B is thus
// reported under A as well as under B.
bool concerns(const ModResolution::Diagnostic& d, const std::string& package, const std::string& feature)
{
    return (d.package_id == package && d.feature_id == feature) ||
           (d.other_package_id == package && d.other_feature_id == feature);
}

bool path_valid(const std::string& stored, const std::string& format)
{
    if (stored.empty())
        return false;
    // The error_code form does not throw. A path that does not exist ends as false, either here or
    // in the type test below.
    std::error_code ec;
    const fs::file_status st = fs::status(stored, ec);
    if (ec)
        return false;
    // The formats "directory" and "folder" want a directory; any other format, an empty one
    // included, wants a regular file. Links are followed, so the target's type counts.
    return format == "directory" || format == "folder" ? fs::is_directory(st) : fs::is_regular_file(st);
}

// Resolves the selection into the pending plan once a commit has recorded a disc path.
void refresh_pending()
{
    RuntimeMods& s = state();
    // Without a disc path the plan is emptied instead of kept, so diagnostics of an earlier
    // selection do not linger.
    if (s.disc_path.empty())
        s.pending_plan = ModResolution{};
    else
        s.pending_plan = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256);
}

// The common path of the callbacks that change packages, options or resources. It turns the
// manager's bool and reason into the 1 or 0 and the stored error that the launcher expects. New
// changing callbacks should go through it, or the pending plan would no longer match the
// selection.
int mutate(const std::function<bool(std::string*)>& operation)
{
    std::string why;
    if (!operation(&why)) {
        // Stored even if the operation gave no reason; `mod_note_error` shows its own fixed text
        // for an empty error.
        state().error = why;
        return 0;
    }
    // Done before returning, so the launcher's next read of the features already sees diagnostics
    // for the new selection.
    refresh_pending();
    state().error.clear();
    return 1;
}

int provider_package_count(void*) { return int(manager().packages.size()); }

int provider_package_get(void*, int index, KeelLauncherCModPackage* out)
{
    if (out == nullptr || index < 0)
        return 0;
    const std::string* id = package_id_at(index);
    // `provider_package_count` counts every package id, also one without a selected version. Such
    // an index returns 0 here, which the package list skips without shifting the others.
    const ModPackage* p = id ? manager().selected_package(*id) : nullptr;
    if (p == nullptr)
        return 0;
    zero(out);
    put(out->id, p->id);
    put(out->version, p->version);
    put(out->name, p->name);
    put(out->author, p->author);
    out->author_link_count = put_links(*p, out);
    put(out->description, p->description);
    put(out->license, p->license);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    out->enabled = has_enabled_feature(*p, selection_or_default(p->id)) ? 1 : 0;
    out->option_count = int(p->options.size());
    // A package can be removed only while it is not enabled: 1 - 1 = 0 hides the Remove button, 1
    // - 0 = 1 shows it.
    out->removable = 1 - out->enabled;
    return 1;
}

int provider_option_get(void*, const char* package, int index, KeelLauncherCModOption* out)
{
    if (package == nullptr || out == nullptr || index < 0)
        return 0;
    const ModPackage* p = manager().selected_package(package);
    if (p == nullptr || size_t(index) >= p->options.size())
        return 0;
    const ModOption& o = p->options[size_t(index)];
    // One reader serves both the option's own value and that of the option that disables it, so
    // the two cannot come from different stores.
    auto value_of = [&](const ModOption& other) { return stored_value(package, other); };
    fill_option(o, value_of(o), option_is_disabled(*p, o, value_of), out);
    return 1;
}

// A null `feature` means any feature, and the first option with the id wins. The package view has
// no feature name to give; the feature view passes one, which keeps equal ids in two features
// apart.
const ModOption* option_by(const ModPackage& p, const char* feature, const char* option)
{
    for (const ModOption& o : p.options)
        if ((feature == nullptr || o.feature == feature) && o.id == option)
            return &o;
    return nullptr;
}

// Accepts a null option, so callers can pass the lookup result straight in. They have already
// rejected negative indexes, which the cast to size_t relies on.
int fill_choice(const ModOption* o, int index, KeelLauncherCModChoice* out)
{
    if (o == nullptr || size_t(index) >= o->choices.size())
        return 0;
    zero(out);
    put(out->value, o->choices[size_t(index)].value);
    put(out->label, o->choices[size_t(index)].label);
    return 1;
}

int provider_choice_get(void*, const char* package, const char* option, int index, KeelLauncherCModChoice* out)
{
    if (package == nullptr || option == nullptr || out == nullptr || index < 0)
        return 0;
    const ModPackage* p = manager().selected_package(package);
    return p ? fill_choice(option_by(*p, nullptr, option), index, out) : 0;
}

int provider_version_count(void*, const char* package)
{
    if (package == nullptr)
        return 0;
    // Counts the stored versions of one package id, selected or not; an unknown id gives 0.
    const auto it = manager().packages.find(package);
    return it == manager().packages.end() ? 0 : int(it->second.size());
}

int provider_version_get(void*, const char* package, int index, KeelLauncherCModVersion* out)
{
    if (package == nullptr || out == nullptr || index < 0)
        return 0;
    const auto it = manager().packages.find(package);
    if (it == manager().packages.end())
        return 0;
    const ModPackage* selected = manager().selected_package(package);
    for (const auto& [version, p] : it->second) {
        // The index counts down as the versions pass in map order: index 2 skips two entries and
        // fills the record from the third.
        if (index-- != 0)
            continue;
        zero(out);
        put(out->version, version);
        // Compares addresses, not version text. This relies on `selected_package` returning a
        // pointer into this same map; a pointer to a copy would leave every version unselected.
        const bool is_selected = selected == &p;
        out->selected = is_selected ? 1 : 0;
        // Only the selected version can be in use, so it alone depends on having no enabled
        // feature. The other versions are always reported as removable.
        out->removable = is_selected ? (has_enabled_feature(p, selection_or_default(package)) ? 0 : 1) : 1;
        return 1;
    }
    return 0;
}

int provider_install(void*, const char* archive)
{
    if (archive == nullptr)
        return 0;
    return mutate([&](std::string* why) {
        std::string id, version;
        // The order matters: installing fills `id` and `version`, the scan comes next, and
        // selecting uses both. && stops at the first failure, whose reason is then in `why`.
        return manager().install_archive(archive, &id, &version, why) && manager().scan(why) &&
               manager().select_version(id, version, why);
    });
}

int provider_remove(void*, const char* package, const char* version)
{
    if (package == nullptr || version == nullptr)
        return 0;
    return mutate([&](std::string* why) { return manager().remove_version(package, version, why); });
}

int provider_enable(void*, const char* package, int enabled)
{
    if (package == nullptr)
        return 0;
    // Any nonzero `enabled` from the C side means on; the manager receives a plain bool.
    return mutate([&](std::string* why) { return manager().set_enabled(package, enabled != 0, why); });
}

int provider_select(void*, const char* package, const char* version)
{
    if (package == nullptr || version == nullptr)
        return 0;
    return mutate([&](std::string* why) { return manager().select_version(package, version, why); });
}

int provider_set_option(void*, const char* package, const char* option, const char* value)
{
    if (package == nullptr || option == nullptr || value == nullptr)
        return 0;
    return mutate([&](std::string* why) { return manager().set_option(package, option, value, why); });
}

int provider_commit(void*, const char* disc_path)
{
    std::string why;
    // Does not go through `mutate`, so `refresh_pending` is not run from here. A null path is
    // passed on as an empty one.
    if (!mod_runtime_commit(disc_path ? fs::path(disc_path) : fs::path(), &why)) {
        state().error = why;
        return 0;
    }
    state().error.clear();
    return 1;
}

// The pointer leads into the shared error string, which the next change or commit can overwrite.
// Callers must copy the text right away, as `mod_note_error` does.
const char* provider_error(void*) { return state().error.c_str(); }

// Adds up the features of the selected versions. It must walk the packages in the same order and
// with the same skips as `provider_feature_get`, or the launcher's indexes would miss features.
int provider_feature_count(void*)
{
    int count = 0;
    for (const auto& [id, versions] : manager().packages)
        if (const ModPackage* p = manager().selected_package(id))
            count += int(p->features.size());
    return count;
}

int provider_feature_get(void*, int index, KeelLauncherCModFeature* out)
{
    if (out == nullptr || index < 0)
        return 0;
    for (const auto& [id, versions] : manager().packages) {
        const ModPackage* p = manager().selected_package(id);
        if (p == nullptr)
            continue;
        // The index runs across all packages, so each one passed takes its features off it. With
        // packages of 2 and 3 features, index 3 becomes 1 and picks the second feature of the
        // second package.
        if (size_t(index) >= p->features.size()) {
            index -= int(p->features.size());
            continue;
        }
        const ModFeature& f = p->features[size_t(index)];
        zero(out);
        put(out->id, f.id);
        put(out->package_id, p->id);
        put(out->package_version, p->version);
        put(out->package_name, p->name);
        put(out->name, f.name);
        // A feature without an author of its own shows the package's. The links come from the
        // package in either case.
        put(out->author, f.author.empty() ? p->author : f.author);
        out->author_link_count = put_links(*p, out);
        put(out->description, f.description);
        put(out->source_name, p->source_name);
        put(out->source_url, p->source_url);
        put(out->group, f.group);
        // Only the first diagnostic that concerns the feature fits in this record; the rest are
        // read through `provider_diagnostic_get`.
        for (const ModResolution::Diagnostic& d : state().pending_plan.diagnostics) {
            if (concerns(d, p->id, f.id)) {
                put(out->diagnostic, d.message);
                out->has_diagnostic = 1;
                break;
            }
        }
        out->enabled = manager().feature_enabled(p->id, f.id) ? 1 : 0;
        // Counts just the options of this feature, the same set over which
        // `provider_feature_option_get` runs its index.
        unsigned options = 0;
        for (const ModOption& o : p->options)
            options += o.feature == f.id ? 1 : 0;
        out->option_count = options;
        return 1;
    }
    return 0;
}

int provider_feature_option_get(void*, const char* package, const char* feature, int index,
                                KeelLauncherCModOption* out)
{
    if (package == nullptr || feature == nullptr || out == nullptr || index < 0)
        return 0;
    const ModPackage* p = manager().selected_package(package);
    if (p == nullptr)
        return 0;
    // Unlike the package view, this asks the manager by feature and option, and uses the same
    // reader for the option that disables this one.
    auto value_of = [&](const ModOption& o) { return manager().feature_option_value(package, o.feature, o.id); };
    for (const ModOption& o : p->options) {
        // The order of the two tests matters: || stops at an option of another feature, so the
        // index drops only for matching ones. For options of features x, y, x, index 1 of x
        // reaches the third.
        if (o.feature != feature || index-- != 0)
            continue;
        fill_option(o, value_of(o), option_is_disabled(*p, o, value_of), out);
        return 1;
    }
    return 0;
}

int provider_feature_choice_get(void*, const char* package, const char* feature, const char* option, int index,
                                KeelLauncherCModChoice* out)
{
    if (package == nullptr || feature == nullptr || option == nullptr || out == nullptr || index < 0)
        return 0;
    const ModPackage* p = manager().selected_package(package);
    return p ? fill_choice(option_by(*p, feature, option), index, out) : 0;
}

int provider_feature_enable(void*, const char* package, const char* feature, int enabled)
{
    if (package == nullptr || feature == nullptr)
        return 0;
    return mutate([&](std::string* why) {
        // A legacy feature is switched through its package, without naming the feature; any other
        // is switched on its own.
        return feature_is_legacy(package, feature) ? manager().set_enabled(package, enabled != 0, why)
                                                   : manager().set_feature_enabled(package, feature, enabled != 0, why);
    });
}

int provider_feature_set_option(void*, const char* package, const char* feature, const char* option,
                                const char* value)
{
    if (package == nullptr || feature == nullptr || option == nullptr || value == nullptr)
        return 0;
    return mutate([&](std::string* why) {
        // Follows the same split as enabling: for a legacy feature the value is set on the
        // package, otherwise under the feature.
        return feature_is_legacy(package, feature) ? manager().set_option(package, option, value, why)
                                                   : manager().set_feature_option(package, feature, option, value, why);
    });
}

int provider_diagnostic_count(void*, const char* package, const char* feature)
{
    if (package == nullptr || feature == nullptr)
        return 0;
    int count = 0;
    // Reads the pending plan, not the selection. After a change with no disc path recorded the
    // plan is empty, and so the count is 0.
    for (const ModResolution::Diagnostic& d : state().pending_plan.diagnostics)
        count += concerns(d, package, feature) ? 1 : 0;
    return count;
}

int provider_diagnostic_get(void*, const char* package, const char* feature, int index,
                            KeelLauncherCModDiagnostic* out)
{
    if (package == nullptr || feature == nullptr || out == nullptr || index < 0)
        return 0;
    for (const ModResolution::Diagnostic& d : state().pending_plan.diagnostics) {
        if (!concerns(d, package, feature) || index-- != 0)
            continue;
        zero(out);
        out->severity = kSeverityError;
        put(out->resource, d.resource);
        put(out->message, d.message);
        // The record names the opposite side. If A is the diagnostic's first party and B the
        // other, asking for A gives B; asking for B makes `own` false and gives A.
        const bool own = d.package_id == package && d.feature_id == feature;
        put(out->other_package, own ? d.other_package_id : d.package_id);
        put(out->other_feature, own ? d.other_feature_id : d.feature_id);
        return 1;
    }
    return 0;
}

// Ignores the path it is given, clears the mods for netplay and reports success in every case.
int provider_commit_netplay(void*, const char*)
{
    mod_runtime_clear_for_netplay(nullptr);
    state().error.clear();
    return 1;
}

int provider_feature_resource_count(void*, const char* package, const char* feature)
{
    if (package == nullptr || feature == nullptr)
        return 0;
    const ModPackage* p = manager().selected_package(package);
    if (p == nullptr)
        return 0;
    int count = 0;
    // Uses the same filter as `provider_feature_resource_get`, so indexes from 0 up to this count
    // each reach one resource.
    for (const ModResource& r : p->resources)
        count += r.feature == feature ? 1 : 0;
    return count;
}

int provider_feature_resource_get(void*, const char* package, const char* feature, int index,
                                  KeelLauncherCModResource* out)
{
    if (package == nullptr || feature == nullptr || out == nullptr || index < 0)
        return 0;
    const ModPackage* p = manager().selected_package(package);
    if (p == nullptr)
        return 0;
    for (const ModResource& r : p->resources) {
        if (r.feature != feature || index-- != 0)
            continue;
        zero(out);
        // The path is fetched once, so the path, the status text and `path_valid` in one record
        // all describe the same value.
        const std::string stored = manager().feature_resource_path(package, feature, r.id).string();
        const bool valid = path_valid(stored, r.format);
        put(out->id, r.id);
        put(out->label, r.label);
        put(out->description, r.description);
        put(out->path, stored);
        // An empty path is "Not selected". The missing text also covers a path of the wrong kind,
        // such as a directory where the format wants a file.
        put(out->status, stored.empty() ? kStatusNotSelected : valid ? kStatusSelected : kStatusMissing);
        put(out->file_patterns, r.file_patterns);
        put(out->file_description, r.file_description);
        out->required = r.required ? 1 : 0;
        out->path_valid = valid ? 1 : 0;
        put(out->format, r.format);
        return 1;
    }
    return 0;
}

// An empty path passes the null check and goes to the manager like any other. Whether a stored
// path exists is tested anew at each read, so a file deleted later shows up there.
int provider_feature_resource_set_path(void*, const char* package, const char* feature, const char* resource,
                                       const char* path)
{
    if (package == nullptr || feature == nullptr || resource == nullptr || path == nullptr)
        return 0;
    return mutate([&](std::string* why) {
        return manager().set_feature_resource_path(package, feature, resource, fs::path(path), why);
    });
}

// Filled by position, so the entries must keep the order of the struct's members. Null operations
// are not offered, and callers have to test for them. All five feature callbacks that
// `mod_provider_has_features` asks for are present, so the mods page offers the features screen
// with this provider.
const KeelLauncherCModProvider provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    nullptr,
    nullptr,
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
};

}  // namespace

// Hands out the same constant table on every call. It lives as long as the program and is not the
// caller's to free.
const KeelLauncherCModProvider* mod_runtime_launcher_provider() { return &provider; }

}  // namespace CorvaneV4
