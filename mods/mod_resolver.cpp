// The resolver: which package versions take part, their checks against each other, the plan order
// (dependencies first) and each package's contributions, then the merge and conflict passes and the
// fingerprint.
#include <algorithm>

#include "mods/mod_canonical.h"
#include "mods/mod_feature_state.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_plugins.h"
#include "mods/mod_resolver_internal.h"
#include "mods/mod_values.h"
#include "mods/mod_versions.h"

namespace CorvaneV4 {

namespace {

// A package whose resolver text starts with this gets its writes from a registered function
// instead of from its own patches and derived discs.
constexpr const char* kBuiltinPrefix = "builtin:";
// Has to equal the character count of the prefix, because builtin_name cuts that many characters:
// "builtin:abc" gives "abc".
constexpr size_t kBuiltinPrefixLength = 8;

using ActiveSet = std::map<std::string, const ModPackage*>;

// State of a package during the dependency walk; a package with no entry in the state map has not
// been reached yet.
enum class Visit { in_progress, done };

// Working state of one resolve call. It refers to the caller's maps and plan and owns only the
// active set, whose ordered map makes checks and walks run in id order.
struct Context {
    const ModPackageMap& packages;
    const ModSelectionMap& selections;
    ModResolution& plan;
    ActiveSet active;

