// The resolver: the empty plan, a golden canonical text, the sentences of every kind of problem,
// the merging of identical contributions and the patch expansion rules.
#include <gtest/gtest.h>

#include <functional>

#include "mods/mod_canonical.h"
#include "mods/mod_plugins.h"
#include "tests/mods/mod_test_store.h"

namespace {

using namespace CorvaneV4;
using mods_test::feature;
using mods_test::manifest;

// It has the length and alphabet of a SHA-256 digest in hex, so it can serve as a disc identity
// and wherever a manifest needs a digest.
const std::string kDisc(64, 'd');

void plugin_callback() {}

// The plug-in and built-in resolver registries outlive a single test, so SetUp empties them before
// registering the one id the manifests here can use. Tests install packages into the store first,
// then scan and resolve.
class ModResolver : public ::testing::Test {
protected:
    void SetUp() override
    {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        // Without this registration a manifest naming psx.pgxp would fail as an unavailable
        // plug-in.
        mod_register_vblank_plugin("psx.pgxp", plugin_callback);
    }
    void TearDown() override { mod_clear_plugins_for_tests(); }

    // Packages must be installed before the call, because the scan is what brings them into the
    // manager. A failed scan is recorded as a test failure, but the resolve still runs.
    ModResolution scan_and_resolve(const std::string& exe = "", const std::string& disc = "")
    {
        std::string error;
        EXPECT_TRUE(store_.manager.scan(&error)) << error;
        return store_.manager.resolve("SLUS-00001", exe, disc);
    }

