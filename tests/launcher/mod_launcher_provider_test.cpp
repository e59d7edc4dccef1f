// The launcher's mod provider: enumeration order, the records it fills, the legacy feature, and the
// error text after each operation.
#include <gtest/gtest.h>

#include "launcher/mods/mod_launcher_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_internal.h"
#include "tests/mods/mod_test_store.h"

using namespace CorvaneV4;
using namespace mods_test;

namespace {

// The mod runtime is state shared by the whole process, and start() sets it up again over this
// test's own store. Tests install their packages first and call start() afterwards.
class Provider : public ::testing::Test {
protected:
    void start()
    {
        std::string error;
        // A failed ASSERT leaves just this helper, not the calling test, which then goes on and
        // fails at its own checks.
        ASSERT_TRUE(mod_runtime_initialize(store_.root(), "SLUS-00001", 0x80010000, "", &error)) << error;
    }
    Store store_;
    const KeelLauncherCModProvider& p_ = *mod_runtime_launcher_provider();
};

// Package b is installed first to show that the order comes from sorting. Versions are compared as
// text too: "1.10.0" comes before "1.2.0" because '1' is less than '2' at the third character.
TEST_F(Provider, PackagesAndVersionsAreListedInByteOrder)
{
    std::string links;
    // Nine links are one more than a package record reports; the count below stops at 8.
    for (int i = 0; i < 9; ++i)
        links += "[[author_link]]\nname = \"n" + std::to_string(i) + "\"\nurl = \"https://x/" + std::to_string(i) + "\"\n";
    store_.install(manifest("b", "1.0.0", feature("f", false)));
    store_.install(manifest("a", "1.10.0", feature("f", false) + links));
    store_.install(manifest("a", "1.2.0", feature("f", false)));
    start();
    // Three installs make two packages, since both versions of a share one entry, and that entry
    // shows the selected version.
    ASSERT_EQ(p_.package_count(nullptr), 2);
    KeelLauncherCModPackage pkg;
    ASSERT_EQ(p_.package_get(nullptr, 0, &pkg), 1);
    EXPECT_STREQ(pkg.id, "a");
    EXPECT_STREQ(pkg.version, "1.10.0");
    EXPECT_EQ(pkg.author_link_count, 8);
    EXPECT_EQ(pkg.removable, 1);
    EXPECT_EQ(p_.package_get(nullptr, 2, &pkg), 0);
    EXPECT_EQ(p_.package_get(nullptr, -1, &pkg), 0);

    KeelLauncherCModVersion v;
    ASSERT_EQ(p_.version_count(nullptr, "a"), 2);
    ASSERT_EQ(p_.version_get(nullptr, "a", 0, &v), 1);
    EXPECT_STREQ(v.version, "1.10.0");
    // Nothing was picked by hand, and 1.10.0 is already the selected version.
    EXPECT_EQ(v.selected, 1);
    ASSERT_EQ(p_.version_get(nullptr, "a", 1, &v), 1);
    EXPECT_STREQ(v.version, "1.2.0");
    EXPECT_EQ(v.selected, 0);

    ASSERT_EQ(p_.feature_enable(nullptr, "a", "f", 1), 1);
    ASSERT_EQ(p_.version_get(nullptr, "a", 0, &v), 1);
    // Switching on a feature ties up the version it belongs to: the package was removable above,
    // and its selected version no longer is.
    EXPECT_EQ(v.removable, 0);
    // Features are counted for the selected versions, one from a and one from b. The one in a
    // 1.2.0 does not add a third.
    EXPECT_EQ(p_.feature_count(nullptr), 2);
}

TEST_F(Provider, TextsTooLongForTheirFieldEndOnAWholeCharacter)
{
    // 95 bytes fit an author field of 96: "é" (two bytes) and "€" (three) at the end lose the
    // character that does not fit whole, a plain letter fits in full.
    const struct {
        std::string tail;
        // Bytes that survive of 94 letters plus the tail. "é" would end at byte 96, one too many,
        // so 94 remain. In the last case the "z" behind the dropped "€" goes as well and is not
        // moved up into the free byte.
        size_t kept;
    } cases[] = {{"\u00e9", 94}, {"a\u20ac", 95}, {"b", 95}, {"\u20acz", 94}};
    for (const auto& c : cases) {
        const std::string author = std::string(94, 'a') + c.tail;
        // A store of its own for each case keeps the packages of earlier cases out, so index 0 is
        // the one just installed.
        mods_test::Store store;
        store.install(manifest("p", "1.0.0", feature("f", false), 5, "author = \"" + author + "\"\n"));
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(store.root(), "SLUS-00001", 0x80010000, "", &error)) << error;
        KeelLauncherCModPackage pkg;
        ASSERT_EQ(p_.package_get(nullptr, 0, &pkg), 1);
        EXPECT_EQ(std::string(pkg.author), author.substr(0, c.kept)) << c.tail;
    }
}