    const ModSelection& selection_of(const std::string& id) const
    {
        // Static, so that the returned reference stays valid for an id with no selection entry;
        // such an id is treated as a default-constructed selection.
        static const ModSelection kNoSelection;
        const auto it = selections.find(id);
        return it == selections.end() ? kNoSelection : it->second;
    }
    void error(const std::string& sentence) { plan.errors.push_back(sentence); }
};

// Searching backwards from position 0 can only match at the very start, so the prefix is not found
// in the middle of the text.
bool is_builtin(const ModPackage& package) { return package.resolver.rfind(kBuiltinPrefix, 0) == 0; }
std::string builtin_name(const ModPackage& package) { return package.resolver.substr(kBuiltinPrefixLength); }

// A feature id the package does not define counts as off, so an entry that names one contributes
// nothing.
bool feature_on(const ModPackage& package, const ModSelection& selection, const std::string& feature)
{
    const ModFeature* f = find_feature(package, feature);
    return f && is_feature_enabled(package, selection, *f);
}

// All three parts must hold. A game id of "*" and an empty hash each accept anything, so a target
// with "*" and two empty hashes matches every image.
bool target_matches(const ModTarget& target, const std::string& game_id, const std::string& exe_sha256,
                    const std::string& disc_sha256)
{
    return (target.game_id == "*" || target.game_id == game_id) &&
           (target.exe_sha256.empty() || target.exe_sha256 == exe_sha256) &&
           (target.disc_sha256.empty() || target.disc_sha256 == disc_sha256);
}

// Fills the active set: one version per id, with at least one feature on and a target that
// matches. The later checks and the dependency walk look packages up only there.
void collect_active(Context& c, const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256)
{
    for (const auto& [id, versions] : c.packages) {
        const ModSelection& selection = c.selection_of(id);
        const ModPackage* p = find_selected(c.packages, id, selection);
        if (!p) {
            // Without a selection entry nobody asked for the package, so it is passed over
            // silently; with one, the failed version lookup is an error.
            if (c.selections.count(id))
                c.error("selected package/version is not installed: " + id);
            continue;
        }
        // Tested before the targets, so that a package with everything switched off cannot cause a
        // target error.
        if (!has_enabled_feature(*p, selection))
            continue;
        // One matching target is enough. An empty target list matches nothing and leads to the
        // error below.
        const bool matches = std::any_of(p->targets.begin(), p->targets.end(), [&](const ModTarget& t) {
            return target_matches(t, game_id, exe_sha256, disc_sha256);
        });
        if (matches)
            c.active[id] = p;
        else
            c.error("package does not target this game/image: " + id);
    }
}

// Options whose feature is on: a stored value must be one the option can hold.
void check_stored_values(Context& c, const std::string& id, const ModPackage& p, const ModSelection& selection)
{
    for (const ModOption& option : p.options) {
        const ModFeature* f = find_feature(p, option.feature);
        if (!f || !is_feature_enabled(p, selection, *f))
            continue;
        const std::map<std::string, std::string>* values = &selection.values;
        // A legacy feature keeps its values directly in the selection, any other feature in its
        // own entry. Without that entry there is nothing stored to check.
        if (!f->legacy) {
            const auto entry = selection.features.find(option.feature);
            values = entry == selection.features.end() ? nullptr : &entry->second.values;
        }
        if (!values)
            continue;
        const auto it = values->find(option.id);
        // An option without a stored value passes.
        if (it != values->end() && !valid_option_value(option, it->second))
            c.error(id + "/" + option.feature + ": invalid value for " + option.id);
    }
}

// Needs the complete active set, since dependencies and conflicts are looked up in it. It goes on
// after a failure, so one run reports the problems of every active package.
void check_packages(Context& c)
{
    for (const auto& [id, p] : c.active) {
        const ModSelection& selection = c.selection_of(id);
        for (const ModRequirement& dependency : p->dependencies) {
            // A dependency that is installed but has no feature on is absent from the active set,
            // and is reported just like one that is not installed.
            const auto it = c.active.find(dependency.id);
            if (it == c.active.end())
                c.error(id + " requires enabled package " + dependency.id);
            else if (!version_satisfies(it->second->version, dependency.version))
                c.error(id + " requires " + dependency.id + " " + dependency.version);
        }
        // Looks only at this package's own list, so a conflict declared by one side is enough; if
        // both sides declare it, two sentences appear.
        for (const std::string& conflict : p->conflicts)
            if (c.active.count(conflict))
                c.error(id + " conflicts with " + conflict);
        std::string failing;
        std::string reason;
        if (!package_constraints_satisfied(*p, selection, &failing, &reason))
            c.error(id + "/" + failing + ": " + reason);
        if (c.selections.count(id))
            check_stored_values(c, id, *p, selection);
        // add_builtin later fetches the function with at(), which throws for an unknown name; this
        // error makes resolve return before that point.
        if (is_builtin(*p) && !builtin_resolvers().count(builtin_name(*p)))
            c.error(id + ": built-in resolver is unavailable: " + builtin_name(*p));
    }
}

// Depth-first walk that appends a package after its dependencies: if a needs b and b needs c, the
// plan order is c, b, a.
void visit(Context& c, std::map<std::string, Visit>& states, const std::string& id)
{
    const auto state = states.find(id);
    if (state != states.end()) {
        // Meeting a package that is still in progress means the path has led back to it. A
        // finished one was merely reached by a second path, which is no error.
        if (state->second == Visit::in_progress)
            c.error("dependency cycle includes " + id);
        return;
    }
    states[id] = Visit::in_progress;
    const ModPackage* p = c.active.at(id);
    std::vector<std::string> dependencies;
    // Inactive dependencies were already reported by check_packages, and at() above would throw
    // for them.
    for (const ModRequirement& dependency : p->dependencies)
        if (c.active.count(dependency.id))
            dependencies.push_back(dependency.id);
    // Sorting by id keeps the plan order independent of the order in which a manifest lists its
    // dependencies.
    std::sort(dependencies.begin(), dependencies.end());
    for (const std::string& dependency : dependencies)
        visit(c, states, dependency);
    states[id] = Visit::done;
    // Appended only after the recursion, which is what puts dependencies first.
    c.plan.packages.push_back(p);
}

// Sorts by the order field, and the stable sort keeps ties in manifest order: orders 5, 1, 5
// become 1, first 5, second 5.
template <typename Entry>
std::vector<const Entry*> by_order(const std::vector<const Entry*>& entries)
{
    std::vector<const Entry*> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
    return sorted;
}

bool integer_predicate_holds(const ModPackage& p, const ModSelection& selection, const ModPatch& patch)
{
    int64_t value = 0;
    // Text that is not a canonical integer makes every comparison false, "ne" included.
    if (!parse_canonical_int64(effective_option_value(p, selection, patch.feature, patch.when_integer_option), value))
        return false;
    const int64_t rhs = patch.when_integer_value;
    switch (patch.when_integer_op) {
    case ModIntegerPredicateOp::eq: return value == rhs;
    case ModIntegerPredicateOp::ne: return value != rhs;
    case ModIntegerPredicateOp::lt: return value < rhs;
    case ModIntegerPredicateOp::le: return value <= rhs;
    case ModIntegerPredicateOp::gt: return value > rhs;
    case ModIntegerPredicateOp::ge: return value >= rhs;
    }
    // Reached only when the operator is none of the listed values.
    return false;
}

// Turns a package's own manifest entries into plan entries. Derived discs are taken only when the
// first feature is legacy and the selection is enabled; patches need their feature on, their
// conditions met and any integer comparison true.
void add_declarative(Context& c, const ModPackage& p, const ModSelection& selection)
{
    if (!p.features.empty() && p.features.front().legacy && selection.enabled)
        for (const ModDerivedDisc& disc : p.derived_discs)
            if (conditions_match(p, selection, kModLegacyFeature, disc.conditions))
                c.plan.derived_discs.push_back(
                    {disc.kind, disc.patch, disc.patch_sha256, disc.output_size, disc.output_sha256, p.id});
    std::vector<const ModPatch*> selected;
    for (const ModPatch& patch : p.patches)
        if (feature_on(p, selection, patch.feature) && conditions_match(p, selection, patch.feature, patch.conditions) &&
            (!patch.has_when_integer || integer_predicate_holds(p, selection, patch)))
            selected.push_back(&patch);
    for (const ModPatch* patch : by_order(selected))
        resolver::expand_patch(p, selection, *patch, c.plan);
}

// The registered function appends straight to the plan's writes and errors. Its context lets it
// read the other active packages and all selections.
void add_builtin(Context& c, const ModPackage& p, const ModSelection& selection)
{
    const ModBuiltinResolverContext context{&c.active, &c.selections};
    const ModBuiltinResolver& fn = builtin_resolvers().at(builtin_name(p));
    // The general sentence is needed only while the error list is empty, because any sentence
    // already there refuses the plan.
    if (!fn(p, selection, context, c.plan.writes, c.plan.errors) && c.plan.errors.empty())
        c.error(p.id + ": built-in resolver failed");
}

// A package that is not active counts as having the feature off, so an overlay that asks for "off"
// also applies when the other package is absent.
bool when_feature_holds(const Context& c, const ModOverlay& overlay)
{
    bool state = false;
    const auto it = c.active.find(overlay.when_feature_package);
    if (it != c.active.end())
        state = feature_on(*it->second, c.selection_of(it->first), overlay.when_feature_id);
    return state == overlay.when_feature_enabled;
}

void add_overlays(Context& c, const ModPackage& p, const ModSelection& selection)
{
    std::vector<const ModOverlay*> selected;
    for (const ModOverlay& overlay : p.overlays)
        if (feature_on(p, selection, overlay.feature) &&
            conditions_match(p, selection, overlay.feature, overlay.conditions) &&
            (!overlay.has_when_feature || when_feature_holds(c, overlay)))
            selected.push_back(&overlay);
    for (const ModOverlay* overlay : by_order(selected)) {
        const std::string owner = p.id + "/" + overlay->feature + ": ";
        std::vector<uint8_t> payload;
        std::string why;
        // A failed read skips only this overlay; the loop goes on, so the remaining overlays are
        // checked and reported too.
        if (!read_file(overlay->file, payload, &why)) {
            c.error(owner + why);
            continue;
        }
        // The length is compared first, so the hash is computed only for a payload of the recorded
        // size.
        if (payload.size() != overlay->size || sha256_text(payload.data(), payload.size()) != overlay->sha256) {
            c.error(owner + "overlay payload changed after installation");
            continue;
        }
        c.plan.overlays.push_back({overlay->target, overlay->offset, std::move(payload), overlay->sha256,
                                   overlay->expected_sha256, p.id, overlay->feature});
    }
}

void add_plugins(Context& c, const ModPackage& p, const ModSelection& selection)
{
    std::vector<const ModPlugin*> selected;
    for (const ModPlugin& plugin : p.plugins)
        if (feature_on(p, selection, plugin.feature) && conditions_match(p, selection, plugin.feature, plugin.conditions))
            selected.push_back(&plugin);
    for (const ModPlugin* plugin : by_order(selected)) {
        // Only records the plug-in in the plan; no callback runs here. An id with no registered
        // callback is an error.
        if (mod_plugin_registered(plugin->id))
            c.plan.plugins.push_back({plugin->id, p.id, plugin->feature});
        else
            c.error(p.id + "/" + plugin->feature + ": trusted plugin is unavailable: " + plugin->id);
    }
}

void add_resources(Context& c, const ModPackage& p, const ModSelection& selection)
{
    for (const ModResource& resource : p.resources) {
        const ModFeature* f = find_feature(p, resource.feature);
        if (!f || !is_feature_enabled(p, selection, *f))
            continue;
        std::string path;
        // A legacy feature has no entry of its own to look in, so its path stays empty.
        const auto entry = f->legacy ? selection.features.end() : selection.features.find(resource.feature);
        if (entry != selection.features.end()) {
            const auto it = entry->second.resources.find(resource.id);
            if (it != entry->second.resources.end())
                path = it->second;
        }
        // An empty path counts as not selected: an optional resource is then left out silently, a
        // required one is an error.
        if (!path.empty())
            c.plan.resources.push_back({p.id, resource.feature, resource.id, path});
        else if (resource.required)
            c.error(p.id + "/" + resource.feature + ": required resource not selected: " + resource.id);
    }
}

// Values the player's selection gives this package (stored in state.toml, or a manifest's choice)
// and its resource paths go into the plan's canonical text as they are: one that holds a control
// byte could make two different plans read alike, so the plan is refused.
void check_canonical_texts(Context& c, const ModPackage& p, const ModSelection& selection)
{
    // Goes through every feature, whether it is on or off.
    for (const ModFeature& feature : p.features)
        for (const ModOption& option : p.options)
            if (option.feature == feature.id &&
                holds_control_byte(effective_option_value(p, selection, feature.id, option.id)))
                c.error(p.id + "/" + feature.id + ": " + kControlByteValue + ": " + option.id);
    for (const ModResolution::Resource& resource : c.plan.resources)
        if (resource.package_id == p.id && holds_control_byte(resource.path.native()))
            c.error(p.id + "/" + resource.feature_id + ": " + kControlBytePath + ": " + resource.id);
}

void check_derived_discs(Context& c)
{
    // Counts entries, not packages, so two matching discs from one package are refused too and its
    // id is listed twice.
    if (c.plan.derived_discs.size() <= 1)
        return;
    std::string ids;
    for (const ModResolution::DerivedDisc& disc : c.plan.derived_discs)
        ids += (ids.empty() ? "" : ", ") + disc.package_id;
    c.error("more than one derived-disc provider is active: " + ids);
}

// Leaves errors and diagnostics in place, so a refused plan carries nothing but its explanation.
void clear_contents(ModResolution& plan)
{
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
}

}  // namespace

// Works in two stages: package checks and ordering first, then contributions and conflict passes.
// Each stage collects all its errors before it gives up, and ok is set only at the very end.
ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256) const
{
    ModResolution plan;
    Context c{packages, selections, plan, {}};
    collect_active(c, game_id, exe_sha256, disc_sha256);
    check_packages(c);
    std::map<std::string, Visit> states;
    for (const auto& [id, p] : c.active)
        visit(c, states, id);
    // Stops here because the contribution stage relies on these checks, for instance on the
    // built-in function being registered.
    if (!plan.errors.empty()) {
        plan.packages.clear();
        return plan;
    }

    // Dependencies contribute first, so in the conflict passes their entries are the kept ones and
    // a dependent's clashing entry is the newcomer.
    for (const ModPackage* p : plan.packages) {
        const ModSelection& selection = c.selection_of(p->id);
        if (is_builtin(*p))
            add_builtin(c, *p, selection);
        else
            add_declarative(c, *p, selection);
        add_overlays(c, *p, selection);
        add_plugins(c, *p, selection);
        add_resources(c, *p, selection);
        check_canonical_texts(c, *p, selection);
    }
    check_derived_discs(c);
    resolver::merge_plugins(plan);
    // Has to run before accept_overlays, which compares overlays with the writes kept here.
    resolver::accept_writes(plan);
    resolver::accept_overlays(plan);

    if (!plan.errors.empty()) {
        clear_contents(plan);
        return plan;
    }
    // Computed after the passes, so dropped duplicates do not influence the fingerprint.
    plan.fingerprint = fingerprint_text(canonical_resolution(plan.packages, selections, plan.writes, plan.overlays,
                                                             plan.derived_discs, plan.plugins, plan.resources,
                                                             disc_sha256));
    plan.ok = true;
    return plan;
}

}  // namespace CorvaneV4