    mods_test::Store store_;
    // This reference binds to a member of store_, so it has to stay declared after it.
    ModPackageManager& m_ = store_.manager;
};

// A feature-style package with one feature "f" (on by default) and the given body.
std::string package(const std::string& id, const std::string& body, const std::string& version = "1.0.0")
{
    // The body is appended straight after the option table, so it must open with a table header of
    // its own; a bare key would land in option n. The default of 7 is the number the patch tests
    // below work with.
    return manifest(id, version,
                    feature("f", true) +
                        "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 255\n"
                        "default = 7\n" +
                        body);
}

std::string write_at(uint32_t address, const std::string& expected, const std::string& replace)
{
    // The address goes into the manifest in decimal, so 0x100 is written as 256, while the problem
    // sentences show it in hex.
    return "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) + "\nexpected = \"" +
           expected + "\"\nreplace = \"" + replace + "\"\n";
}

TEST_F(ModResolver, EmptyInstallIsASuccessWithTheOneLineFingerprint)
{
    const ModResolution plan = scan_and_resolve();
    EXPECT_TRUE(plan.ok);
    EXPECT_TRUE(plan.errors.empty() && plan.writes.empty() && plan.packages.empty());
    EXPECT_EQ(plan.fingerprint, fingerprint_text("source_disc=\n"));
    // The disc hash enters the text even with no package installed, so two discs give two
    // fingerprints.
    EXPECT_EQ(m_.resolve("x", "", kDisc).fingerprint, fingerprint_text("source_disc=" + kDisc + "\n"));
}

TEST_F(ModResolver, GoldenCanonicalText)
{
    const std::string payload = "xyz";
    // The payload must be in the package folder before the scan, and its digest in the manifest is
    // taken from this same text.
    store_.write("packages/gold/1.0.0/payload.bin", payload);
    const auto art = store_.write("art.png", "png");
    // The entries are declared out of canonical order on purpose: the fields run 6, 4, 0, and the
    // disc patch with order -1 comes after the main_exe ones. Feature g is off but still has an
    // option.
    const std::string body =
        feature("g", false) +
        "[[option]]\nfeature = \"g\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n"
        "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"Art\"\n" +
        write_at(0x80010000, "00000000", "11223344") +
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80020000\nexpected = \"0000000000000000\"\n"
        "fields = [{offset = 6, replace = \"00\"}, {offset = 4, option = \"n\", encoding = \"u8\"}, {offset = 0, replace = \"aa\"}]\n"
        "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\norder = -1\n"
        "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0x9300\nfile = \"payload.bin\"\nsha256 = \"" +
        fingerprint_text(payload) + "\"\n[[plugin]]\nfeature = \"f\"\nid = \"psx.pgxp\"\n";
    // The target names kDisc, so the resolve calls below must pass that hash for the package to
    // match.
    const std::string text = "format_version = 5\nid = \"gold\"\nversion = \"1.0.0\"\nname = \"Gold\"\n"
                             "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + kDisc + "\"\n" + feature("f", true) +
                             "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\n"
                             "max = 255\ndefault = 7\n" + body;
    store_.install("gold", "1.0.0", text);
    std::string error;
    ASSERT_TRUE(m_.scan(&error)) << error;
    ASSERT_TRUE(m_.set_feature_resource_path("gold", "f", "art", art, &error)) << error;

    const ModResolution plan = m_.resolve("SLUS-00001", "", kDisc);
    ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
    // Order -1 puts the disc_user write ahead of the main_exe ones. The sparse fields come out by
    // offset: 0 gives aa, and 4 gives 07 from the default of n. The field at 6 replaces 00 with
    // 00, which equals its guard byte, so it is not listed as owned. The disabled feature g still
    // contributes its state and its option value.
    const std::string golden = "source_disc=" + kDisc + "\n"
                               "gold@1.0.0\n"
                               "feature:f=enabled\n"
                               "feature:f:n=7\n"
                               "feature:g=disabled\n"
                               "feature:g:b=false\n"
                               "disc_user@0:00>01:gold:f\n"
                               "main_exe@80010000:00000000>11223344:gold:f\n"
                               "sparse_main_exe@80020000:guard=0000000000000000:owned=0=aa,4=07,:gold:f\n"
                               "disc_raw_overlay@9300:" + fingerprint_text(payload) + "::gold:f\n"
                               "plugin:psx.pgxp:gold:f\n"
                               "resource:gold:f:art=" + art.string() + "\n";
    // The text is compared before its hash, because a differing hash alone would not show which
    // line changed.
    EXPECT_EQ(canonical_resolution(plan.packages, m_.selections, plan.writes, plan.overlays, plan.derived_discs,
                                   plan.plugins, plan.resources, kDisc),
              golden);
    EXPECT_EQ(plan.fingerprint, fingerprint_text(golden));
    ASSERT_EQ(plan.overlays.size(), 1u);
    EXPECT_EQ(plan.overlays[0].payload, std::vector<uint8_t>(payload.begin(), payload.end()));

    // Off-feature option values count; so does the resource path.
    ModPackageManager& m = m_;
    // Feature g stays off while b goes from false to true, so only its option line in the
    // canonical text changes.
    ASSERT_TRUE(m.set_feature_option("gold", "g", "b", "true", &error));
    const std::string changed = m.resolve("SLUS-00001", "", kDisc).fingerprint;
    EXPECT_NE(changed, plan.fingerprint);
    // Resolving again with the same selection must give the same fingerprint.
    EXPECT_EQ(m.resolve("SLUS-00001", "", kDisc).fingerprint, changed);
}

// One row of the problem table. The select step runs between scan and resolve, and may be null
// when the default selection is enough.
struct Scenario {
    const char* what;
    std::vector<std::pair<std::string, std::string>> packages;  // id, manifest
    std::function<void(ModPackageManager&)> select;
    // The complete list in order; an empty list means that the plan must succeed.
    std::vector<std::string> errors;
};

TEST_F(ModResolver, ProblemSentences)
{
    // These manifests declare no feature, so their scenario switches the packages on itself
    // through enable.
    const std::string leg_disc = "[[derived_disc]]\npatch = \"p.vcdiff\"\npatch_sha256 = \"" + kDisc +
                                 "\"\noutput_size = 1\noutput_sha256 = \"" + kDisc + "\"\n";
    // The inner lambda copies ids because it is stored in the table and runs long after this call
    // has returned.
    const auto enable = [](std::vector<std::string> ids) {
        return [ids](ModPackageManager& m) {
            for (const std::string& id : ids)
                m.selections[id].enabled = true;
        };
    };
    // Ranges in the sentences exclude their end. In "collision", 11223344 and 11553344 differ only
    // in the second byte, giving 0x101-0x102. In "guard", a expects 00 at 0x103 where b expects
    // 05, giving 0x103-0x104. In "constraint", n is 9 and m stays at 8. In "plugin collision", a
    // names the plug-in twice within one feature without an error, and only the second owner is
    // reported. "agreeing spans" overlap at 0x102 with the same guard and the same new bytes, so
    // they are no conflict.
    const Scenario scenarios[] = {
        {"cycle", {{"a", package("a", "[[dependency]]\nid = \"b\"\n")}, {"b", package("b", "[[dependency]]\nid = \"a\"\n")}},
         nullptr, {"dependency cycle includes a"}},
        {"range", {{"a", package("a", "[[dependency]]\nid = \"b\"\nversion = \"^1.0.0\"\n")}, {"b", package("b", "", "2.0.0")}},
         nullptr, {"a requires b ^1.0.0"}},
        {"missing dependency and conflict",
         {{"a", package("a", "[[dependency]]\nid = \"c\"\n", "1.0.0")},
          {"b", manifest("b", "1.0.0", feature("f", true), 5, "conflicts = [\"a\"]\n")}},
         nullptr, {"a requires enabled package c", "b conflicts with a"}},
        {"target",
         {{"x", "format_version = 1\nid = \"x\"\nversion = \"1.0.0\"\nname = \"X\"\n[[target]]\ngame_id = \"*\"\n"
                "exe_sha256 = \"" + kDisc + "\"\n" + feature("f", true)}},
         nullptr, {"package does not target this game/image: x"}},
        {"pinned version", {{"x", package("x", "")}}, [](ModPackageManager& m) { m.selections["x"].version = "9.0.0"; },
         {"selected package/version is not installed: x"}},
        {"stored value", {{"x", package("x", "")}},
         [](ModPackageManager& m) { m.selections["x"].features["f"].values["n"] = "256"; }, {"x/f: invalid value for n"}},
        {"constraint",
         {{"x", package("x", "[[option]]\nfeature = \"f\"\nid = \"m\"\nlabel = \"M\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
                             "default = 8\n[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n"
                             "direction = \"nondecreasing\"\noptions = [\"n\", \"m\"]\n")}},
         [](ModPackageManager& m) { m.selections["x"].features["f"].values["n"] = "9"; },
         {"x/f: N must be less than or equal to M"}},
        {"builtin", {{"x", manifest("x", "1.0.0", feature("f", true), 5, "resolver = \"builtin:fast\"\n")}}, nullptr,
         {"x: built-in resolver is unavailable: fast"}},
        {"plugin", {{"x", package("x", "[[plugin]]\nfeature = \"f\"\nid = \"psx.none\"\n")}}, nullptr,
         {"x/f: trusted plugin is unavailable: psx.none"}},
        {"plugin collision",
         {{"a", package("a", "[[plugin]]\nfeature = \"f\"\nid = \"psx.pgxp\"\n[[plugin]]\nfeature = \"f\"\nid = \"psx.pgxp\"\n")},
          {"b", package("b", "[[plugin]]\nfeature = \"f\"\nid = \"psx.pgxp\"\n")}},
         nullptr, {"b/f collides at plugin:psx.pgxp with a/f"}},
        {"required resource", {{"x", package("x", "[[resource]]\nfeature = \"f\"\nid = \"bios\"\nlabel = \"B\"\nrequired = true\n")}},
         nullptr, {"x/f: required resource not selected: bios"}},
        {"two derived discs", {{"a", manifest("a", "1.0.0", leg_disc, 1)}, {"b", manifest("b", "1.0.0", leg_disc, 1)}},
         enable({"a", "b"}), {"more than one derived-disc provider is active: a, b"}},
        {"collision", {{"a", package("a", write_at(0x100, "00000000", "11223344"))}, {"b", package("b", write_at(0x100, "00000000", "11553344"))}},
         nullptr, {"b/f collides at main_exe:0x101-0x102 with a/f"}},
        {"guard", {{"a", package("a", write_at(0x100, "00000000", "11000000"))}, {"b", package("b", write_at(0x102, "0005", "0006"))}},
         nullptr, {"b/f has an incompatible guard at main_exe:0x103-0x104 with a/f"}},
        {"control byte in a choice value",
         {{"x", package("x", "[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\n"
                             "default = \"a\\nb\"\n[[option.choice]]\nvalue = \"a\\nb\"\nlabel = \"A\"\n")}},
         nullptr, {"x/f: option value holds a control character: c"}},
        {"control byte in a stored resource path",
         {{"x", package("x", "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"Art\"\n")}},
         [](ModPackageManager& m) { m.selections["x"].features["f"].resources["art"] = "/tmp/a\tb"; },
         {"x/f: resource path holds a control character: art"}},
        {"identical writes merge", {{"a", package("a", write_at(0x100, "00000000", "11223344"))}, {"b", package("b", write_at(0x100, "00000000", "11223344"))}},
         nullptr, {}},
        {"agreeing spans", {{"a", package("a", write_at(0x100, "00000000", "11223344"))}, {"b", package("b", write_at(0x102, "0000", "3344"))}},
         nullptr, {}},
    };
    for (const Scenario& s : scenarios) {
        // A store for each scenario keeps packages and selections from leaking into the next one;
        // the plug-in registry from SetUp is shared.
        mods_test::Store store;
        for (const auto& [id, text] : s.packages) {
            store.install(text);
            // A derived-disc manifest names a patch file, which has to be in the package folder
            // before the scan.
            if (text.find("p.vcdiff") != std::string::npos)
                store.write("packages/" + id + "/1.0.0/p.vcdiff", "patch");
        }
        std::string error;
        ASSERT_TRUE(store.manager.scan(&error)) << s.what << ": " << error;
        // If the scan dropped a manifest, a scenario that expects no errors could pass with
        // nothing to resolve.
        ASSERT_EQ(store.manager.packages.size(), s.packages.size()) << s.what;
        // A null select becomes an empty std::function, and calling that would throw.
        if (s.select)
            s.select(store.manager);
        // No executable hash is given, which is what makes the "target" scenario fail, since its
        // package asks for one.
        const ModResolution plan = store.manager.resolve("SLUS-00001", "", "");
        const std::vector<std::string>& expected = s.errors;
        // The whole list is compared, so an extra sentence or a different order fails as well.
        EXPECT_EQ(plan.errors, expected) << s.what;
        EXPECT_EQ(plan.ok, expected.empty()) << s.what;
        // A fingerprint exists exactly when the plan succeeded.
        EXPECT_EQ(plan.fingerprint.empty(), !plan.ok) << s.what;
        if (!plan.ok) {
            // A failed resolution must not hand out a partial plan, even where some packages were
            // fine.
            EXPECT_TRUE(plan.writes.empty() && plan.packages.empty() && plan.plugins.empty()) << s.what;
        }
    }
}

TEST_F(ModResolver, SettersRefuseControlBytesAndKeepTheSelection)
{
    store_.install(package("x", "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"Art\"\n"));
    // The file really exists under this name, so the refusal below is about the newline and not
    // about a missing file.
    const auto odd = store_.write("a\nb.png", "png");
    std::string error;
    ASSERT_TRUE(m_.scan(&error)) << error;
    EXPECT_FALSE(m_.set_feature_resource_path("x", "f", "art", odd, &error));
    EXPECT_EQ(error, kControlBytePath);
    // 7 is within the option's range, so only the trailing newline can cause the refusal. The
    // canonical text holds one entry per line, and a newline inside a value would break that.
    EXPECT_FALSE(m_.set_feature_option("x", "f", "n", "7\n", &error));
    EXPECT_EQ(error, kControlByteValue);
    // Looking at the selection directly shows that the refused path and value were not stored,
    // which is why the resolve below still succeeds on defaults.
    EXPECT_TRUE(m_.selections["x"].features["f"].resources.empty());
    EXPECT_TRUE(m_.selections["x"].features["f"].values.empty());
    EXPECT_TRUE(m_.resolve("SLUS-00001", "", "").ok);
}

TEST_F(ModResolver, ConflictDiagnosticNamesBothOwners)
{
    store_.install("a", "1.0.0", package("a", write_at(0x100, "00000000", "11223344")));
    store_.install("b", "1.0.0", package("b", write_at(0x100, "00000000", "11553344")));
    const ModResolution plan = scan_and_resolve();
    // Two packages take part, but one collision yields one diagnostic, seen from the later owner.
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    const ModResolution::Diagnostic& d = plan.diagnostics[0];
    EXPECT_EQ(d.message, plan.errors.at(0));
    EXPECT_EQ(d.resource, "main_exe:0x101-0x102");
    // Joined in one string: package b, feature f, then the other side, package a, feature f.
    EXPECT_EQ(d.package_id + d.feature_id + d.other_package_id + d.other_feature_id, "bfaf");
}

TEST_F(ModResolver, DependenciesComeFirstInThePlan)
{
    // Sorted by id the order would be app, core, zlib, and app lists zlib before core, so neither
    // order gives the right answer by accident.
    store_.install("app", "1.0.0", package("app", "[[dependency]]\nid = \"zlib\"\n[[dependency]]\nid = \"core\"\n"));
    store_.install("core", "1.0.0", package("core", ""));
    store_.install("zlib", "1.0.0", package("zlib", "[[dependency]]\nid = \"core\"\n"));
    const ModResolution plan = scan_and_resolve();
    ASSERT_TRUE(plan.ok);
    std::string order;
    for (const ModPackage* p : plan.packages)
        order += p->id + " ";
    // app needs zlib and zlib needs core, so core leads. It appears once although two packages
    // require it.
    EXPECT_EQ(order, "core zlib app ");
}

TEST_F(ModResolver, ValuePatchExpansion)
{
    // Three ways to write option n: a 16-bit value plus 7 placed one byte into the guard, a 32-bit
    // value split over a lui/ori pair, and a single plain byte. The guard of the last one is 07,
    // the same as the default of n.
    const std::string value_patch =
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x200\nexpected = \"07000000\"\n"
        "replace_from = {option = \"n\", encoding = \"u16le\", offset = 1, addend = 7, omit_when_default = true}\n"
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x300\nexpected = \"0180023c 3412 4234\"\n"
        "fields = [{offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\", addend = 0}]\n"
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x400\nexpected = \"07\"\n"
        "replace_from = {option = \"n\", encoding = \"u8\"}\n";
    store_.install("v", "1.0.0", package("v", value_patch));
    ModResolution plan = scan_and_resolve();
    ASSERT_EQ(m_.packages.size(), 1u);
    // Stop here on failure, because the checks below index into the plan's writes.
    ASSERT_TRUE(plan.ok) << plan.errors.at(0);
    // At the default (7) the first patch is left out, the third changes nothing, the typed pair writes.
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].position, 0x300u);
    ASSERT_EQ(plan.writes[0].fields.size(), 2u);
    // As a 32-bit value 7 has the upper half 0x0000, which goes into the lui immediate, and the
    // lower half 0x0007, which goes into the ori immediate as 07 00. Each field covers only the
    // two immediate bytes, so the opcode and register bytes stay as they are.
    EXPECT_EQ(plan.writes[0].fields[0].replace, (std::vector<uint8_t>{0x00, 0x00}));
    EXPECT_EQ(plan.writes[0].fields[1].replace, (std::vector<uint8_t>{0x07, 0x00}));

    std::string error;
    ASSERT_TRUE(m_.set_feature_option("v", "f", "n", "200", &error));
    plan = m_.resolve("SLUS-00001", "", "");
    ASSERT_TRUE(plan.ok);
    // Away from the default all three patches write, in address order: 0x200, 0x300, 0x400.
    ASSERT_EQ(plan.writes.size(), 3u);
    // 200 plus the addend 7 is 207, stored low byte first at offsets 1 and 2. The bytes at 0 and 3
    // are filled in from the guard.
    EXPECT_EQ(plan.writes[0].replace, (std::vector<uint8_t>{0x07, 207, 0x00, 0x00}));
    EXPECT_EQ(plan.writes[2].replace, std::vector<uint8_t>{200});
}

