// state.toml: the player's selections, written whole through the atomic writer when they changed,
// and read back into the selections map.
#include <cstdio>

#include "config/toml_fields.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_values.h"
#include "platform/atomic_file.h"

namespace CorvaneV4 {

namespace fs = std::filesystem;

namespace {

// Saving uses this format alone, though read_state takes 1 as well, so a format 1 file becomes
// format 2 at the next save.
constexpr int64_t kStateFormatWritten = 2;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kFirstPrintable = 0x20;

bool fail(std::string* error, const std::string& sentence)
{
    if (error)
        *error = sentence;
    return false;
}

// TOML allows a key without quotes only if it is made of ASCII letters, digits, _ and -; an empty
// key has to be quoted too.
bool bare_key(const std::string& key)
{
    if (key.empty())
        return false;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::string toml_key(const std::string& key) { return bare_key(key) ? key : quote_toml(key); }

void append_map(std::string& text, const char* header, const std::map<std::string, std::string>& values)
{
    // A header with no keys under it is left out; read_values treats a missing table as empty, so
    // nothing is lost.
    if (values.empty())
        return;
    text += std::string(header) + "\n";
    for (const auto& [key, value] : values)
        text += toml_key(key) + " = " + quote_toml(value) + "\n";
}

std::string state_text(const ModPackageMap& packages, const ModSelectionMap& selections)
{
    std::string text = "format_version = " + std::to_string(kStateFormatWritten) + "\n";
    for (const auto& [id, selection] : selections) {
        text += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        if (!selection.version.empty())
            text += "version = " + quote_toml(selection.version) + "\n";
        const ModPackage* package = find_selected(packages, id, selection);
        // Only legacy packages get enabled and values of their own here; for the others these are
        // written per feature in the second loop.
        if (package && is_legacy_package(*package)) {
            // A [package.values] header belongs to the last [[package]] above it, and keys after
            // the header land in that sub-table. The plain keys therefore have to be written
            // before append_map is called; the same holds for features below.
            text += std::string("enabled = ") + (selection.enabled ? "true" : "false") + "\n";
            append_map(text, "[package.values]", selection.values);
        }
    }
    for (const auto& [id, selection] : selections) {
        const ModPackage* package = find_selected(packages, id, selection);
        for (const auto& [feature_id, feature] : selection.features) {
            bool enabled = feature.enabled;
            // A feature with no explicit setting is written with its package's default, or as off
            // when the package or feature is not found. read_state marks what it reads as set, so
            // after a reload this value counts as a choice.
            if (!feature.enabled_set) {
                const ModFeature* f = package ? find_feature(*package, feature_id) : nullptr;
                enabled = f && f->default_enabled;
            }
            text += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(feature_id) + "\n";
            text += std::string("enabled = ") + (enabled ? "true" : "false") + "\n";
            append_map(text, "[feature.values]", feature.values);
            append_map(text, "[feature.resources]", feature.resources);
        }
    }
    return text;
}

// A scalar of a values table as text; anything but a string, boolean or integer fails.
std::string scalar_text(const toml::value& value, const char* sentence)
{
    if (value.is_string())
        return value.as_string().str;
    if (value.is_boolean())
        return value.as_boolean() ? "true" : "false";
    // The type is not kept: an integer 5 is read as "5" and written back as a quoted string.
    // Floats, dates, arrays and tables end in the throw below.
    if (value.is_integer())
        return std::to_string(value.as_integer());
    throw std::runtime_error(sentence);
}

void read_values(const toml::value& table, const char* key, std::map<std::string, std::string>& out, const char* sentence)
{
    if (const toml::value* values = toml_fields::member(table, key))
        for (const auto& [option, value] : values->as_table())
            out[option] = scalar_text(value, sentence);
}

// Reports bad input by throwing, both here and from toml::find and the as_ calls when a key is
// missing or has the wrong type; load_state catches it.
void read_state(const toml::value& root, ModSelectionMap& selections)
{
    const int64_t format = toml::find(root, "format_version").as_integer();
    if (format != 1 && format != 2)
        throw std::runtime_error("unsupported state format_version");
    if (const toml::value* packages = toml_fields::member(root, "package")) {
        for (const toml::value& table : packages->as_array()) {
            const std::string id = toml::find(table, "id").as_string().str;
            if (!valid_id(id))
                throw std::runtime_error("invalid state package id");
            ModSelection selection;
            const toml::value* enabled = toml_fields::member(table, "enabled");
            // A missing or non-boolean enabled means off, and a missing version is accepted, since
            // state_text leaves out either one in some cases.
            selection.enabled = enabled && enabled->is_boolean() && enabled->as_boolean();
            const toml::value* version = toml_fields::member(table, "version");
            if (version && version->is_string())
                selection.version = version->as_string().str;
            read_values(table, "values", selection.values, "state option values must be scalar");
            // Replaces the whole selection, so features must be read after all packages or they
            // would be lost here. Of two tables with the same id, the last one wins.
            selections[id] = std::move(selection);
        }
    }
    // In format 1 only packages are read; a feature array in such a file is ignored.
    if (format != 2)
        return;
    if (const toml::value* features = toml_fields::member(root, "feature")) {
        for (const toml::value& table : features->as_array()) {
            const std::string package_id = toml::find(table, "package_id").as_string().str;
            const std::string id = toml::find(table, "id").as_string().str;
            if (!valid_id(package_id) || !valid_id(id))
                throw std::runtime_error("invalid state feature identity");
            ModFeatureSelection feature;
            feature.enabled = toml::find(table, "enabled").as_boolean();
            feature.enabled_set = true;
            read_values(table, "values", feature.values, "state feature option values must be scalar");
            if (const toml::value* resources = toml_fields::member(table, "resources")) {
                for (const auto& [resource, path] : resources->as_table()) {
                    if (!valid_id(resource))
                        throw std::runtime_error("invalid state feature resource id");
                    if (!path.is_string())
                        throw std::runtime_error("state feature resource paths must be strings");
                    feature.resources[resource] = path.as_string().str;
                }
            }
            // The index operator adds a selection for a package that had no [[package]] table of
            // its own.
            selections[package_id].features[id] = std::move(feature);
        }
    }
}

}  // namespace

std::string quote_toml(const std::string& text)
{
    std::string out = "\"";
    for (char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall under the
        // control-character test; as unsigned values they pass through unchanged.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if ((c < kFirstPrintable && c != '\t') || c == kDelete) {
            char escape[7];
            std::snprintf(escape, sizeof(escape), "\\u%04X", c);
            out += escape;
        } else {
            out.push_back(ch);
        }
    }
    return out + "\"";
}

bool ModPackageManager::save_state(std::string* error) const
{
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec)
        return fail(error, "cannot create mods directory: " + ec.message());
    const fs::path target = root / kModStateFile;
    const std::string text = state_text(packages, selections);
    // A commit that changes no selection leaves the file as it is.
    std::vector<uint8_t> current;
    // A file that is missing or cannot be read counts as changed and goes on to the write.
    if (read_file(target, current, nullptr) && std::string(current.begin(), current.end()) == text)
        return true;
    std::string why;
    if (platform::write_file_atomic(target, text, &why))
        return true;
    // Something that a file cannot replace in place (an empty folder, say) is moved aside first.
    fs::remove(target, ec);
    if (platform::write_file_atomic(target, text, &why))
        return true;
    return fail(error, "cannot publish state: " + why);
}

// Selections are cleared first, so a missing file means no selections and counts as success. An
// error after some tables leaves those read so far in the map; mod_runtime_initialize then fails
// and stays uninitialised.
bool ModPackageManager::load_state(std::string* error)
{
    selections.clear();
    const fs::path path = root / kModStateFile;
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (ec)
        return fail(error, path.string() + ": cannot check the state file: " + ec.message());
    if (!exists)
        return true;
    try {
        read_state(toml_fields::parse_file(path), selections);
    } catch (const std::exception& e) {
        return fail(error, path.string() + ": " + e.what());
    }
    return true;
}

}  // namespace CorvaneV4
