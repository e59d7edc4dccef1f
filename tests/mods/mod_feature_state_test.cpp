// Version order and ranges, feature state under a selection, constraints, and the requirement walks
// that turn features on and off.
#include <gtest/gtest.h>

#include "mods/mod_feature_state.h"
#include "mods/mod_versions.h"

namespace {

using namespace CorvaneV4;

// Reduces a comparison result to -1, 0 or 1, so the order table pins only the direction and not
// how large a number compare_semver returns.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(ModVersions, Order)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // The numeric parts compare as numbers, so 1.10.0 is above 1.9.0, but prerelease text compares
    // character by character, which puts rc.10 below rc.9. A leading zero makes no difference, a
    // missing part sorts lower, and a build suffix does count, ranking above the plain version.
    const Case cases[] = {
        {"1.10.0", "1.9.0", 1},          {"1.0.0-rc.10", "1.0.0-rc.9", -1}, {"1.0.0-rc.1", "1.0.0", -1},
        {"01.0.0", "1.0.0", 0},          {"1.0", "1.0.0", -1},              {"1.0.0+build", "1.0.0", 1},
        {"1.0.0-alpha", "1.0.0-beta", -1}, {"2.0.0", "10.0.0", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compare_semver(c.a, c.b)), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign; a tie stays 0 both ways.
        EXPECT_EQ(sign(compare_semver(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(ModVersions, Ranges)
{
    struct Case {
        const char* version;
        const char* range;
        bool ok;
    };
    // The caret fixes only the major number, so ^0.2.0 accepts 0.3.0. An empty range or * accepts
    // even text that is no version, while a caret before a malformed version accepts nothing.
    // Exact matches are written bare: "=1.0.0" is refused even for 1.0.0 itself.
    const Case cases[] = {
        {"1.5.0", "^1.2.0", true},  {"1.1.0", "^1.2.0", false},      {"2.0.0", "^1.2.0", false},
        {"0.3.0", "^0.2.0", true},  {"1.0.0", "^x", false},          {"junk", "", true},
        {"junk", "*", true},        {"1.0.0", "=1.0.0", false},      {"1.0.0", "1.0.0", true},
        {"1.0.0", ">1.0.0-rc.1", true}, {"1.0.0-rc.1", "<1.0.0", true}, {"1.0.0", ">=1.0.0", true},
        {"1.0.0", "<=0.9.0", false}, {"1.0.0", ">1.0.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(version_satisfies(c.version, c.range), c.ok) << c.version << " in " << c.range;
}

ModOption integer_option(const std::string& feature, const std::string& id, const std::string& label, int64_t def)
{
    ModOption o;
    o.feature = feature;
    o.id = id;
    o.label = label;
    o.type = ModOptionType::integer;
    o.min = 0;
    o.max = 10;
    o.default_value = std::to_string(def);
    return o;
}

// The name is built from the id because the requirement sentences below quote the name, as in
// "requires Feature g Mode = true".
ModFeature feature(const std::string& id, bool on = false)
{
    ModFeature f;
    f.id = id;
    f.name = "Feature " + id;
    f.default_enabled = on;
    return f;
}

// With the option left empty, the requirement asks only that the other feature is on; otherwise
// that option must also hold the given value.
ModConstraint requirement(const std::string& owner, const std::string& required, const std::string& option = "",
                       const std::string& value = "")
{
    ModConstraint c;
    c.feature = owner;
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = required;
    c.requires_option = option;
    c.requires_value = value;
    return c;
}

TEST(ModFeatureState, FeatureStateAndOptionValues)
{
    // A legacy package takes its on state and its values from the selection itself, not from
    // per-feature records.
    ModPackage legacy;
    ModFeature lf = feature("legacy");
    lf.legacy = true;
    legacy.features = {lf};
    legacy.options = {integer_option("legacy", "n", "N", 3)};
    ModSelection selection;
    EXPECT_FALSE(has_enabled_feature(legacy, selection));
    selection.enabled = true;
    EXPECT_TRUE(has_enabled_feature(legacy, selection));
    EXPECT_EQ(effective_option_value(legacy, selection, "legacy", "n"), "3");
    // The stored text comes back as it stands; "05" is not rewritten to "5".
    selection.values["n"] = "05";
    EXPECT_EQ(effective_option_value(legacy, selection, "legacy", "n"), "05");

    ModPackage styled;
    styled.features = {feature("a", true), feature("b")};
    styled.options = {integer_option("b", "n", "N", 4)};
    ModSelection none;
    EXPECT_TRUE(has_enabled_feature(styled, none));
    // Marks the state as chosen while enabled keeps its initial value, which counts as off and
    // overrides the feature's default of on. Feature b is off by default, so nothing is left on.
    none.features["a"].enabled_set = true;
    EXPECT_FALSE(has_enabled_feature(styled, none));
    none.features["b"].values["n"] = "7";
    EXPECT_EQ(effective_option_value(styled, none, "b", "n"), "7");
    EXPECT_EQ(effective_option_value(styled, none, "b", "missing"), "");
    const std::string f = "b", o = "n", v = "9";
    // The three pointers propose a value without storing it: 9 wins over the stored 7.
    EXPECT_EQ(prospective_option_value(styled, none, "b", "n", &f, &o, &v), "9");
    EXPECT_TRUE(conditions_match(styled, none, "b", {{"n", "7"}}));
    EXPECT_FALSE(conditions_match(styled, none, "b", {{"n", "4"}}));
}

TEST(ModFeatureState, Constraints)
{
    ModPackage p;
    p.id = "pkg";
    p.features = {feature("f", true), feature("g", true)};
    p.options = {integer_option("f", "low", "Low", 5), integer_option("f", "high", "High", 3)};
    ModOption mode;
    mode.feature = "g";
    mode.id = "mode";
    mode.label = "Mode";
    mode.type = ModOptionType::boolean;
    mode.default_value = "false";
    p.options.push_back(mode);

    // Kind and direction are left at their initial values, which act as an ordered, nondecreasing
    // constraint: 5 <= 3 fails.
    ModConstraint ordered;
    ordered.feature = "f";
    ordered.options = {"low", "high"};
    p.constraints = {ordered};
    ModSelection s;
    std::string failing, reason;
    EXPECT_FALSE(package_constraints_satisfied(p, s, &failing, &reason));
    EXPECT_EQ(failing, "f");
    EXPECT_EQ(reason, "Low must be less than or equal to High");
    p.constraints[0].direction = ModOrderDirection::nonincreasing;
    EXPECT_TRUE(package_constraints_satisfied(p, s, &failing, &reason));
    // As a number 05 would pass, since 5 >= 3, but a leading zero disqualifies the text as an
    // integer.
    s.features["f"].values["low"] = "05";
    EXPECT_FALSE(package_constraints_satisfied(p, s, &failing, &reason));
    EXPECT_EQ(reason, "constraint references a non-integer value");

    p.constraints = {requirement("f", "g", "mode", "true")};
    s = {};
    // Both features are on by default, so only the value of mode, still "false", breaks the
    // requirement.
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, p.constraints[0], &reason));
    EXPECT_EQ(reason, "requires Feature g Mode = true");
    // Switches g off explicitly. The reason now names the feature, not the option, so the
    // feature's state is checked first.
    s.features["g"] = {false, true, {}, {}};
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, p.constraints[0], &reason));
    EXPECT_EQ(reason, "requires Feature g to be enabled");
    // A requirement binds only while its owner is on; with f off it holds although g is off too.
    s.features["f"] = {false, true, {}, {}};
    EXPECT_TRUE(runtime_constraint_satisfied(p, s, p.constraints[0], &reason));
}

TEST(ModFeatureState, RequirementWalks)
{
    ModPackage p;
    p.features = {feature("a"), feature("b"), feature("c")};
    // The two features require each other, so the walk ends only because visiting remembers the
    // ids in progress. It must be empty again afterwards, since the next walk reuses it.
    p.constraints = {requirement("a", "b"), requirement("b", "a")};
    ModSelection s;
    std::set<std::string> visiting;
    std::string error;
    EXPECT_TRUE(apply_feature_requirements(p, s, "a", visiting, &error));
    EXPECT_TRUE(s.features["b"].enabled && s.features["b"].enabled_set);
    EXPECT_TRUE(s.features["a"].enabled);
    EXPECT_TRUE(visiting.empty());

    ModFeature legacy = feature("legacy");
    legacy.legacy = true;
    p.features.push_back(legacy);
    p.constraints = {requirement("c", "legacy")};
    EXPECT_FALSE(apply_feature_requirements(p, s, "c", visiting, &error));
    EXPECT_EQ(error, "c: has an invalid feature requirement");

    // C requires A requires B; turning B off takes A and then C with it, whatever the order.
    p.features = {feature("a"), feature("b"), feature("c")};
    // The requirement of c is listed before that of a. One pass in this order would find a still
    // on and leave c on, so the cascade has to repeat until nothing changes.
    p.constraints = {requirement("c", "a"), requirement("a", "b")};
    s = {};
    for (const char* id : {"a", "b", "c"})
        s.features[id] = {true, true, {}, {}};
    s.features["b"].enabled = false;
    cascade_unsatisfied_feature_requirements(p, s);
    for (const char* id : {"a", "c"}) {
        EXPECT_FALSE(s.features[id].enabled) << id;
        EXPECT_TRUE(s.features[id].enabled_set) << id;
    }
}

}  // namespace
