// The manifest reader's change arrays: guarded patches (literal, from an option value, or sparse
// fields), disc overlays with their payload check, plug-in activations and legacy derived discs.
#include <set>

#include "mods/mod_manifest_internal.h"
#include "mods/mod_values.h"
#include "platform/byte_io.h"

namespace CorvaneV4::manifest {

namespace {

// Each of these is the lowest format_version that accepts the syntax it gates, and later versions
// keep it. The error sentences spell the numbers out, so a changed constant needs its text changed
// too.
constexpr int64_t kFormatReplaceFrom = 2;
constexpr int64_t kFormatTypedEncodings = 3;
constexpr int64_t kFormatSparse = 4;
constexpr int64_t kFormatPlugins = 5;
// An exclusive end: a 4-byte main_exe guard at 0xFFFFFFFC ends exactly here and is accepted.
constexpr uint64_t kGuestAddressSpace = 0x100000000ull;
// Unlike the address space bound, this is the last permitted index, so it is compared with <=.
constexpr uint64_t kMaxLba = 0xFFFFFFFFull;
constexpr uint64_t kRawSectorSize = 2352;
constexpr uint64_t kUserSectorSize = 2048;
constexpr uint64_t kMipsWordSize = 4;
constexpr uint64_t kMipsPairSize = 8;

// A byte range [begin, end) of a patch guard that a field writes.
struct Span {
    uint64_t begin;
    uint64_t end;
};

// The size test comes first so that the subtraction cannot wrap on a short guard. An 8-byte guard
// therefore admits only offset 0. Alignment is left to the callers.
bool linked_pair_at(const std::vector<uint8_t>& expected, uint64_t offset)
{
    return expected.size() >= kMipsPairSize && offset <= expected.size() - kMipsPairSize &&
           linked_lui_ori(platform::le_get_u32(&expected[offset]), platform::le_get_u32(&expected[offset + kMipsWordSize]));
}

// The bytes a field writes: the two 16-bit immediates of a LUI/ORI pair, else all it covers.
std::vector<Span> owned_spans(uint64_t offset, uint64_t width, bool mips_pair)
{
    // In a little-endian instruction word the immediate is the low two bytes. At offset 8 the
    // spans are [8, 10) and [12, 14); the opcode and register bytes between them stay free for
    // another field.
    if (mips_pair)
        return {{offset, offset + 2}, {offset + kMipsWordSize, offset + kMipsWordSize + 2}};
    return {{offset, offset + width}};
}

// Fills the replace_from members of a patch whose value comes from an option. It relies on
// feature, target, position and expected being set already, since it checks the encoding against
// all four.
void read_replace_from(const toml::value& entry, const ModPackage& out, ModPatch& patch)
{
    check(out.format_version >= kFormatReplaceFrom, "replace_from requires format_version 2");
    const toml::value& table = toml::find(entry, "replace_from");
    check_keys(table, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from has unknown field: ");
    patch.replace_from_option = required_string(table, "option");
    const std::string encoding_text = required_string(table, "encoding");
    // An absent or non-integer offset reads as 0, and so does the addend below; only a negative
    // integer offset is refused.
    patch.replace_from_offset = lenient_int(table, "offset", 0);
    check(patch.replace_from_offset >= 0, "replace_from offset must not be negative");
    patch.replace_from_addend = lenient_int(table, "addend", 0);
    patch.omit_when_default = lenient_bool(table, "omit_when_default", false);
    const auto encoding = parse_value_encoding(encoding_text);
    check(encoding.has_value(), "replace_from encoding is unsupported");
    patch.replace_from_encoding = *encoding;
    const bool mips = *encoding == ModValueEncoding::mips_lui_ori_u32;
    // Version 2 is enough for a plain encoding; the MIPS pair or omit_when_default raises the need
    // to version 3.
    check(out.format_version >= kFormatTypedEncodings || (!mips && !patch.omit_when_default),
          "typed MIPS encodings and omit_when_default require format_version 3");
    // The look-up is limited to the patch's own feature, and an option of another type gives null
    // just like a missing one.
    const ModOption* option = integer_option(out, patch.feature, patch.replace_from_option);
    check(option != nullptr, "replace_from must reference a same-feature integer option");
    // The written value must lie wholly inside the guard: with 8 expected bytes and a 4-byte
    // encoding, offsets 0 to 4 pass and 5 fails.
    check(uint64_t(patch.replace_from_offset) + encoding_width(*encoding) <= patch.expected.size(),
          "replace_from value exceeds expected byte range");
    // The test takes the option as a whole with the addend, not one chosen value, so an unfit
    // combination is refused while the manifest is read.
    check(option_range_fits_encoding(*option, *encoding, patch.replace_from_addend),
          "replace_from option range/addend does not fit encoding");
    if (!mips)
        return;
    // Here the guard must be exactly the two instructions, with no bytes around them. A pair
    // inside a longer guard is only possible through a sparse field.
    check(patch.target == ModPatchTarget::main_exe && patch.expected.size() == kMipsPairSize &&
              patch.replace_from_addend == 0 && patch.position % kMipsWordSize == 0 && patch.replace_from_offset == 0,
          "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without "
          "an addend");
    check(linked_pair_at(patch.expected, 0), "typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// Reads one sparse field and adds the bytes it writes to `owned`, which carries the spans of the
// patch's earlier fields from call to call so that overlaps are found.
ModPatchField read_field(const toml::value& table, const ModPackage& out, const ModPatch& patch,
                         std::vector<Span>& owned)
{
    check_keys(table, {"offset", "replace", "option", "encoding", "addend"}, "sparse patch field has unknown field: ");
    ModPatchField field;
    const int64_t offset = lenient_int(table, "offset", 0);
    check(offset >= 0, "sparse patch field offset must not be negative");
    field.offset = uint64_t(offset);

    const char* kExactlyOne = "sparse patch field requires exactly one of literal replace or option encoding";
    // Either key alone marks the field as dynamic, so a table with just one of them gets the
    // sentence about needing both rather than the general one.
    const bool typed = has(table, "option") || has(table, "encoding");
    bool dynamic = typed;
    if (typed)
        check(!has(table, "replace"), kExactlyOne);
    else {
        // With neither option nor encoding, a lone replace is a literal. A lone addend counts as
        // dynamic and then fails below for want of option and encoding; both or neither fail here.
        check(has(table, "replace") != has(table, "addend"), kExactlyOne);
        dynamic = has(table, "addend");
    }

    uint64_t width = 0;
    bool mips_pair = false;
    if (dynamic) {
        check(has(table, "option") && has(table, "encoding"), "sparse dynamic field requires option and encoding");
        field.option = required_string(table, "option");
        const auto encoding = parse_value_encoding(required_string(table, "encoding"));
        check(encoding.has_value(), "sparse dynamic field encoding is unsupported");
        field.encoding = *encoding;
        field.addend = lenient_int(table, "addend", 0);
        const ModOption* option = integer_option(out, patch.feature, field.option);
        check(option != nullptr, "sparse dynamic field must reference a same-feature integer option");
        check(option_range_fits_encoding(*option, field.encoding, field.addend),
              "sparse dynamic field option range/addend does not fit encoding");
        width = encoding_width(field.encoding);
        mips_pair = field.encoding == ModValueEncoding::mips_lui_ori_u32;
        // Alignment is tested on the final address, not on the offset alone: a patch at an address
        // 2 past a word boundary needs a field offset such as 2 or 6. linked_pair_at makes its own
        // bounds test, so it may run before the general one below.
        if (mips_pair)
            check(patch.target == ModPatchTarget::main_exe && field.addend == 0 &&
                      (patch.position + field.offset) % kMipsWordSize == 0 && linked_pair_at(patch.expected, field.offset),
                  "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
    } else {
        check(parse_hex_bytes(required_string(table, "replace"), field.replace) && !field.replace.empty(),
              "sparse patch literal field must be non-empty hex");
        width = field.replace.size();
    }
    // Written as a subtraction so that a huge offset cannot wrap a sum. With a 12-byte guard,
    // offset 8 and width 4 pass, while width 5 fails.
    check(field.offset <= patch.expected.size() && width <= patch.expected.size() - field.offset,
          "sparse patch field exceeds expected guard");
    // Ranges are half-open, so neighbours such as [0, 2) and [2, 4) do not overlap. A two-byte
    // literal at offset 2 can thus sit beside a MIPS pair at offset 0, which owns [0, 2) and [4,
    // 6).
    const std::vector<Span> spans = owned_spans(field.offset, width, mips_pair);
    for (const Span& mine : spans)
        for (const Span& earlier : owned)
            check(mine.end <= earlier.begin || earlier.end <= mine.begin, "sparse patch fields overlap");
    // Added only after the comparison, otherwise the field would be found to overlap itself.
    owned.insert(owned.end(), spans.begin(), spans.end());
    return field;
}

void read_fields(const toml::value& entry, const ModPackage& out, ModPatch& patch)
{
    check(out.format_version >= kFormatSparse, "sparse patch fields require format_version 4");
    const std::vector<const toml::value*> fields = tables(entry, "fields");
    check(!fields.empty(), "sparse patch fields must not be empty");
    // Lives for one patch entry, so overlaps are looked for among the fields of this patch and not
    // between separate patches.
    std::vector<Span> owned;
    for (const toml::value* table : fields)
        patch.fields.push_back(read_field(*table, out, patch, owned));
}

// Reads a comparison against an integer option of the same feature. It is kept apart from the
// conditions map, which holds only exact option values.
void read_when_integer(const toml::value& entry, const ModPackage& out, ModPatch& patch)
{
    check(out.format_version >= kFormatSparse, "when_integer requires format_version 4");
    const toml::value& table = toml::find(entry, "when_integer");
    check_keys(table, {"option", "op", "value"}, "when_integer has unknown field: ");
    patch.when_integer_option = required_string(table, "option");
    const auto op = parse_integer_predicate_op(required_string(table, "op"));
    check(op.has_value(), "when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_op = *op;
    patch.when_integer_value = required_int(table, "value");
    const ModOption* option = integer_option(out, patch.feature, patch.when_integer_option);
    check(option != nullptr, "when_integer must reference a same-feature integer option");
    // This must precede the step test below, which relies on the value being no smaller than min.
    check(patch.when_integer_value >= option->min && patch.when_integer_value <= option->max,
          "when_integer value is outside option bounds");
    // Equality must name a value on the option's step grid: with min 10 and step 5, 20 passes and
    // 22 fails. An ordering test may use 22, as it still divides the values. The unsigned
    // subtraction gives the right distance even where a signed one would overflow; step must not
    // be zero.
    if (*op == ModIntegerPredicateOp::eq || *op == ModIntegerPredicateOp::ne)
        check((uint64_t(patch.when_integer_value) - uint64_t(option->min)) % uint64_t(option->step) == 0,
              "when_integer equality value is not selectable");
    // Presence needs its own flag because 0 is a legitimate comparison value.
    patch.has_when_integer = true;
}

// Sets target and position together: main_exe takes its position from `address`, the disc targets
// from `offset`. Negative numbers are refused before the cast, which would turn -1 into 2^64 - 1.
void read_target(const toml::value& entry, ModPatch& patch)
{
    const std::string target = required_string(entry, "target");
    if (target == "main_exe") {
        const int64_t address = required_int(entry, "address");
        check(address >= 0, "patch address is negative");
        patch.target = ModPatchTarget::main_exe;
        patch.position = uint64_t(address);
        return;
    }
    // "disc" is another spelling of disc_raw here; overlays do not accept it.
    if (target == "disc_raw" || target == "disc")
        patch.target = ModPatchTarget::disc_raw;
    else if (target == "disc_user")
        patch.target = ModPatchTarget::disc_user;
    else
        fail("patch target must be main_exe, disc_raw, or disc_user");
    const int64_t offset = required_int(entry, "offset");
    check(offset >= 0, "patch offset is negative");
    patch.position = uint64_t(offset);
}

// Checks where the whole guard lies, so it needs target, position and expected. Replacements are
// held inside the guard by their own checks, so this bounds them too.
void check_guard_range(const ModPatch& patch)
{
    const uint64_t length = patch.expected.size();
    if (patch.target == ModPatchTarget::main_exe) {
        check(patch.position < kGuestAddressSpace && patch.position + length <= kGuestAddressSpace,
              "main_exe patch exceeds 32-bit guest address space");
        return;
    }
    const uint64_t sector = patch.target == ModPatchTarget::disc_raw ? kRawSectorSize : kUserSectorSize;
    // A raw guard at 2350 may hold 2 bytes, ending at 2352, but not 3. A guard longer than one
    // sector fails at every position.
    check(patch.position % sector + length <= sector, "disc patch may not cross a sector boundary");
    // The quotient is the sector index: raw position 4704 is sector 2.
    check(patch.position / sector <= kMaxLba, "disc patch LBA exceeds runtime index range");
}

// The smallest condition also stands as the entry's single when_option/when_value pair.
template <typename Entry>
void store_first_condition(Entry& entry)
{
    // Clearing first leaves both strings empty for an entry without conditions.
    entry.when_option.clear();
    entry.when_value.clear();
    if (!entry.conditions.empty()) {
        entry.when_option = entry.conditions.begin()->first;
        entry.when_value = entry.conditions.begin()->second;
    }
}

}  // namespace

// Merges the single when_option/when_value pair with the `when` table, then checks the merged
// result against the feature's options. The package's options must therefore be read before any
// change array.
void read_conditions(const toml::value& entry, const ModPackage& package, const std::string& feature,
                     ModConditions& conditions, const std::string& name)
{
    const std::string when_option = optional_string(entry, "when_option");
    const std::string when_value = optional_string(entry, "when_value");
    // An empty string counts as absent, so a pair with one empty half is refused.
    if (when_option.empty() != when_value.empty())
        fail(name + " condition requires both when_option and when_value");
    if (!when_option.empty())
        conditions[when_option] = when_value;
    if (const toml::value* when = member(entry, "when")) {
        // The copy makes the merge below follow the order of ModConditions instead of the TOML
        // table's own order.
        ModConditions sorted;
        for (const auto& [option, value] : when->as_table())
            sorted[option] = value.as_string().str;
        for (const auto& [option, value] : sorted) {
            // emplace keeps an existing value, so a repeated option is harmless when both forms
            // agree: "fast" twice passes, "fast" and "slow" conflict.
            const auto [it, inserted] = conditions.emplace(option, value);
            if (!inserted && it->second != value)
                fail(name + " has conflicting conditions for " + option);
        }
    }
    for (const auto& [option, value] : conditions) {
        const ModOption* o = find_option(package, feature, option);
        if (!o)
            fail(name + " references unknown option");
        if (!valid_option_value(*o, value))
            fail(name + " condition has invalid option value");
    }
}

// Reads the [[patch]] entries in file order. Feature, target and guard come first because the
// replacement readers check against them. Features, options and format_version must already be in
// `out`; a failure throws and leaves the entries stored so far.
void read_patches(const toml::value& root, ModPackage& out, bool legacy)
{
    int64_t index = 0;
    for (const toml::value* entry : tables(root, "patch")) {
        ModPatch patch;
        // A legacy package has no feature key to read here; its patches all go to the one legacy
        // feature.
        patch.feature = legacy ? std::string(kModLegacyFeature) : required_string(*entry, "feature");
        check(find_feature(out, patch.feature) != nullptr, "patch references unknown feature");
        read_target(*entry, patch);
        check(parse_hex_bytes(required_string(*entry, "expected"), patch.expected) && !patch.expected.empty(),
              "patch expected must be non-empty hex");
        // Counting the three forms lets one test refuse both a patch without a replacement and one
        // with several.
        const int carriers = int(has(*entry, "replace")) + int(has(*entry, "replace_from")) + int(has(*entry, "fields"));
        check(carriers == 1, "patch requires exactly one of replace, replace_from, or fields");
        if (has(*entry, "replace"))
            check(parse_hex_bytes(required_string(*entry, "replace"), patch.replace) &&
                      patch.replace.size() == patch.expected.size(),
                  "patch expected/replace must be equal-length non-empty hex");
        else if (has(*entry, "replace_from"))
            read_replace_from(*entry, out, patch);
        else
            read_fields(*entry, out, patch);
        check_guard_range(patch);
        // The default order is the entry's place in the array, and an explicit order does not stop
        // the count: entries with none, 10 and none get 0, 10 and 2.
        patch.order = lenient_int(*entry, "order", index);
        read_conditions(*entry, out, patch.feature, patch.conditions, "patch");
        store_first_condition(patch);
        if (has(*entry, "when_integer"))
            read_when_integer(*entry, out, patch);
        out.patches.push_back(std::move(patch));
        ++index;
    }
}

// Reads the [[overlay]] entries, loading each payload once to check it and keeping only its path,
// hashes and size. Features, options and targets must already be in `out`.
void read_overlays(const toml::value& root, ModPackage& out, bool legacy)
{
    if (!has(root, "overlay"))
        return;
    // Comes after the presence test, so a legacy package fails only if it has the key, even with
    // an empty array.
    check(!legacy, "disc overlays require explicit [[feature]] ownership");
    int64_t index = 0;
    for (const toml::value* entry : tables(root, "overlay")) {
        ModOverlay overlay;
        overlay.feature = required_string(*entry, "feature");
        check(find_feature(out, overlay.feature) != nullptr, "overlay references unknown feature");
        const std::string target = required_string(*entry, "target");
        if (target == "disc_raw")
            overlay.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user")
            overlay.target = ModPatchTarget::disc_user;
        else
            fail("overlay target must be disc_raw or disc_user");
        const int64_t offset = required_int(*entry, "offset");
        check(offset >= 0, "overlay offset is negative");
        overlay.offset = uint64_t(offset);
        const std::string file = required_string(*entry, "file");
        // Must come before the join, because an absolute right-hand path would replace package_dir
        // instead of extending it.
        check(safe_archive_name(file), "overlay file path is unsafe");
        overlay.file = out.package_dir / file;
        overlay.sha256 = required_string(*entry, "sha256");
        overlay.expected_sha256 = optional_string(*entry, "expected_sha256");
        // Only expected_sha256 may be left out, and then it stays empty. The payload hash below is
        // compared as exact text, so letter case matters.
        check(valid_sha256(overlay.sha256) && (overlay.expected_sha256.empty() || valid_sha256(overlay.expected_sha256)),
              "overlay hashes must be lowercase SHA-256");
        {
            // The inner scope frees the payload buffer before the rest of the entry is read.
            std::vector<uint8_t> payload;
            std::string why;
            if (!read_file(overlay.file, payload, &why))
                fail(why);
            check(!payload.empty(), "overlay payload is empty");
            check(sha256_text(payload.data(), payload.size()) == overlay.sha256, "overlay payload checksum failed");
            overlay.size = payload.size();
        }
        // Guarantees that offset plus size, the overlay's end, can be computed in 64 bits without
        // wrapping.
        check(overlay.offset <= UINT64_MAX - overlay.size, "overlay range overflows");
        overlay.order = lenient_int(*entry, "order", index);
        read_conditions(*entry, out, overlay.feature, overlay.conditions, "overlay");
        if (const toml::value* when = member(*entry, "when_feature")) {
            check(out.format_version >= kFormatSparse, "overlay when_feature requires format_version 4");
            check_keys(*when, {"package", "feature", "enabled"}, "overlay when_feature has unknown field: ");
            overlay.when_feature_package = required_string(*when, "package");
            overlay.when_feature_id = required_string(*when, "feature");
            overlay.when_feature_enabled = required_bool(*when, "enabled");
            // Only the form of the two ids is checked; neither is looked up, so the condition may
            // name a package other than this one.
            check(valid_id(overlay.when_feature_package) && valid_id(overlay.when_feature_id),
                  "overlay when_feature references an invalid id");
            overlay.has_when_feature = true;
        }
        out.overlays.push_back(std::move(overlay));
        ++index;
    }
    // An `overlay` key with an empty array adds nothing, so it does not bring in the demand on the
    // targets below.
    if (out.overlays.empty())
        return;
    for (const ModTarget& target : out.targets)
        check(valid_sha256(target.disc_sha256), "feature disc overlays require an exact disc_sha256 on every [[target]]");
}

// Reads the [[plugin]] entries, which hold an id, an order and conditions under a declared
// feature. The ownership and version gates apply as soon as the key exists, even for an empty
// array.
void read_plugins(const toml::value& root, ModPackage& out, bool legacy)
{
    if (!has(root, "plugin"))
        return;
    check(!legacy, "plugins require explicit [[feature]] ownership");
    check(out.format_version >= kFormatPlugins, "plugins require format_version 5");
    int64_t index = 0;
    for (const toml::value* entry : tables(root, "plugin")) {
        ModPlugin plugin;
        plugin.feature = required_string(*entry, "feature");
        check(find_feature(out, plugin.feature) != nullptr, "plugin references unknown feature");
        plugin.id = required_string(*entry, "id");
        check(valid_id(plugin.id), "invalid plugin id");
        plugin.order = lenient_int(*entry, "order", index);
        read_conditions(*entry, out, plugin.feature, plugin.conditions, "plugin");
        out.plugins.push_back(std::move(plugin));
        ++index;
    }
}

// The reverse of the overlay and plug-in rule: only legacy packages may use this array, so its
// conditions are checked against the legacy feature.
void read_derived_discs(const toml::value& root, ModPackage& out, bool legacy)
{
    if (!has(root, "derived_disc"))
        return;
    check(legacy, "derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const toml::value* entry : tables(root, "derived_disc")) {
        ModDerivedDisc disc;
        // An absent or non-string kind becomes "vcdiff"; the check below can fail only for a
        // different string.
        disc.kind = lenient_string(*entry, "kind", "vcdiff");
        const std::string patch = required_string(*entry, "patch");
        disc.patch_sha256 = required_string(*entry, "patch_sha256");
        disc.output_size = required_int(*entry, "output_size");
        disc.output_sha256 = required_string(*entry, "output_sha256");
        check(disc.kind == "vcdiff", "derived_disc kind must be vcdiff");
        check(safe_archive_name(patch), "derived_disc patch path is unsafe");
        check(valid_sha256(disc.patch_sha256) && valid_sha256(disc.output_sha256),
              "derived_disc hashes must be lowercase SHA-256");
        check(disc.output_size >= 1, "derived_disc output_size must be positive");
        read_conditions(*entry, out, kModLegacyFeature, disc.conditions, "derived_disc");
        store_first_condition(disc);
        disc.patch = out.package_dir / patch;
        // With an error_code the query returns false instead of throwing, so a file system error
        // ends in the same sentence as a missing file.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(disc.patch, ec))
            fail("derived_disc patch asset is missing: " + patch);
        out.derived_discs.push_back(std::move(disc));
    }
}

}  // namespace CorvaneV4::manifest
