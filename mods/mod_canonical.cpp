/*
 * Writes a resolved mod plan as text in a fixed order: the source disc, each package with its
 * features and options, then writes, overlays, derived discs, plug-ins and resources.
 * canonical_resolution drives this and leaves packages and writes to two helpers that append to
 * the same string. Nothing is sorted here, so the caller's order is part of the result. A change
 * to a label, separator or section order changes the text, and so its SHA-256, for plans that are
 * otherwise the same.
 */
#include "mods/mod_canonical.h"

#include "mods/mod_feature_state.h"
#include "mods/mod_values.h"

namespace CorvaneV4 {

namespace {

// Disabled features are listed with their options too. An option line repeats the feature id, as
// in "feature:hd:scale=2", so equal option ids under two features stay apart.
void append_package(std::string& text, const ModPackage& package, const ModSelection& selection)
{
    text += package.id + "@" + package.version + "\n";
    for (const ModFeature& feature : package.features) {
        const bool on = is_feature_enabled(package, selection, feature);
        text += "feature:" + feature.id + "=" + (on ? "enabled" : "disabled") + "\n";
        for (const ModOption& option : package.options)
            if (option.feature == feature.id)
                text += "feature:" + feature.id + ":" + option.id + "=" +
                        effective_option_value(package, selection, feature.id, option.id) + "\n";
    }
}

// A write without fields becomes "place:expected>replace:package:feature". One with fields gets
// the "sparse_" form, which lists the bytes of each field and leaves out write.replace.
void append_write(std::string& text, const ModResolution::Write& write)
{
    const std::string owner = ":" + write.package_id + ":" + write.feature_id + "\n";
    const std::string place = std::string(mod_target_name(write.target)) + "@" + hex_u64(write.position);
    if (write.fields.empty()) {
        text += place + ":" + hex_bytes(write.expected) + ">" + hex_bytes(write.replace) + owner;
        return;
    }
    text += "sparse_" + place + ":guard=" + hex_bytes(write.expected) + ":owned=";
    // Field offsets are written as stored, without the write's position added. Each pair ends with
    // a comma, the last one included.
    for (const ModResolution::Write::Field& field : write.fields)
        text += hex_u64(field.offset) + "=" + hex_bytes(field.replace) + ",";
    text += owner;
}

}  // namespace

const char* mod_target_name(ModPatchTarget target)
{
    // These names go into the canonical text, so they must stay stable. Any value other than the
    // first two is named disc_user.
    switch (target) {
    case ModPatchTarget::main_exe:
        return "main_exe";
    case ModPatchTarget::disc_raw:
        return "disc_raw";
    default:
        return "disc_user";
    }
}

std::string canonical_resolution(const std::vector<const ModPackage*>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources, const std::string& disc_sha256)
{
    static const ModSelection kNoSelection;
    std::string text = "source_disc=" + disc_sha256 + "\n";
    for (const ModPackage* package : packages) {
        const auto it = selections.find(package->id);
        // A package without a selection is still listed, judged against an empty one. Both
        // branches are const lvalues, so nothing is copied.
        append_package(text, *package, it == selections.end() ? kNoSelection : it->second);
    }
    for (const ModResolution::Write& write : writes)
        append_write(text, write);
    // The digests stand for the overlay's bytes, which keeps the line short whatever the overlay's
    // size.
    for (const ModResolution::Overlay& overlay : overlays)
        text += std::string(overlay.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
                hex_u64(overlay.offset) + ":" + overlay.sha256 + ":" + overlay.expected_sha256 + ":" +
                overlay.package_id + ":" + overlay.feature_id + "\n";
    // The patch file's path is left out, so moving the patch does not change the text.
    for (const ModResolution::DerivedDisc& disc : derived_discs)
        text += "derived_disc:" + disc.kind + ":" + disc.patch_sha256 + ":" + std::to_string(disc.output_size) + ":" +
                disc.output_sha256 + ":" + disc.package_id + "\n";
    for (const ModResolution::Plugin& plugin : plugins)
        text += "plugin:" + plugin.id + ":" + plugin.package_id + ":" + plugin.feature_id + "\n";
    // A resource is identified by its path: the line changes when the path does, not when the
    // file's contents do.
    for (const ModResolution::Resource& resource : resources)
        text += "resource:" + resource.package_id + ":" + resource.feature_id + ":" + resource.id + "=" +
                resource.path.string() + "\n";
    return text;
}

}  // namespace CorvaneV4