TEST_F(Provider, ALegacyPackageShowsItsOneFeature)
{
    store_.install(manifest("old", "1.0.0",
                            "[[option]]\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
                            "default = 1\n",
                            1));
    start();
    KeelLauncherCModFeature f;
    ASSERT_EQ(p_.feature_count(nullptr), 1);
    ASSERT_EQ(p_.feature_get(nullptr, 0, &f), 1);
    // The manifest declares no feature and its option names none, so the provider supplies this
    // one under the fixed id "legacy".
    EXPECT_STREQ(f.id, "legacy");
    EXPECT_EQ(f.enabled, 0u);
    ASSERT_EQ(p_.feature_enable(nullptr, "old", "legacy", 1), 1);
    // The switch and the option value are stored on the package's own selection, not under a
    // feature. That is why option_get, which takes no feature id, reads the same "5" back.
    EXPECT_TRUE(state().manager.selections.at("old").enabled);
    ASSERT_EQ(p_.feature_set_option(nullptr, "old", "legacy", "speed", "5"), 1);
    EXPECT_EQ(state().manager.selections.at("old").values.at("speed"), "5");
    KeelLauncherCModOption o;
    ASSERT_EQ(p_.option_get(nullptr, "old", 0, &o), 1);
    EXPECT_STREQ(o.value, "5");
}

TEST_F(Provider, OptionsSwitchedOffByAnotherAndResourceStatus)
{
    store_.install(manifest("m", "1.0.0",
                            feature("f", true) +
                                "[[option]]\nfeature = \"f\"\nid = \"auto\"\nlabel = \"A\"\ntype = \"boolean\"\n"
                                "default = false\n[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"L\"\n"
                                "type = \"integer\"\nmin = 0\nmax = 9\ndefault = 2\ndisabled_by = \"auto\"\n"
                                "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"Art\"\n"));
    start();
    KeelLauncherCModOption o;
    // Index 1 is "level", the second option in the manifest. It is open while "auto" has its
    // default of false.
    ASSERT_EQ(p_.feature_option_get(nullptr, "m", "f", 1, &o), 1);
    EXPECT_EQ(o.disabled, 0);
    ASSERT_EQ(p_.feature_set_option(nullptr, "m", "f", "auto", "true"), 1);
    // The record is fetched again because it shows the state at the time of the call.
    ASSERT_EQ(p_.feature_option_get(nullptr, "m", "f", 1, &o), 1);
    EXPECT_EQ(o.disabled, 1);

    KeelLauncherCModResource r;
    ASSERT_EQ(p_.feature_resource_get(nullptr, "m", "f", 0, &r), 1);
    EXPECT_STREQ(r.status, "Not selected");
    const std::filesystem::path art = store_.write("art/a.png", "x");
    ASSERT_EQ(p_.feature_resource_set_path(nullptr, "m", "f", "art", art.c_str()), 1);
    ASSERT_EQ(p_.feature_resource_get(nullptr, "m", "f", 0, &r), 1);
    EXPECT_STREQ(r.status, "Selected");
    EXPECT_EQ(r.path_valid, 1);
    std::filesystem::remove(art);
    // A folder now stands where the file was. The path exists, but a resource has to be a file, so
    // it is reported as missing.
    std::filesystem::create_directory(art);
    ASSERT_EQ(p_.feature_resource_get(nullptr, "m", "f", 0, &r), 1);
    EXPECT_STREQ(r.status, "Selected path is missing");
    EXPECT_EQ(r.path_valid, 0);
}

