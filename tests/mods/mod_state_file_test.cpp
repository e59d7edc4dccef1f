// state.toml: the exact text written, a round trip through save and load, and the load refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/mods/mod_test_store.h"

namespace {

using namespace CorvaneV4;
using mods_test::feature;
using mods_test::manifest;

TEST(ModStateFile, EmptySelectionsWriteOneLine)
{
    mods_test::Store store;
    std::string error;
    ASSERT_TRUE(store.manager.save_state(&error)) << error;
    EXPECT_EQ(corvane_test::TempFolder::read(store.root() / "state.toml"), "format_version = 2\n");
    // The text goes through a temporary file beside the target, which must not stay behind after a
    // save.
    EXPECT_FALSE(std::filesystem::exists(store.root() / "state.toml.tmp"));
}

TEST(ModStateFile, WritesAndReadsBackSelections)
{
    mods_test::Store store;
    // This package has an option and no features, so its choices are saved in its package table.
    // The next one has two features, and each gets a feature table of its own.
    store.install("leg", "1.0.0", manifest("leg", "1.0.0", "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"boolean\"\n"));
    store.install("sty", "1.0.0", manifest("sty", "1.0.0", feature("f", true) + feature("g", false)));
    ModPackageManager& m = store.manager;
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    ASSERT_TRUE(m.set_enabled("leg", true, &error));
    m.selections["leg"].values["a.b"] = "q\"b\\n\nt\tz\x01\x7f";
    m.selections["sty"].features["f"].values["x"] = "1";
    m.selections["sty"].features["g"].resources["art"] = "/tmp/art file.png";
    // No such package is installed. Its version survives the save, but the enabled flag set below
    // is not written and reads back as false.
    m.selections["gone"].version = "3.0.0";
    m.selections["gone"].enabled = true;
    ASSERT_TRUE(m.save_state(&error)) << error;

    // Packages come out in id order, gone, leg, sty, and the feature tables follow their package.
    // The test sets no enabled flag on f or g, yet both are written, with the values of their
    // manifest defaults.
    EXPECT_EQ(corvane_test::TempFolder::read(store.root() / "state.toml"),
              "format_version = 2\n"
              "\n[[package]]\nid = \"gone\"\nversion = \"3.0.0\"\n"
              "\n[[package]]\nid = \"leg\"\nenabled = true\n[package.values]\n"
              "\"a.b\" = \"q\\\"b\\\\n\\nt\tz\\u0001\\u007F\"\n"
              "\n[[package]]\nid = \"sty\"\n"
              "\n[[feature]]\npackage_id = \"sty\"\nid = \"f\"\nenabled = true\n[feature.values]\nx = \"1\"\n"
              "\n[[feature]]\npackage_id = \"sty\"\nid = \"g\"\nenabled = false\n[feature.resources]\n"
              "art = \"/tmp/art file.png\"\n");

    // Copied before the load, which refills the very map the later checks compare against.
    const ModSelectionMap saved = m.selections;
    ASSERT_TRUE(m.load_state(&error)) << error;
    EXPECT_EQ(m.selections["leg"].values, saved.at("leg").values);
    EXPECT_TRUE(m.selections["leg"].enabled);
    EXPECT_FALSE(m.selections["gone"].enabled);
    EXPECT_EQ(m.selections["gone"].version, "3.0.0");
    // Having an enabled key in the file is what marks the choice as set, whichever value it holds.
    EXPECT_TRUE(m.selections["sty"].features["f"].enabled_set);
    EXPECT_TRUE(m.selections["sty"].features["f"].enabled);
    EXPECT_EQ(m.selections["sty"].features["g"].resources, saved.at("sty").features.at("g").resources);
}

TEST(ModStateFile, LoadCases)
{
    // A sentence of "?" means the load must fail but only the path in front of the message is
    // checked, not the wording after it.
    struct Case {
        const char* text;
        std::string sentence;  // empty: the load succeeds
    };
    // The last row carries the same bad feature id, F, that is refused under version 2. It loads
    // because the feature rules are not applied to a version 1 file.
    const Case cases[] = {
        {"format_version = 3\n", "unsupported state format_version"},
        {"[[package]]\nid = \"a\"\n", "?"},
        {"format_version = 2\n[[package]]\nid = \"A\"\n", "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \"a\"\nvalues = {x = 3.5}\n", "state option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"F\"\nenabled = true\n", "invalid state feature identity"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n", "?"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nvalues = {x = [1]}\n",
         "state feature option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = {R = \"x\"}\n",
         "invalid state feature resource id"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = {r = 1}\n",
         "state feature resource paths must be strings"},
        {"format_version = 1\n[[feature]]\npackage_id = \"a\"\nid = \"F\"\n", ""},
    };
    for (const Case& c : cases) {
        // Each row gets a new store, so selections from an earlier row cannot affect it.
        mods_test::Store store;
        const auto path = store.write("state.toml", c.text);
        std::string error;
        const bool ok = store.manager.load_state(&error);
        EXPECT_EQ(ok, c.sentence.empty()) << c.text;
        if (c.sentence == "?") {
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix test.
            EXPECT_EQ(error.rfind(path.string() + ": ", 0), 0u) << c.text;
        } else if (!ok) {
            EXPECT_EQ(error, path.string() + ": " + c.sentence) << c.text;
        }
    }

    mods_test::Store store;
    // Package a appears twice and the later table replaces the earlier one whole: the version is
    // 1.0.0 and the values n and b are gone. Feature f belongs to z, which has no package table,
    // and still creates an entry for z.
    store.write("state.toml",
                "format_version = 2\n[[package]]\nid = \"a\"\nenabled = \"true\"\nvalues = {n = 3, b = false}\n"
                "[[package]]\nid = \"a\"\nversion = \"1.0.0\"\n"
                "[[feature]]\npackage_id = \"z\"\nid = \"f\"\nenabled = false\n");
    std::string error;
    ASSERT_TRUE(store.manager.load_state(&error)) << error;
    // A reference to the manager's own map, so the checks after the second load below see the new
    // contents.
    const ModSelectionMap& s = store.manager.selections;
    EXPECT_EQ(s.at("a").version, "1.0.0");
    EXPECT_TRUE(s.at("a").values.empty());
    EXPECT_TRUE(s.at("z").features.at("f").enabled_set);

    // The string "true" is not a boolean, so enabled stays false without failing the load. Scalar
    // values are kept as text, 3 as "3" and false as "false".
    store.write("state.toml", "format_version = 2\n[[package]]\nid = \"a\"\nenabled = \"true\"\nvalues = {n = 3, b = false}\n");
    ASSERT_TRUE(store.manager.load_state(&error)) << error;
    EXPECT_FALSE(s.at("a").enabled);
    EXPECT_EQ(s.at("a").values.at("n"), "3");
    EXPECT_EQ(s.at("a").values.at("b"), "false");
}

// A save that changes nothing leaves the file alone (the same file, not a rewritten copy); a changed
// selection replaces it.
TEST(ModStateFile, IsWrittenOnlyWhenTheSelectionsChange)
{
    mods_test::Store store;
    const std::filesystem::path path = store.root() / "state.toml";
    // The inode number tells an untouched file from a new one with the same text, which reading
    // the contents could not.
    const auto inode = [&] {
        struct stat st{};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    };
    std::string error;
    ASSERT_TRUE(store.manager.save_state(&error)) << error;
    const ino_t first = inode();
    ASSERT_TRUE(store.manager.save_state(&error)) << error;
    EXPECT_EQ(inode(), first);
    store.manager.selections["a"].version = "1.0.0";
    ASSERT_TRUE(store.manager.save_state(&error)) << error;
    // The replacement is created while the old file still exists, so the two cannot share an inode
    // number.
    EXPECT_NE(inode(), first);
    EXPECT_NE(corvane_test::TempFolder::read(path).find("id = \"a\""), std::string::npos);
}

TEST(ModStateFile, PublishesOverSomethingARenameCannotReplace)
{
    mods_test::Store store;
    // A rename cannot put a plain file over a directory, so the save has to clear the directory
    // out of the way before state.toml can appear.
    std::filesystem::create_directories(store.root() / "state.toml");
    std::string error;
    ASSERT_TRUE(store.manager.save_state(&error)) << error;
    EXPECT_EQ(corvane_test::TempFolder::read(store.root() / "state.toml"), "format_version = 2\n");
}

}  // namespace
