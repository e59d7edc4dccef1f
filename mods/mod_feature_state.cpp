/*
 * Lays a player's selection over a package's defaults to decide which features are on and which
 * option texts apply, then tests the package's constraints against the result. The constraint
 * checks read through is_feature_enabled and effective_option_value, so they need not know that a
 * legacy feature keeps its switch and values on the selection itself while a named one has its own
 * entry. Failure texts go out through pointers that may be null. The requirement walks write
 * entries with enabled_set on, which is what makes the same lookups see the change at once.
 */
#include "mods/mod_feature_state.h"

#include "mods/mod_values.h"

namespace CorvaneV4 {

namespace {

void set_text(std::string* out, const std::string& text)
{
    if (out)
        *out = text;
}

// The label of an option of `feature`, else its id.
std::string option_name(const ModPackage& package, const std::string& feature, const std::string& option)
{
    const ModOption* o = find_option(package, feature, option);
    return o && !o->label.empty() ? o->label : option;
}

// Unlike option_name, takes a declared option's label as it stands, even an empty one; the id
// stands in for an undeclared option.
std::string constraint_option_name(const ModPackage& package, const std::string& feature, const std::string& option)
{
    const ModOption* o = find_option(package, feature, option);
    return o ? o->label : option;
}

}  // namespace

// An entry in selection.features may exist just to hold option values, so its `enabled` counts
// when enabled_set is true; otherwise the feature's default decides.
bool is_feature_enabled(const ModPackage&, const ModSelection& selection, const ModFeature& feature)
{
    if (feature.legacy)
        return selection.enabled;
    const auto it = selection.features.find(feature.id);
    if (it != selection.features.end() && it->second.enabled_set)
        return it->second.enabled;
    return feature.default_enabled;
}

bool has_enabled_feature(const ModPackage& package, const ModSelection& selection)
{
    for (const ModFeature& feature : package.features)
        if (is_feature_enabled(package, selection, feature))
            return true;
    return false;
}

// The stored text comes back unchecked, so callers that need a number or a listed choice must
// validate it. An unknown feature skips both stores and goes straight to the option lookup.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature, const std::string& option)
{
    const ModFeature* f = find_feature(package, feature);
    if (f && f->legacy) {
        const auto it = selection.values.find(option);
        if (it != selection.values.end())
            return it->second;
    } else if (f) {
        const auto entry = selection.features.find(feature);
        if (entry != selection.features.end()) {
            const auto it = entry->second.values.find(option);
            if (it != entry->second.values.end())
                return it->second;
        }
    }
    const ModOption* o = find_option(package, feature, option);
    return o ? o->default_value : std::string();
}

// Answers as if one pending edit were already stored, without touching the selection. The edit
// counts when all three pointers are set and both ids match; otherwise the stored or default value
// is returned.
std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                     const std::string& feature, const std::string& option,
                                     const std::string* pending_feature, const std::string* pending_option,
                                     const std::string* pending_value)
{
    if (pending_feature && pending_option && pending_value && feature == *pending_feature && option == *pending_option)
        return *pending_value;
    return effective_option_value(package, selection, feature, option);
}

// Compares exact text, so "01" does not match "1". An empty map matches, and whether `feature` is
// enabled plays no part.
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                      const std::map<std::string, std::string>& conditions)
{
    for (const auto& [option, required] : conditions)
        if (effective_option_value(package, selection, feature, option) != required)
            return false;
    return true;
}

