// The mods pages' rules against a stand-in provider: feature order, search, the camera section's
// condition, enabling or disabling every feature with roll-back, and the integer option's clamp and
// step grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/mods/launcher_mods_rules.h"
#include "tests/launcher/fake_mods.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

using launcher_test::FakeMods;
using launcher_test::feature;

struct ModsRules : ::testing::Test {
    FakeMods mods;
    std::unique_ptr<LauncherModel> m = launcher_test::make_model(nullptr);
    void SetUp() override { m->mods = &mods.p; }
    // Gives the collected features as "index:id" in display order. The index is the feature's
    // position in the provider's list, which sorting must leave intact because it still identifies
    // the feature there.
    std::vector<std::string> listed()
    {
        std::vector<ModFeatureItem> items;
        mod_collect_features(m.get(), &items);
        std::vector<std::string> ids;
        for (const ModFeatureItem& i : items)
            ids.push_back(std::to_string(i.index) + ":" + i.feature.id);
        return ids;
    }
};

TEST_F(ModsRules, FeaturesAreOrderedByGroupNamePackageAndId)
{
    // The input order is scrambled so that each sort key decides something. "Fast loads" has no
    // group and leads; "HUD" precedes "Same" by name; pkg.a precedes pkg.b; and "same" precedes
    // "same1" by id.
    mods.features = {
        feature("pkg.b", "hud", "HUD", "Display"),     feature("pkg.a", "fast", "Fast loads", ""),
        feature("pkg.b", "same2", "Same", "Display"),  feature("pkg.a", "same", "Same", "Display"),
        feature("pkg.a", "same1", "Same", "Display"),
    };
    EXPECT_EQ(listed(), (std::vector<std::string>{"1:fast", "0:hud", "3:same", "4:same1", "2:same2"}))
        << "ungrouped first; equal names by package id, then feature id";
}

TEST_F(ModsRules, HiddenFeaturesShowOnlyWhileEnabledAndSearchIgnoresCase)
{
    // The hidden feature starts disabled, so it is left out of the list while crt keeps its
    // provider index of 1.
    KeelLauncherCModFeature secret = feature("pkg.a", "dbg", "Debug menu", "");
    secret.hidden = 1;
    KeelLauncherCModFeature crt = feature("pkg.b", "crt", "Scanlines", "Video");
    launcher_copy_text(crt.diagnostic, sizeof crt.diagnostic, "Needs the CRT Shader pack");
    mods.features = {secret, crt};
    EXPECT_EQ(listed(), (std::vector<std::string>{"1:crt"}));
    launcher_copy_text(m->mod_search, sizeof m->mod_search, "crt SHADER");
    EXPECT_EQ(listed(), (std::vector<std::string>{"1:crt"})) << "a word of the diagnostic finds the feature";
    launcher_copy_text(m->mod_search, sizeof m->mod_search, "debug");
    // The search text does match "Debug menu", but a match alone does not reveal a hidden,
    // disabled feature.
    EXPECT_TRUE(listed().empty());
    // Enabling works on the provider's features, not on the filtered list, which is empty at this
    // point. The search text is still "debug", so crt stays out of the result.
    set_all_mod_features(m.get(), true);
    EXPECT_EQ(listed(), (std::vector<std::string>{"0:dbg"})) << "enabled, the hidden feature appears";

    KeelLauncherCModPackage pkg{};
    launcher_copy_text(pkg.name, sizeof pkg.name, "Widescreen");
    launcher_copy_text(pkg.author, sizeof pkg.author, "jane doe");
    EXPECT_TRUE(mod_text_matches("JANE", pkg));
    EXPECT_TRUE(mod_text_matches("", pkg));
    EXPECT_FALSE(mod_text_matches("john", pkg));
}

