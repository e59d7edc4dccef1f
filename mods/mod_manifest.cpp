// The manifest reader: identity, targets, dependencies, features, options, resources and
// constraints, checked strictly in one order so that the first fault found is the one reported.
#include "mods/mod_manifest.h"

#include <set>

#include "config/toml_fields.h"
#include "mods/mod_feature_state.h"
#include "mods/mod_manifest_internal.h"
#include "mods/mod_values.h"

namespace CorvaneV4 {

namespace manifest {

namespace {

// Manifest format versions that introduced each construct.
constexpr int64_t kMinFormat = 1;
// read_identity rejects anything above this, so a construct gated on a newer version needs this
// raised too.
constexpr int64_t kMaxFormat = 5;
// These gates are compared with >=, so a construct stays available in later versions.
constexpr int64_t kFormatConstraints = 3;
constexpr int64_t kFormatRequiresFeature = 4;
constexpr int64_t kFormatResources = 5;

// Looks at the scheme prefix alone, in lower case; the rest of the text is not examined.
bool web_url(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

// Most keys are read before the format, id and version are checked, so a bad author link or source
// URL is reported ahead of an unsupported format_version. The later readers depend on what is
// stored here: the legacy feature copies the name, author and description, and the version gates
// read format_version.
void read_identity(const toml::value& root, ModPackage& out, const std::filesystem::path& path, int64_t& format)
{
    format = required_int(root, "format_version");
    out.id = required_string(root, "id");
    out.version = required_string(root, "version");
    out.name = required_string(root, "name");
    out.author = optional_string(root, "author");

    std::set<std::string> link_names;
    for (const toml::value* entry : tables(root, "author_link")) {
        ModAuthorLink link{required_string(*entry, "name"), required_string(*entry, "url")};
        // The set insert doubles as the duplicate test; an empty name stops before it.
        check(!link.name.empty() && link_names.insert(link.name).second, "empty or duplicate author link name");
        check(web_url(link.url), "author link URL must use http or https");
        out.author_links.push_back(std::move(link));
    }

    out.description = optional_string(root, "description");
    out.license = optional_string(root, "license");
    out.source_name = optional_string(root, "source_name");
    out.source_url = optional_string(root, "source_url");
    // The fallback name is given only where there is a URL to show it with; a source_name without
    // a URL is kept as written.
    if (!out.source_url.empty()) {
        check(web_url(out.source_url), "source URL must use http or https");
        if (out.source_name.empty())
            out.source_name = "Project page";
    }
    out.resolver = optional_string(root, "resolver", "declarative");
    out.save_compatibility = optional_string(root, "save_compatibility", "shared");
    out.package_dir = path.parent_path();

    // The range is checked on the 64-bit value before it is narrowed: 4294967297 would otherwise
    // become 1 as a 32-bit number and pass for a supported version.
    check(format >= kMinFormat && format <= kMaxFormat, "unsupported format_version");
    out.format_version = int32_t(format);
    check(valid_id(out.id), "invalid package id");
    check(parse_semver(out.version).valid, "invalid semantic version");
    check(!out.name.empty(), "package name is empty");
    // rfind with position 0 is a starts-with test.
    check(out.resolver == "declarative" || out.resolver.rfind("builtin:", 0) == 0,
          "resolver must be declarative or builtin:<id>");
    check(out.save_compatibility == "shared" || out.save_compatibility == "isolated",
          "save_compatibility must be shared or isolated");
}

// Targets are mandatory, while dependencies and conflicts may be absent. Ids are checked for form
// alone; whether such a package exists is not looked up here.
void read_relations(const toml::value& root, ModPackage& out)
{
    for (const toml::value* entry : tables(root, "target")) {
        ModTarget target{required_string(*entry, "game_id"), optional_string(*entry, "exe_sha256"),
                         optional_string(*entry, "disc_sha256")};
        check(!target.game_id.empty(), "target game_id is empty");
        out.targets.push_back(std::move(target));
    }
    // An absent list and an empty one meet the same error.
    check(!out.targets.empty(), "package has no [[target]] entries");

    for (const toml::value* entry : tables(root, "dependency")) {
        // Without a version the requirement becomes "*".
        ModRequirement requirement{required_string(*entry, "id"), optional_string(*entry, "version", "*")};
        check(valid_id(requirement.id), "invalid dependency id");
        out.dependencies.push_back(std::move(requirement));
    }

    if (const toml::value* conflicts = member(root, "conflicts")) {
        // as_array and as_string throw on a value of another type, so a conflicts key that is not
        // a list of strings fails the manifest instead of being skipped.
        for (const toml::value& element : conflicts->as_array())
            out.conflicts.push_back(element.as_string().str);
        for (const std::string& id : out.conflicts)
            check(valid_id(id), "invalid conflict id");
    }
}

// Must run before options, resources and constraints, which look up their owning feature in
// out.features.
void read_features(const toml::value& root, ModPackage& out)
{
    // A manifest without the feature key gets one stand-alone legacy feature that carries the
    // package's own name, author and description. Its default_enabled is left alone, because
    // is_feature_enabled reads selection.enabled for a legacy feature.
    if (!has(root, "feature")) {
        ModFeature legacy;
        legacy.id = kModLegacyFeature;
        legacy.name = out.name;
        legacy.author = out.author;
        legacy.description = out.description;
        legacy.legacy = true;
        out.features.push_back(std::move(legacy));
        return;
    }
    std::set<std::string> ids;
    for (const toml::value* entry : tables(root, "feature")) {
        ModFeature feature;
        feature.id = required_string(*entry, "id");
        feature.name = required_string(*entry, "name");
        feature.author = optional_string(*entry, "author");
        feature.description = optional_string(*entry, "description");
        feature.group = optional_string(*entry, "group", "General");
        feature.default_enabled = lenient_bool(*entry, "default_enabled", false);
        check(valid_id(feature.id) && ids.insert(feature.id).second, "invalid or duplicate feature id");
        check(!feature.name.empty(), "feature name is empty");
        out.features.push_back(std::move(feature));
    }
    // The key exists at this point, so this catches an empty list, which would otherwise leave a
    // package with no feature at all.
    check(!out.features.empty(), "package has no [[feature]] entries");
}

// The owning feature of an option, resource or patch: named in a feature-style package, always
// "legacy" in a legacy one.
std::string owner_feature(const toml::value& entry, bool legacy)
{
    // In a legacy package a feature key on the entry is not read, so it has no effect.
    return legacy ? std::string(kModLegacyFeature) : required_string(entry, "feature");
}

// Whatever the type, the default ends up as text in default_value, the same form in which a
// selection stores values. That lets effective_option_value return either one without converting.
void read_option_type(const toml::value& entry, ModOption& option, const std::string& type)
{
    if (type == "boolean") {
        option.type = ModOptionType::boolean;
        option.default_value = lenient_string(entry, "default", "false");
        check(option.default_value == "true" || option.default_value == "false", "boolean default must be true or false");
    } else if (type == "choice") {
        option.type = ModOptionType::choice;
        option.default_value = required_string(entry, "default");
        // The result is dropped on purpose: toml::find throws when the key is missing, so a choice
        // option without any choice table fails for that reason and not with the message about its
        // default.
        toml::find(entry, "choice");
        for (const toml::value* choice : tables(entry, "choice"))
            option.choices.push_back({required_string(*choice, "value"), required_string(*choice, "label")});
        // Since the default must equal a declared value, an empty choice list cannot pass either.
        bool declared = false;
        for (const ModChoice& choice : option.choices)
            declared = declared || choice.value == option.default_value;
        check(declared, "choice default is not declared");
    } else if (type == "integer") {
        option.type = ModOptionType::integer;
        option.min = required_int(entry, "min");
        option.max = required_int(entry, "max");
        option.step = lenient_int(entry, "step", 1);
        const int64_t value = required_int(entry, "default");
        // Steps are counted from min, not from zero. With min -10, max 10 and step 5, a default of
        // 0 gives 10 % 5 = 0 and passes, while 3 gives 13 % 5 = 3 and fails. The order of the
        // tests matters: value >= min and step >= 1 come first, so the difference is not negative
        // and the modulo has no zero divisor. Subtracting as unsigned avoids signed overflow when
        // the bounds lie far apart, such as the lowest int64 and a positive default.
        const bool ok = option.min <= option.max && value >= option.min && value <= option.max && option.step >= 1 &&
                        (uint64_t(value) - uint64_t(option.min)) % uint64_t(option.step) == 0;
        check(ok, "invalid integer bounds/default");
        // Writing the parsed number back gives plain decimal text, which constraint_satisfied
        // later parses again.
        option.default_value = std::to_string(value);
    } else {
        fail("unknown option type");
    }
}

void read_options(const toml::value& root, ModPackage& out, bool legacy)
{
    // Keyed by feature and id together, so two features may each have an option of the same id.
    std::set<std::pair<std::string, std::string>> ids;
    for (const toml::value* entry : tables(root, "option")) {
        ModOption option;
        option.feature = owner_feature(*entry, legacy);
        option.id = required_string(*entry, "id");
        option.label = required_string(*entry, "label");
        option.description = optional_string(*entry, "description");
        option.group = optional_string(*entry, "group", "General");
        option.disabled_by = optional_string(*entry, "disabled_by");
        const std::string type = required_string(*entry, "type");
        check(find_feature(out, option.feature) != nullptr, "option references unknown feature");
        check(valid_id(option.id) && ids.insert({option.feature, option.id}).second, "invalid or duplicate option id");
        read_option_type(*entry, option, type);
        out.options.push_back(std::move(option));
    }
    // A second loop, because disabled_by may name an option declared further down, which is not in
    // out.options while the first loop runs.
    for (const ModOption& option : out.options) {
        if (option.disabled_by.empty())
            continue;
        // Needed on its own: a boolean option that names itself would pass the lookup below.
        check(option.disabled_by != option.id, "option disabled_by references itself");
        const ModOption* by = find_option(out, option.feature, option.disabled_by);
        check(by && by->type == ModOptionType::boolean, "option disabled_by must name a boolean option in the same feature");
    }
}

void read_resources(const toml::value& root, ModPackage& out, bool legacy)
{
    if (!has(root, "resource"))
        return;
    // Tested only once the key is present, so older manifests that declare no resources still
    // load. It relies on read_identity having stored format_version.
    check(out.format_version >= kFormatResources, "resources require format_version 5");
    std::set<std::pair<std::string, std::string>> ids;
    for (const toml::value* entry : tables(root, "resource")) {
        ModResource resource;
        resource.feature = owner_feature(*entry, legacy);
        resource.id = required_string(*entry, "id");
        resource.label = required_string(*entry, "label");
        resource.description = lenient_string(*entry, "description");
        resource.file_patterns = lenient_string(*entry, "file_patterns");
        resource.file_description = lenient_string(*entry, "file_description");
        resource.format = lenient_string(*entry, "format", "file");
        resource.required = lenient_bool(*entry, "required", false);
        check(find_feature(out, resource.feature) != nullptr, "resource references unknown feature");
        check(valid_id(resource.id) && ids.insert({resource.feature, resource.id}).second,
              "invalid or duplicate resource id");
        check(!resource.label.empty(), "resource label is empty");
        // "folder" is accepted beside "directory" and stored as written, so code that reads the
        // format can meet either spelling.
        check(resource.format == "file" || resource.format == "directory" || resource.format == "folder",
              "resource format must be file or directory");
        out.resources.push_back(std::move(resource));
    }
}

// The caller has already set constraint.feature, and the options have been read; the lookups below
// need both.
void read_ordered_integer(const toml::value& entry, const ModPackage& out, ModConstraint& constraint)
{
    constraint.kind = ModConstraintKind::ordered_integer;
    const std::string direction = required_string(entry, "direction");
    // toml::find throws on a missing options key, so the list cannot be left out by accident.
    for (const toml::value& element : toml::find(entry, "options").as_array())
        constraint.options.push_back(element.as_string().str);
    if (direction == "nondecreasing")
        constraint.direction = ModOrderDirection::nondecreasing;
    else if (direction == "nonincreasing")
        constraint.direction = ModOrderDirection::nonincreasing;
    else
        fail("ordered_integer direction must be nondecreasing or nonincreasing");
    // With fewer than two options constraint_satisfied has no pair to compare and would accept
    // anything.
    check(constraint.options.size() >= 2, "ordered_integer requires at least two options");
    std::set<std::string> seen;
    for (const std::string& id : constraint.options) {
        check(integer_option(out, constraint.feature, id) != nullptr,
              "ordered_integer must reference same-feature integer options");
        check(seen.insert(id).second, "ordered_integer contains a duplicate option");
    }
    // Runs the runtime comparison over the declared defaults, so a player who has stored nothing
    // starts from values that meet the constraint. Defaults of 3 and 1 under nondecreasing fail
    // here, with the reason naming both options.
    std::string reason;
    const auto defaults = [&](const std::string& id) {
        const ModOption* option = find_option(out, constraint.feature, id);
        return option ? option->default_value : std::string();
    };
    if (!constraint_satisfied(out, constraint, defaults, &reason))
        fail("constraint defaults are invalid: " + reason);
}

void read_requires_feature(const toml::value& entry, const ModPackage& out, ModConstraint& constraint)
{
    constraint.kind = ModConstraintKind::requires_feature;
    // Stricter than the gate in read_constraints: a version 3 manifest may use ordered_integer but
    // not this kind.
    check(out.format_version >= kFormatRequiresFeature, "requires_feature constraints require format_version 4");
    constraint.requires_feature = required_string(entry, "requires_feature");
    check(find_feature(out, constraint.requires_feature) != nullptr, "requires_feature references unknown feature");
    constraint.requires_option = lenient_string(entry, "requires_option");
    constraint.requires_value = lenient_string(entry, "requires_value");
    // Both keys or neither. Comparing the two empty() results catches either half on its own; it
    // also means that an empty text cannot be asked for as the required value.
    check(constraint.requires_option.empty() == constraint.requires_value.empty(),
          "requires_feature option constraint requires both requires_option and requires_value");
    if (constraint.requires_option.empty())
        return;
    const ModOption* option = find_option(out, constraint.requires_feature, constraint.requires_option);
    check(option != nullptr, "requires_feature references unknown option");
    // apply_feature_requirements writes this value into the selection without checking it, so an
    // invalid one has to be stopped here.
    check(valid_option_value(*option, constraint.requires_value), "requires_feature references invalid option value");
}

// Runs after features and options, because each constraint is checked against them as it is read.
void read_constraints(const toml::value& root, ModPackage& out)
{
    if (!has(root, "constraint"))
        return;
    check(out.format_version >= kFormatConstraints, "constraints require format_version 3");
    for (const toml::value* entry : tables(root, "constraint")) {
        ModConstraint constraint;
        // Read directly and not through owner_feature, so even a legacy package must name the
        // feature, and the only id that will be found there is the legacy one.
        constraint.feature = required_string(*entry, "feature");
        const std::string kind = required_string(*entry, "kind");
        check(find_feature(out, constraint.feature) != nullptr, "constraint references unknown feature");
        if (kind == "ordered_integer")
            read_ordered_integer(*entry, out, constraint);
        else if (kind == "requires_feature")
            read_requires_feature(*entry, out, constraint);
        else
            fail("unknown constraint kind");
        out.constraints.push_back(std::move(constraint));
    }
}

}  // namespace

}  // namespace manifest

// The sequence of readers is part of the contract: later ones look up what earlier ones stored,
// and it decides which of several faults is reported.
bool read_mod_manifest(const std::filesystem::path& path, ModPackage& out, std::string* error)
{
    using namespace manifest;
    // Faults travel as exceptions, both from the TOML library and from the checks, and end in the
    // one handler below, which puts the manifest's path in front of the message.
    try {
        const toml::value root = toml_fields::parse_file(path);
        // Cleared only after the file has parsed. A parse failure leaves the caller's package as
        // it was, while a later fault leaves it partly filled, so `out` is usable only when the
        // result is true.
        out = ModPackage();
        int64_t format = 0;
        read_identity(root, out, path, format);
        read_relations(root, out);
        read_features(root, out);
        // The same test that read_features uses, so the flag agrees with whether the legacy
        // feature was created.
        const bool legacy = !has(root, "feature");
        read_options(root, out, legacy);
        read_resources(root, out, legacy);
        read_constraints(root, out);
        read_patches(root, out, legacy);
        read_overlays(root, out, legacy);
        read_plugins(root, out, legacy);
        read_derived_discs(root, out, legacy);
        return true;
    } catch (const std::exception& e) {
        // The caller may pass null when it needs no message.
        if (error)
            *error = path.string() + ": " + e.what();
        return false;
    }
}

}  // namespace CorvaneV4