TEST_F(Provider, TheErrorTextFollowsTheLastOperation)
{
    store_.install(manifest("m", "1.0.0", feature("f", true)));
    start();
    EXPECT_EQ(p_.select(nullptr, "m", "9.9.9"), 0);
    EXPECT_STREQ(p_.error(nullptr), "package version is not installed");
    // A successful call wipes the text left by the failed one, so the error has to be read before
    // the next operation.
    EXPECT_EQ(p_.select(nullptr, "m", "1.0.0"), 1);
    EXPECT_STREQ(p_.error(nullptr), "");
    EXPECT_EQ(p_.diagnostic_count(nullptr, "m", "f"), 0);  // nothing resolved before a commit
    // A null package id is refused with 0, like an unknown version.
    EXPECT_EQ(p_.select(nullptr, nullptr, "1.0.0"), 0);
    EXPECT_EQ(p_.package_extension, nullptr);

    // The state is altered by hand to a runtime that is not initialized and still carries an old
    // error. The netplay commit has nothing to do then, so it succeeds and clears the text.
    state().initialized = false;
    state().error = "old";
    EXPECT_EQ(p_.commit_netplay(nullptr, nullptr), 1);
    EXPECT_STREQ(p_.error(nullptr), "");
}

// Once a commit has recorded the disc, each change is resolved into the pending plan, and a
// conflict shows on both features with the other side named.
TEST_F(Provider, AConflictAfterACommitShowsOnBothFeatures)
{
    // Both packages patch the same address from the same expected bytes but to different values,
    // so they cannot both apply. The text stops inside the open quote of replace, and each install
    // adds its own bytes and the closing quote.
    const std::string write = "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80020000\n"
                              "expected = \"00000000\"\nreplace = \"";
    store_.install(manifest("a", "1.0.0", feature("f", true) + write + "11111111\"\n"));
    store_.install(manifest("b", "1.0.0", feature("f", false) + write + "22222222\"\n"));
    start();
    std::string error;
    // Feature b is still off at this point, so the commit meets no conflict. The one below arises
    // from enabling b afterwards.
    ASSERT_TRUE(mod_runtime_commit(store_.write("disc.bin", "d"), &error)) << error;
    ASSERT_EQ(p_.feature_enable(nullptr, "b", "f", 1), 1);
    ASSERT_EQ(p_.diagnostic_count(nullptr, "a", "f"), 1);
    ASSERT_EQ(p_.diagnostic_count(nullptr, "b", "f"), 1);
    KeelLauncherCModDiagnostic d;
    ASSERT_EQ(p_.diagnostic_get(nullptr, "a", "f", 0, &d), 1);
    EXPECT_EQ(d.severity, 2);
    ASSERT_EQ(p_.diagnostic_get(nullptr, "b", "f", 0, &d), 1);
    EXPECT_STREQ(d.other_package, "a");
    KeelLauncherCModFeature f;
    // Index 1 is b's feature, since the packages are listed in byte order.
    ASSERT_EQ(p_.feature_get(nullptr, 1, &f), 1);
    EXPECT_STREQ(f.package_id, "b");
    EXPECT_EQ(f.has_diagnostic, 1u);
}

}  // namespace