TEST_F(ModResolver, OverlayChangedAfterInstallation)
{
    // The first payload matches the digest in the manifest, so the scan has nothing to object to.
    store_.write("packages/o/1.0.0/p.bin", "abc");
    store_.install("o", "1.0.0",
                   "format_version = 5\nid = \"o\"\nversion = \"1.0.0\"\nname = \"O\"\n[[target]]\ngame_id = \"*\"\n"
                   "disc_sha256 = \"" + kDisc + "\"\n" + feature("f", true) +
                       "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"p.bin\"\nsha256 = \"" +
                       fingerprint_text("abc") + "\"\n");
    std::string error;
    ASSERT_TRUE(m_.scan(&error)) << error;
    // The new text is as long as the old one, so only the digest can tell them apart.
    store_.write("packages/o/1.0.0/p.bin", "abd");
    // There is no second scan, so the error shows that resolving checks the payload as it is on
    // disk at that moment.
    const ModResolution plan = m_.resolve("SLUS-00001", "", kDisc);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"o/f: overlay payload changed after installation"});
}

// This test has no fixture, so it empties the registry itself at both ends; otherwise its
// callbacks would stay registered for later tests.
TEST(ModPlugins, Registry)
{
    mod_clear_plugins_for_tests();
    // A static can be used without a capture, and only lambdas without captures convert to the
    // plain function pointers the registry takes.
    static int calls = 0;
    void (*first)() = [] { calls += 1; };
    // The steps of 1 and 100 let the total tell which callback ran.
    void (*second)() = [] { calls += 100; };
    EXPECT_TRUE(mod_register_activation_plugin("psx.cd-speed", first));
    EXPECT_FALSE(mod_register_activation_plugin("psx.cd-speed", second));
    // Activation and vblank callbacks are kept apart, so an id taken for one kind is still free
    // for the other.
    EXPECT_TRUE(mod_register_vblank_plugin("psx.cd-speed", second));
    mod_invoke_activation_plugin("psx.cd-speed");
    // A total of 1 means the refused duplicate did not replace the first callback, and the vblank
    // callback under the same id was not run.
    EXPECT_EQ(calls, 1);
    // Invoking an unknown id does nothing and must not create an entry for it, as the next two
    // checks confirm.
    mod_invoke_vblank_plugin("psx.unknown");
    EXPECT_FALSE(mod_plugin_registered("psx.unknown"));
    EXPECT_EQ(registered_plugins().count("psx.unknown"), 0u);
    // Refused are an upper-case letter, a slash, a leading dot and a length of 97; the next
    // registration shows that 96 still passes.
    for (const std::string& bad : {std::string("Psx"), std::string("a/b"), std::string(".a"), std::string(97, 'a')})
        EXPECT_FALSE(mod_register_vblank_plugin(bad, first)) << bad;
    EXPECT_TRUE(mod_register_vblank_plugin(std::string(96, 'a'), first));
    // The C entry points answer 0 or 1 and refuse a null id or a null callback.
    EXPECT_EQ(psx_mod_register_vblank_plugin(nullptr, first), 0);
    EXPECT_EQ(psx_mod_register_vblank_plugin("psx.x", nullptr), 0);
    EXPECT_EQ(psx_mod_register_activation_plugin("psx.x", first), 1);
    EXPECT_FALSE(mod_register_builtin_resolver("fast", nullptr));
    mod_clear_plugins_for_tests();
}

}  // namespace