TEST_F(ModsRules, CameraSectionNeedsAnEnabledCameraFeature)
{
    struct Case {
        const char* what;
        bool camera_flag;
        bool enabled;
        bool readable;  // feature_get answers
        bool shown;
    };
    // Three conditions must hold together: the feature can be read, it is enabled, and it has the
    // camera flag. Each of the last three rows breaks exactly one of them.
    const Case cases[] = {
        {"enabled camera feature", true, true, true, true},
        {"disabled camera feature", true, false, true, false},
        {"enabled feature without camera input", false, true, true, false},
        {"unreadable feature", true, true, false, false},
    };
    // The working callback is saved before the loop, because the last row replaces it and a row
    // added after that one would need it back.
    const auto readable_get = mods.p.feature_get;
    const auto unreadable_get = [](void*, int, KeelLauncherCModFeature*) { return 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeelLauncherCModFeature cam = feature("pkg.cam", "cam", "Free camera", "", c.enabled);
        cam.camera = c.camera_flag ? 1 : 0;
        // The first feature is enabled in each row but has no camera flag, so its presence must
        // not be enough to show the section.
        mods.features = {feature("pkg.a", "fast", "Fast loads", "", true), cam};
        if (c.readable)
            mods.p.feature_get = readable_get;
        else
            mods.p.feature_get = unreadable_get;
        EXPECT_EQ(mod_camera_feature_enabled(&mods.p), c.shown);
    }
    EXPECT_FALSE(mod_camera_feature_enabled(nullptr)) << "no provider, no section";
}

TEST_F(ModsRules, DisableAllRollsBackWhenTheSecondOfThreeFails)
{
    mods.features = {feature("p", "a", "A", "", true), feature("p", "b", "B", "", true), feature("p", "c", "C", "", true)};
    // The refused call is counted from 0, so this one refuses the second. "a" is switched off, "b"
    // is refused, "c" is never tried, and "+a" restores the first.
    mods.refuse_call = 1;
    mods.error = "b is required by c";
    set_all_mod_features(m.get(), false);
    EXPECT_EQ(mods.calls, (std::vector<std::string>{"-a", "-b", "+a"}));
    for (const KeelLauncherCModFeature& f : mods.features)
        EXPECT_EQ(f.enabled, 1u) << f.id;
    EXPECT_STREQ(m->mod_status, "b is required by c");

    // Without a reason from the provider the generic message stands; already-matching features are skipped.
    mods.calls.clear();
    mods.error.clear();
    // With "a" already off, the first call made is "-b". It is refused before anything changed, so
    // no restoring call follows.
    mods.refuse_call = 0;
    mods.features[0].enabled = 0;
    set_all_mod_features(m.get(), false);
    EXPECT_EQ(mods.calls, (std::vector<std::string>{"-b"}));
    EXPECT_STREQ(m->mod_status, "The mod operation failed.");

    mods.calls.clear();
    // -1 refuses nothing. Only "a" was left disabled, so it is the only feature that needs a call.
    mods.refuse_call = -1;
    set_all_mod_features(m.get(), true);
    EXPECT_EQ(mods.calls, (std::vector<std::string>{"+a"}));
    EXPECT_STREQ(m->mod_status, "All mod features enabled. Changes apply on PLAY.");
}

TEST(ModsIntegerOption, CommitsClampAndSnapToTheStepGrid)
{
    struct Case {
        int64_t value, min, max, step, committed;
    };
    // Values are clamped first and then lowered to the grid that starts at min: 12 becomes 10,
    // then 9 on 0, 3, 6, 9. A step of zero or less skips the grid, and a min above max gives min.
    // In the last row the span is 2^64 - 1, whose remainder by 10 is 5; it does not fit a signed
    // 64-bit value.
    const Case cases[] = {
        {8, 0, 10, 3, 6},  {12, 0, 10, 3, 9}, {9, 0, 10, 3, 9}, {-4, 0, 10, 3, 0},
        {7, 5, 9, 0, 7},   {7, 5, 9, -2, 7},  {3, 9, 5, 1, 9},  {INT64_MAX, INT64_MIN, INT64_MAX, 10, INT64_MAX - 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mod_integer_commit(c.value, c.min, c.max, c.step), c.committed)
            << c.value << " in " << c.min << ".." << c.max << " step " << c.step;
    // The second argument is the fallback for text that is empty, has trailing characters or does
    // not fit 64 bits.
    EXPECT_EQ(mod_integer_parse("", 4), 4);
    EXPECT_EQ(mod_integer_parse("12x", 4), 4);
    EXPECT_EQ(mod_integer_parse("99999999999999999999", 4), 4);
    EXPECT_EQ(mod_integer_parse("-12", 4), -12);
}

}  // namespace