// Takes values through a callback so that the manifest reader can test the defaults and the
// runtime check the player's values with the same code.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of, std::string* reason)
{
    if (constraint.kind != ModConstraintKind::ordered_integer)
        return false;
    // Comparing neighbours is enough, because the order is transitive. For nondecreasing values 2,
    // 5, 4 the pair 2, 5 passes and 5, 4 fails, so the reason names the second and third options.
    // Equal neighbours pass in both directions.
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string& earlier = constraint.options[i - 1];
        const std::string& later = constraint.options[i];
        int64_t first = 0;
        int64_t second = 0;
        if (!parse_canonical_int64(value_of(earlier), first) || !parse_canonical_int64(value_of(later), second)) {
            set_text(reason, "constraint references a non-integer value");
            return false;
        }
        const bool nondecreasing = constraint.direction == ModOrderDirection::nondecreasing;
        if (nondecreasing ? second >= first : first >= second)
            continue;
        set_text(reason, constraint_option_name(package, constraint.feature, earlier) +
                             (nondecreasing ? " must be less than or equal to " : " must be greater than or equal to ") +
                             constraint_option_name(package, constraint.feature, later));
        return false;
    }
    return true;
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* reason)
{
    // A constraint binds only while its owning feature is on; an unknown or disabled owner counts
    // as satisfied.
    const ModFeature* owner = find_feature(package, constraint.feature);
    if (!owner || !is_feature_enabled(package, selection, *owner))
        return true;
    switch (constraint.kind) {
    case ModConstraintKind::ordered_integer:
        return constraint_satisfied(
            package, constraint,
            [&](const std::string& option) {
                return prospective_option_value(package, selection, constraint.feature, option, nullptr, nullptr, nullptr);
            },
            reason);
    case ModConstraintKind::requires_feature: {
        const ModFeature* required = find_feature(package, constraint.requires_feature);
        const std::string display = required && !required->name.empty() ? required->name : constraint.requires_feature;
        // The feature must be on before its option is looked at: a stored value that matches does
        // not help while the required feature is off.
        if (!required || !is_feature_enabled(package, selection, *required)) {
            set_text(reason, "requires " + display + " to be enabled");
            return false;
        }
        if (constraint.requires_option.empty())
            return true;
        const std::string value = prospective_option_value(package, selection, constraint.requires_feature,
                                                           constraint.requires_option, nullptr, nullptr, nullptr);
        if (value == constraint.requires_value)
            return true;
        set_text(reason, "requires " + display + " " +
                             option_name(package, constraint.requires_feature, constraint.requires_option) + " = " +
                             constraint.requires_value);
        return false;
    }
    }
    set_text(reason, "unsupported constraint kind");
    return false;
}

// Stops at the first failure in declaration order. On success neither output is written, so
// callers should look at them only after false.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* reason)
{
    for (const ModConstraint& constraint : package.constraints) {
        std::string why;
        if (!runtime_constraint_satisfied(package, selection, constraint, &why)) {
            set_text(failing_feature, constraint.feature);
            set_text(reason, why);
            return false;
        }
    }
    return true;
}

// Turns on the requirements of `feature` but not `feature` itself, unless a cycle leads back to
// it. Changes made before a failure stay in `selection`, so a caller that must keep the old state
// works on a copy.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature,
                                std::set<std::string>& visiting, std::string* error)
{
    // `visiting` holds the current path, not everything seen: ids are erased on the way out, so a
    // feature reached by two branches is walked twice. With A requiring B and B requiring A, the
    // walk enables B, then A, then meets A here and ends.
    if (!visiting.insert(feature).second)
        return true;
    for (const ModConstraint& constraint : package.constraints) {
        if (constraint.kind != ModConstraintKind::requires_feature || constraint.feature != feature)
            continue;
        const ModFeature* required = find_feature(package, constraint.requires_feature);
        // A legacy feature is switched by selection.enabled, so an entry in selection.features
        // could not turn it on.
        if (!required || required->legacy) {
            set_text(error, feature + ": has an invalid feature requirement");
            visiting.erase(feature);
            return false;
        }
        ModFeatureSelection& entry = selection.features[constraint.requires_feature];
        entry.enabled = true;
        entry.enabled_set = true;
        // When two requirements name the same option with different values, the one applied last
        // wins.
        if (!constraint.requires_option.empty())
            entry.values[constraint.requires_option] = constraint.requires_value;
        if (!apply_feature_requirements(package, selection, constraint.requires_feature, visiting, error)) {
            visiting.erase(feature);
            return false;
        }
    }
    visiting.erase(feature);
    return true;
}

void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection)
{
    // One pass may not be enough. Say A requires B, B requires C, C is off, and A's constraint is
    // listed first: pass one finds A satisfied and turns B off, pass two turns A off, pass three
    // changes nothing and ends the loop. It must end, since each change turns an enabled feature
    // off and nothing here turns one on.
    bool changed = !package.constraints.empty();
    while (changed) {
        changed = false;
        for (const ModConstraint& constraint : package.constraints) {
            if (constraint.kind != ModConstraintKind::requires_feature)
                continue;
            const ModFeature* owner = find_feature(package, constraint.feature);
            // Skipping legacy owners keeps the loop finite: the entry written below would not
            // change their state, so the same constraint would fail on each pass.
            if (!owner || owner->legacy || !is_feature_enabled(package, selection, *owner))
                continue;
            if (runtime_constraint_satisfied(package, selection, constraint, nullptr))
                continue;
            ModFeatureSelection& entry = selection.features[constraint.feature];
            entry.enabled = false;
            entry.enabled_set = true;
            changed = true;
        }
    }
}

}  // namespace CorvaneV4
