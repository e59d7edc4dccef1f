// The records of one installed mod package version, filled by the manifest reader, and the player's
// selections, kept apart from them by package id. Plain values: texts are the manifest's UTF-8 bytes,
// lists keep manifest order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace CorvaneV4 {

enum class ModPatchTarget { main_exe = 0, disc_raw = 1, disc_user = 2 };
enum class ModValueEncoding { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };
enum class ModOptionType { boolean = 0, choice = 1, integer = 2 };
enum class ModConstraintKind { ordered_integer = 0, requires_feature = 1 };
enum class ModOrderDirection { nondecreasing = 0, nonincreasing = 1 };

// Option id -> the value text that option must hold; walked in key order.
using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
    std::string name;
    std::string url;
};

struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

// Names a package by id and the range of its versions that will do.
// ModPackageManager::remove_version tests a version against this text with version_satisfies
// before it deletes that version.
struct ModRequirement {
    std::string id;
    std::string version = "*";
};

// Options, resources and other records point at a feature by its id text. The manager's
// set_feature operations refuse a legacy feature; the options of a legacy package go through
// set_option instead.
struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    bool default_enabled = false;
    bool legacy = false;
};

struct ModChoice {
    std::string value;
    std::string label;
};

// Option values are kept as text whatever the type, here and in the selections. An option is
// looked up by feature and id together.
struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value;
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    std::vector<ModChoice> choices;
    std::string disabled_by;
};

struct ModResource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    // With "directory" or "folder", set_feature_resource_path demands a directory; with other
    // text, this default included, it demands a regular file.
    std::string format = "file";
    bool required = false;
};

struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModOrderDirection direction = ModOrderDirection::nondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

struct ModPatchField {
    uint64_t offset = 0;
    std::vector<uint8_t> replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    uint64_t position = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    int64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool omit_when_default = false;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
    // A flag of its own is needed because the defaults below, eq and 0, already read as a complete
    // comparison and cannot show that no integer test was given.
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;
};

struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    uint64_t offset = 0;
    std::filesystem::path file;
    std::string sha256;
    std::string expected_sha256;
    uint64_t size = 0;
    ModConditions conditions;
    // Tells an overlay with a feature test from one without; when_feature_enabled cannot, since it
    // is true by default.
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_id;
    bool when_feature_enabled = true;
    int64_t order = 0;
};

struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    int64_t order = 0;
};

struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

// Owns its records by value. Pointers from find_feature and find_option lead into these lists, so
// they last only while the package stays in place with its lists unchanged;
// ModPackageManager::scan ends them by clearing the packages.
struct ModPackage {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string save_compatibility = "shared";
    // ModPackageManager::remove_version deletes this folder with everything in it, so it must name
    // the folder of this one version and not a shared parent.
    std::filesystem::path package_dir;
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

// An entry can exist just because an option value or a resource path was stored, with enabled_set
// still false. Then enabled says nothing: a feature with default_enabled true stays on although
// enabled is false here.
struct ModFeatureSelection {
    bool enabled = false;
    // True once an explicit on/off choice exists; until then the feature's default decides.
    bool enabled_set = false;
    std::map<std::string, std::string> values;
    // Resource id -> path text in the platform's native form.
    std::map<std::string, std::string> resources;
};

// Kept per package id, not per version, so the choices stay when another version is picked.
struct ModSelection {
    // The on/off switch of a legacy package.
    bool enabled = false;
    // Empty: the highest installed version.
    std::string version;
    // Option id -> value for a legacy package; a feature-style package has its values in features,
    // under the feature's id.
    std::map<std::string, std::string> values;
    std::map<std::string, ModFeatureSelection> features;
};

// The feature id of a legacy package's single implicit feature.
inline constexpr const char* kModLegacyFeature = "legacy";

// First match in manifest order, or null.
const ModFeature* find_feature(const ModPackage& package, const std::string& feature);
const ModOption* find_option(const ModPackage& package, const std::string& feature, const std::string& option);

// A package whose only feature is the implicit legacy one.
bool is_legacy_package(const ModPackage& package);

}  // namespace CorvaneV4
