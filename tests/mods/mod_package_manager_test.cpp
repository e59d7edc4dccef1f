// The mod store: scanning the packages folder, the selected version, the set operations with their
// sentences, the queries, and removing installed versions.
#include <gtest/gtest.h>

#include <functional>

#include "tests/mods/mod_test_store.h"

namespace {

using namespace CorvaneV4;
using mods_test::feature;
using mods_test::manifest;

class ModStore : public ::testing::Test {
protected:
    // An ASSERT inside a helper would leave only the helper, so this records the failure with its
    // message and returns the result; callers wrap it in ASSERT_TRUE to stop the test itself.
    bool scan()
    {
        std::string error;
        const bool ok = store_.manager.scan(&error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    mods_test::Store store_;
    // Refers into store_, so it must stay declared after it: members are initialized in
    // declaration order.
    ModPackageManager& m_ = store_.manager;
    std::string error_;
};

TEST_F(ModStore, ScanCases)
{
    // A store with nothing installed is a valid, empty result and not an error.
    EXPECT_TRUE(m_.scan(&error_));
    EXPECT_TRUE(m_.packages.empty());

    store_.install("alpha", "1.2.0", manifest("alpha", "1.2.0"));
    store_.install("alpha", "1.10.0", manifest("alpha", "1.10.0"));
    // Lacks nearly all required keys. Such a package is left out, and the scan as a whole still
    // succeeds.
    store_.install("broken", "1.0.0", "format_version = 1\n");
    store_.write("packages/readme.txt", "not a package");
    store_.write("packages/alpha/empty/notes.txt", "no manifest");
    ASSERT_TRUE(scan());
    ASSERT_EQ(m_.packages.size(), 1u);
    EXPECT_EQ(m_.packages["alpha"].size(), 2u);
    ASSERT_NE(m_.selected_package("alpha"), nullptr);
    // With no version pinned the newest is selected, by number: compared as text, 1.2.0 would come
    // out above 1.10.0.
    EXPECT_EQ(m_.selected_package("alpha")->version, "1.10.0");

    // The folder says 2.0.0 and the manifest 2.0.1. Unlike an unreadable manifest, this mismatch
    // fails the scan, though alpha is still listed afterwards.
    const auto wrong = store_.install("zeta", "2.0.0", manifest("zeta", "2.0.1"));
    EXPECT_FALSE(m_.scan(&error_));
    EXPECT_EQ(error_, "package path does not match manifest id/version: " + wrong.string());
    EXPECT_EQ(m_.packages.count("alpha"), 1u);
}

TEST_F(ModStore, LegacySelection)
{
    // Has no [[feature]] table, so it is switched as a whole, while sty below has to be switched
    // by feature. Each kind refuses the other's calls.
    store_.install("leg", "1.0.0",
                   manifest("leg", "1.0.0", "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 4\ndefault = 1\n"));
    store_.install("sty", "1.0.0", manifest("sty", "1.0.0", feature("f", true)));
    ASSERT_TRUE(scan());

    struct Case {
        std::string sentence;
        // Stored as a function so that the call runs inside the loop, after the error text has
        // been cleared, and not while the table is built.
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"package is not installed", [&] { return m_.set_enabled("none", true, &error_); }},
        {"feature-style packages must be enabled per feature", [&] { return m_.set_enabled("sty", true, &error_); }},
        {"package/version is not installed", [&] { return m_.set_option("none", "n", "1", &error_); }},
        {"feature-style package options must name a feature", [&] { return m_.set_option("sty", "n", "1", &error_); }},
        {"unknown package option", [&] { return m_.set_option("leg", "m", "1", &error_); }},
        {"invalid option value", [&] { return m_.set_option("leg", "n", "5", &error_); }},
        {"package version is not installed", [&] { return m_.select_version("leg", "9.9.9", &error_); }},
        {"unknown package feature", [&] { return m_.set_feature_enabled("leg", "legacy", true, &error_); }},
    };
    for (const Case& c : cases) {
        // Removes the previous sentence, so a call that fails silently cannot pass on old text.
        error_.clear();
        EXPECT_FALSE(c.call()) << c.sentence;
        EXPECT_EQ(error_, c.sentence);
    }
    // A refused call must not leave a selection record behind for an unknown package.
    EXPECT_TRUE(m_.selections.count("none") == 0);

    EXPECT_TRUE(m_.set_enabled("leg", true, &error_));
    EXPECT_TRUE(m_.set_option("leg", "n", "3", &error_));
    // The implicit feature can be queried by its id and follows the package switch, although
    // switching it by that id was refused above.
    EXPECT_TRUE(m_.feature_enabled("leg", "legacy"));
    EXPECT_EQ(m_.feature_option_value("leg", "legacy", "n"), "3");

    // A pin on a version that is not installed selects nothing.
    m_.selections["leg"].version = "2.0.0";
    EXPECT_EQ(m_.selected_package("leg"), nullptr);
    EXPECT_FALSE(m_.set_enabled("leg", true, &error_));
    // The package id is known here and only the pinned version is missing, so the sentence differs
    // from the one for an unknown package.
    EXPECT_EQ(error_, "package/version is not installed");
}

TEST_F(ModStore, FeatureSelectionFollowsRequirementsAndConstraints)
{
    // Feature a needs b to be on with mode at "on", but b starts off and mode starts at "off", so
    // switching a on has to change both. The constraint on c starts out satisfied, 1 <= 5. The
    // resource format "folder" is accepted and treated as a directory.
    const std::string body =
        feature("a", false, "Alpha") + feature("b", false, "Beta") + feature("c", true, "Gamma") +
        "[[option]]\nfeature = \"b\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"off\"\n"
        "choice = [{value = \"off\", label = \"Off\"}, {value = \"on\", label = \"On\"}]\n"
        "[[option]]\nfeature = \"c\"\nid = \"lo\"\nlabel = \"Low\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n"
        "[[option]]\nfeature = \"c\"\nid = \"hi\"\nlabel = \"High\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 5\n"
        "[[resource]]\nfeature = \"c\"\nid = \"art\"\nlabel = \"Art\"\n"
        "[[resource]]\nfeature = \"c\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\n"
        "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n"
        "requires_option = \"mode\"\nrequires_value = \"on\"\n"
        "[[constraint]]\nfeature = \"c\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n";
    store_.install("pk", "1.0.0", manifest("pk", "1.0.0", body));
    ASSERT_TRUE(scan());

    EXPECT_FALSE(m_.feature_enabled("pk", "a"));
    EXPECT_TRUE(m_.feature_enabled("pk", "c"));
    ASSERT_TRUE(m_.set_feature_enabled("pk", "a", true, &error_)) << error_;
    EXPECT_TRUE(m_.feature_enabled("pk", "b"));
    EXPECT_EQ(m_.feature_option_value("pk", "b", "mode"), "on");

    // Takes away the value that a depends on. The change itself succeeds, and a is switched off as
    // a consequence.
    ASSERT_TRUE(m_.set_feature_option("pk", "b", "mode", "off", &error_));
    EXPECT_FALSE(m_.feature_enabled("pk", "a"));
    // Switching a on again sets mode back to "on", so the next line tests the other route: b
    // itself going off.
    ASSERT_TRUE(m_.set_feature_enabled("pk", "a", true, &error_));
    ASSERT_TRUE(m_.set_feature_enabled("pk", "b", false, &error_));
    EXPECT_FALSE(m_.feature_enabled("pk", "a"));

    // A copy, not a reference, so it still shows the state before the refused change.
    const ModSelection before = m_.selections["pk"];
    // 7 would exceed the high value of 5. An ordering constraint refuses the change, where a
    // broken requirement switches the dependent feature off, and the selection must be left as it
    // was.
    EXPECT_FALSE(m_.set_feature_option("pk", "c", "lo", "7", &error_));
    EXPECT_EQ(error_, "pk/c: Low must be less than or equal to High");
    EXPECT_EQ(m_.selections["pk"].features.size(), before.features.size());
    EXPECT_EQ(m_.feature_option_value("pk", "c", "lo"), "1");
    EXPECT_FALSE(m_.set_feature_option("pk", "c", "lo", "x", &error_));
    EXPECT_EQ(error_, "invalid feature option value");
    EXPECT_FALSE(m_.set_feature_option("pk", "c", "zz", "1", &error_));
    EXPECT_EQ(error_, "unknown feature option");

    const auto file = store_.write("art.png", "png");
    // The store root exists but is a folder, so the refusal is about the kind of path and not
    // about a missing one.
    EXPECT_FALSE(m_.set_feature_resource_path("pk", "c", "art", store_.root(), &error_));
    EXPECT_EQ(error_, "selected resource path is not a file");
    EXPECT_FALSE(m_.set_feature_resource_path("pk", "c", "dir", file, &error_));
    EXPECT_EQ(error_, "selected resource path is not a directory");
    EXPECT_FALSE(m_.set_feature_resource_path("pk", "c", "art", "", &error_));
    EXPECT_EQ(error_, "resource path is empty");
    EXPECT_FALSE(m_.set_feature_resource_path("pk", "c", "nope", file, &error_));
    EXPECT_EQ(error_, "unknown feature resource");
    ASSERT_TRUE(m_.set_feature_resource_path("pk", "c", "art", file, &error_));
    EXPECT_EQ(m_.feature_resource_path("pk", "c", "art"), file);

    ASSERT_TRUE(m_.set_feature_enabled("pk", "c", false, &error_));
    EXPECT_FALSE(m_.feature_enabled("pk", "c"));
}

TEST_F(ModStore, RemoveVersion)
{
    store_.install("base", "1.0.0", manifest("base", "1.0.0", feature("f", false)));
    store_.install("base", "1.1.0", manifest("base", "1.1.0", feature("f", false)));
    store_.install("base", "2.0.0", manifest("base", "2.0.0", feature("f", false)));
    // Its feature is on by default, so this package counts as a user of base without any selection
    // being made.
    store_.install("user", "1.0.0", manifest("user", "1.0.0", "[[dependency]]\nid = \"base\"\nversion = \"^1.0.0\"\n" + feature("f", true)));
    ASSERT_TRUE(scan());
    ASSERT_TRUE(m_.select_version("base", "1.1.0", &error_));
    ASSERT_TRUE(m_.set_feature_enabled("base", "f", true, &error_));

    EXPECT_FALSE(m_.remove_version("base", "1.1.0", &error_));
    EXPECT_EQ(error_, "cannot remove an active package version");
    // Refused because 1.0.0 lies in ^1.0.0, even though 1.1.0 would still satisfy the dependency.
    EXPECT_FALSE(m_.remove_version("base", "1.0.0", &error_));
    EXPECT_EQ(error_, "cannot remove a version required by user");
    // 1.5.0 was never installed, yet the dependency sentence comes back: the range is checked
    // before the version is looked up. 3.0.0 lies outside the range and so reaches the lookup.
    EXPECT_FALSE(m_.remove_version("base", "1.5.0", &error_));
    EXPECT_EQ(error_, "cannot remove a version required by user");
    EXPECT_FALSE(m_.remove_version("base", "3.0.0", &error_));
    EXPECT_EQ(error_, "package version is not installed");

    // Neither selected nor inside ^1.0.0, so it can go. The folder and the entry in the package
    // list both disappear without another scan, and the other versions stay.
    ASSERT_TRUE(m_.remove_version("base", "2.0.0", &error_)) << error_;
    EXPECT_FALSE(std::filesystem::exists(store_.root() / "packages/base/2.0.0"));
    EXPECT_TRUE(std::filesystem::exists(store_.root() / "packages/base/1.0.0/manifest.toml"));
    EXPECT_EQ(m_.packages["base"].count("2.0.0"), 0u);
}

TEST_F(ModStore, RemovingAPinnedSwitchedOffVersionClearsThePin)
{
    store_.install("pin", "1.0.0", manifest("pin", "1.0.0", feature("f", false)));
    store_.install("pin", "1.1.0", manifest("pin", "1.1.0", feature("f", false)));
    ASSERT_TRUE(scan());
    ASSERT_TRUE(m_.select_version("pin", "1.0.0", &error_));
    // The version is selected, but none of its features is on, so it does not count as active and
    // may be removed.
    ASSERT_TRUE(m_.remove_version("pin", "1.0.0", &error_)) << error_;
    // If the pin stayed on the removed version, selected_package would return null; cleared, it
    // falls back to the newest version left.
    EXPECT_EQ(m_.selections["pin"].version, "");
    ASSERT_NE(m_.selected_package("pin"), nullptr);
    EXPECT_EQ(m_.selected_package("pin")->version, "1.1.0");
    EXPECT_TRUE(m_.resolve("SLUS-00001", "", "").ok);

    // The last version goes too: the selection stays, naming nothing, and resolving still succeeds.
    ASSERT_TRUE(m_.select_version("pin", "1.1.0", &error_));
    ASSERT_TRUE(m_.remove_version("pin", "1.1.0", &error_));
    // The package's entry goes with its last version, while its folder on disk remains, now
    // without any version in it.
    EXPECT_EQ(m_.packages.count("pin"), 0u);
    EXPECT_TRUE(std::filesystem::exists(store_.root() / "packages/pin"));
    EXPECT_TRUE(m_.resolve("SLUS-00001", "", "").ok);
}

}  // namespace
