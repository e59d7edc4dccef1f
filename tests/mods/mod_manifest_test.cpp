// The manifest reader: a table of faulty manifests, each refused with its path and the sentence of
// the first check it fails, and well-formed manifests read into their records.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_package_manager.h"
#include "mods/mod_values.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace CorvaneV4;

// Has the shape of a lowercase SHA-256, so it passes format checks as a disc hash, and it also
// serves as a checksum that does not match the payload.
const std::string kDisc(64, 'd');

// Builds the smallest manifest with a target. The extra keys go in before [[target]], because in
// TOML a key written after a table header belongs to that table and would no longer be read as a
// top-level key.
std::string head(int format, const std::string& extra_keys = "")
{
    return "format_version = " + std::to_string(format) + "\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n" +
           extra_keys + "[[target]]\ngame_id = \"SLUS-00001\"\ndisc_sha256 = \"" + kDisc + "\"\n";
}

// A feature-style manifest with feature "f", an integer option "n" (0..300) and a boolean "b".
// `top` holds top-level keys, which must come before the first table.
std::string styled(int format, const std::string& body, const std::string& top = "")
{
    // The bounds of n are chosen for the faults below. A step of 2 makes 3 unselectable, and a
    // maximum of 300 does not fit one byte. Option b has no default, and later tables can be
    // appended through the body.
    return head(format, top) +
           "[[feature]]\nid = \"f\"\nname = \"F\"\n"
           "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 300\nstep = 2\n"
           "default = 0\n"
           "[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n" +
           body;
}

// Starts a main_exe patch with a four-byte guard and leaves out what to write. The caller's keys
// supply a carrier (replace, replace_from or fields) and any conditions; with no keys the patch is
// itself faulty. Sizes in the table are measured against these four bytes: a u16le at offset 3
// would need byte 4, one past the end.
std::string patch(const std::string& keys)
{
    return "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00000000\"\n" + keys;
}

// One row of the table: a label shown when the row fails, the manifest text, and the error
// expected after the path prefix.
struct BadManifest {
    const char* what;
    std::string text;
    std::string sentence;
};

class ModManifest : public ::testing::Test {
protected:
    // Each call replaces the same manifest, so the path stays constant within a test and files
    // placed next to it, such as the overlay payload, remain available.
    std::filesystem::path write(const std::string& text) { return folder_.write("pkg/manifest.toml", text); }
    corvane_test::TempFolder folder_{"mod_manifest"};
};

// Many rows carry more than one fault or sit close to another check, so the table also pins the
// order of the checks. A format of 9 with a bad link reports the link, and an unknown option with
// a typed encoding in format 2 reports the format. Moving a check in the reader can change which
// sentence a row gets.
TEST_F(ModManifest, RefusesEachFaultWithItsSentence)
{
    const std::string payload = "payload";
    // The true hash of the payload file. Rows about a later overlay check need it, or they would
    // stop at the checksum first.
    const std::string payload_sha = fingerprint_text(payload);
    folder_.write("pkg/payload.bin", payload);
    // Ends inside the [[overlay]] table, so each row can append its own file, hash and condition
    // keys.
    const std::string overlay_keys = "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\n";
    // Well formed apart from naming a patch file that is never written, so the row reaches the
    // check for a missing asset. It has no feature key because this table is accepted only in
    // packages without features.
    const std::string legacy_derived =
        "[[derived_disc]]\npatch = \"patch.vcdiff\"\npatch_sha256 = \"" + kDisc + "\"\noutput_size = 1\noutput_sha256 = \"" +
        kDisc + "\"\n";

    // UTF-8 errors give a zero-based byte offset: the text before the bad author byte is 73 bytes
    // long, hence byte 73. Format 4294967297 would become 1 if cut to 32 bits, so it must be
    // checked at full width. With step 3 from 0 the choices are 0, 3, 6 and 9, which leaves out a
    // default of 10. Four bytes at 2350 end at 2354, past a raw sector of 2352 bytes. Three bytes
    // at 0xFFFFFFFE run past the 32-bit limit. An empty array such as "plugin = []" already counts
    // as using the key.
    const BadManifest cases[] = {
        {"not UTF-8", "'\xac'D\n", "not UTF-8 text (byte 1)"},
        {"overlong UTF-8", head(1, "author = \"\xc0\xaf\"\n"), "not UTF-8 text (byte 73)"},
        {"author links come before the format check",
         "format_version = 9\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n"
         "[[author_link]]\nname = \"Home\"\nurl = \"ftp://example.org\"\n",
         "author link URL must use http or https"},
        {"duplicate link", head(1) + "[[author_link]]\nname = \"A\"\nurl = \"https://a\"\n[[author_link]]\nname = \"A\"\nurl = \"http://b\"\n",
         "empty or duplicate author link name"},
        {"source url", head(1, "source_url = \"ftp://x\"\n"), "source URL must use http or https"},
        {"format 0", "format_version = 0\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n", "unsupported format_version"},
        {"format 6", "format_version = 6\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n", "unsupported format_version"},
        {"format 2^32+1", "format_version = 4294967297\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n",
         "unsupported format_version"},
        {"id", "format_version = 1\nid = \"Demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n", "invalid package id"},
        {"version", "format_version = 1\nid = \"demo\"\nversion = \"1.0\"\nname = \"Demo\"\n", "invalid semantic version"},
        {"name", "format_version = 1\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"\"\n", "package name is empty"},
        {"resolver", head(1, "resolver = \"magic\"\n"), "resolver must be declarative or builtin:<id>"},
        {"save", head(1, "save_compatibility = \"private\"\n"), "save_compatibility must be shared or isolated"},
        {"empty game id", head(1) + "[[target]]\ngame_id = \"\"\n", "target game_id is empty"},
        {"no target", "format_version = 1\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n",
         "package has no [[target]] entries"},
        {"dependency", head(1) + "[[dependency]]\nid = \"Base\"\n", "invalid dependency id"},
        {"conflict", head(1, "conflicts = [\"ok\", \"Bad\"]\n"), "invalid conflict id"},
        {"empty features", head(1, "feature = []\n"), "package has no [[feature]] entries"},
        {"duplicate feature", head(1) + "[[feature]]\nid = \"f\"\nname = \"F\"\n[[feature]]\nid = \"f\"\nname = \"G\"\n",
         "invalid or duplicate feature id"},
        {"feature name", head(1) + "[[feature]]\nid = \"f\"\nname = \"\"\n", "feature name is empty"},
        {"option feature", styled(1, "[[option]]\nfeature = \"g\"\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\n"),
         "option references unknown feature"},
        {"duplicate option", styled(1, "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"X\"\ntype = \"boolean\"\n"),
         "invalid or duplicate option id"},
        {"boolean default", styled(1, "[[option]]\nfeature = \"f\"\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\ndefault = \"yes\"\n"),
         "boolean default must be true or false"},
        {"choice default",
         styled(1, "[[option]]\nfeature = \"f\"\nid = \"x\"\nlabel = \"X\"\ntype = \"choice\"\ndefault = \"c\"\n"
                   "choice = [{value = \"a\", label = \"A\"}]\n"),
         "choice default is not declared"},
        {"integer grid",
         styled(1, "[[option]]\nfeature = \"f\"\nid = \"x\"\nlabel = \"X\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 10\n"),
         "invalid integer bounds/default"},
        {"option type", styled(1, "[[option]]\nfeature = \"f\"\nid = \"x\"\nlabel = \"X\"\ntype = \"float\"\n"),
         "unknown option type"},
        {"disabled_by self",
         styled(1, "[[option]]\nfeature = \"f\"\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\ndisabled_by = \"x\"\n"),
         "option disabled_by references itself"},
        {"disabled_by integer",
         styled(1, "[[option]]\nfeature = \"f\"\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\ndisabled_by = \"n\"\n"),
         "option disabled_by must name a boolean option in the same feature"},
        {"resources need 5", styled(4, "", "resource = []\n"), "resources require format_version 5"},
        {"resource format",
         styled(5, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"zip\"\n"),
         "resource format must be file or directory"},
        {"constraints need 3", styled(2, "", "constraint = []\n"), "constraints require format_version 3"},
        {"constraint defaults",
         styled(3, "[[option]]\nfeature = \"f\"\nid = \"lo\"\nlabel = \"Low\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 5\n"
                   "[[option]]\nfeature = \"f\"\nid = \"hi\"\nlabel = \"High\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 3\n"
                   "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                   "options = [\"lo\", \"hi\"]\n"),
         "constraint defaults are invalid: Low must be less than or equal to High"},
        {"duplicate constraint option",
         styled(3, "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                   "options = [\"n\", \"n\"]\n"),
         "ordered_integer contains a duplicate option"},
        {"requires_feature needs 4",
         styled(3, "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n"),
         "requires_feature constraints require format_version 4"},
        {"requires value",
         styled(4, "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n"
                   "requires_option = \"b\"\nrequires_value = \"maybe\"\n"),
         "requires_feature references invalid option value"},
        {"patch target", styled(1, "[[patch]]\nfeature = \"f\"\ntarget = \"ram\"\naddress = 0\nexpected = \"00\"\nreplace = \"11\"\n"),
         "patch target must be main_exe, disc_raw, or disc_user"},
        {"patch carriers", styled(1, patch("")), "patch requires exactly one of replace, replace_from, or fields"},
        {"replace length", styled(1, patch("replace = \"1111\"\n")), "patch expected/replace must be equal-length non-empty hex"},
        {"raw sector boundary",
         styled(1, "[[patch]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = 2350\nexpected = \"00000000\"\nreplace = \"01010101\"\n"),
         "disc patch may not cross a sector boundary"},
        {"guest address space",
         styled(1, "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0xFFFFFFFE\nexpected = \"000000\"\nreplace = \"010101\"\n"),
         "main_exe patch exceeds 32-bit guest address space"},
        {"replace_from needs 2", styled(1, patch("replace_from = {option = \"n\", encoding = \"u8\"}\n")),
         "replace_from requires format_version 2"},
        {"replace_from key", styled(2, patch("replace_from = {option = \"n\", encoding = \"u8\", bogus = 1}\n")),
         "replace_from has unknown field: bogus"},
        {"replace_from typed before lookup", styled(2, patch("replace_from = {option = \"zz\", encoding = \"mips_lui_ori_u32\"}\n")),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"replace_from option", styled(2, patch("replace_from = {option = \"b\", encoding = \"u8\"}\n")),
         "replace_from must reference a same-feature integer option"},
        {"replace_from range", styled(2, patch("replace_from = {option = \"n\", encoding = \"u16le\", offset = 3}\n")),
         "replace_from value exceeds expected byte range"},
        {"replace_from fit", styled(2, patch("replace_from = {option = \"n\", encoding = \"u8\"}\n")),
         "replace_from option range/addend does not fit encoding"},
        {"typed pair size", styled(3, patch("replace_from = {option = \"n\", encoding = \"mips_lui_ori_u32\"}\n")),
         "replace_from value exceeds expected byte range"},
        {"typed pair link",
         styled(3, "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"0000023c 1234a334\"\n"
                   "replace_from = {option = \"n\", encoding = \"mips_lui_ori_u32\"}\n"),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"sparse needs 4", styled(3, patch("fields = [{offset = 0, replace = \"11\"}]\n")),
         "sparse patch fields require format_version 4"},
        {"sparse empty", styled(4, patch("fields = []\n")), "sparse patch fields must not be empty"},
        {"sparse addend only", styled(4, patch("fields = [{offset = 0, addend = 1}]\n")),
         "sparse dynamic field requires option and encoding"},
        {"sparse replace and addend", styled(4, patch("fields = [{offset = 0, replace = \"11\", addend = 1}]\n")),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"sparse key", styled(4, patch("fields = [{offset = 0, replace = \"11\", size = 1}]\n")),
         "sparse patch field has unknown field: size"},
        {"sparse overlap", styled(4, patch("fields = [{offset = 0, replace = \"1111\"}, {offset = 1, replace = \"22\"}]\n")),
         "sparse patch fields overlap"},
        {"sparse beyond guard", styled(4, patch("fields = [{offset = 3, replace = \"1111\"}]\n")),
         "sparse patch field exceeds expected guard"},
        {"when_integer grid",
         styled(4, patch("replace = \"11111111\"\nwhen_integer = {option = \"n\", op = \"eq\", value = 3}\n")),
         "when_integer equality value is not selectable"},
        {"when_integer bounds",
         styled(4, patch("replace = \"11111111\"\nwhen_integer = {option = \"n\", op = \"lt\", value = 301}\n")),
         "when_integer value is outside option bounds"},
        {"half condition", styled(1, patch("replace = \"11111111\"\nwhen_option = \"b\"\n")),
         "patch condition requires both when_option and when_value"},
        {"conflicting conditions",
         styled(1, patch("replace = \"11111111\"\nwhen_option = \"b\"\nwhen_value = \"true\"\nwhen = {b = \"false\"}\n")),
         "patch has conflicting conditions for b"},
        {"unknown condition option", styled(1, patch("replace = \"11111111\"\nwhen = {zz = \"1\"}\n")),
         "patch references unknown option"},
        {"condition value", styled(1, patch("replace = \"11111111\"\nwhen = {n = \"3\"}\n")),
         "patch condition has invalid option value"},
        {"overlay in legacy", head(4, "overlay = []\n"), "disc overlays require explicit [[feature]] ownership"},
        {"overlay unsafe", styled(4, overlay_keys + "file = \"../payload.bin\"\nsha256 = \"" + payload_sha + "\"\n"),
         "overlay file path is unsafe"},
        {"overlay hash case", styled(4, overlay_keys + "file = \"payload.bin\"\nsha256 = \"" + std::string(64, 'A') + "\"\n"),
         "overlay hashes must be lowercase SHA-256"},
        {"overlay missing", styled(4, overlay_keys + "file = \"gone.bin\"\nsha256 = \"" + payload_sha + "\"\n"),
         "cannot open " + (folder_.path() / "pkg" / "gone.bin").string()},
        {"overlay checksum", styled(4, overlay_keys + "file = \"payload.bin\"\nsha256 = \"" + kDisc + "\"\n"),
         "overlay payload checksum failed"},
        {"overlay when_feature key",
         styled(4, overlay_keys + "file = \"payload.bin\"\nsha256 = \"" + payload_sha +
                       "\"\nwhen_feature = {package = \"a\", feature = \"b\", enabled = true, extra = 1}\n"),
         "overlay when_feature has unknown field: extra"},
        {"overlay needs exact disc",
         styled(4, "[[target]]\ngame_id = \"*\"\n" + overlay_keys + "file = \"payload.bin\"\nsha256 = \"" + payload_sha + "\"\n"),
         "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        {"plugins in legacy", head(5, "plugin = []\n"), "plugins require explicit [[feature]] ownership"},
        {"plugins need 5", styled(4, "", "plugin = []\n"), "plugins require format_version 5"},
        {"plugin id", styled(5, "[[plugin]]\nfeature = \"f\"\nid = \"PSX\"\n"), "invalid plugin id"},
        {"derived disc in styled", styled(1, "", "derived_disc = []\n"),
         "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
        {"derived disc missing", head(1) + legacy_derived, "derived_disc patch asset is missing: patch.vcdiff"},
    };
    for (const BadManifest& c : cases) {
        // Overwrites the previous row's manifest, so rows do not depend on each other.
        const auto path = write(c.text);
        // A new record for each row keeps anything a refused read may have filled in from reaching
        // the next one.
        ModPackage out;
        // A preset text shows up in the comparison below if the reader refuses a manifest without
        // setting an error.
        std::string error = "untouched";
        EXPECT_FALSE(ModPackageManager::read_manifest(path, out, &error)) << c.what;
        // Compares the whole message, so the path, the separator and the sentence must match
        // exactly, and nothing may follow.
        EXPECT_EQ(error, path.string() + ": " + c.sentence) << c.what;
    }
}

// Covers failures that come from parsing, from a value of the wrong type and from opening the
// file. In each case the reader must return false and not let an exception out.
TEST_F(ModManifest, TomlErrorsBecomeOneSentence)
{
    std::string error;
    ModPackage out;
    EXPECT_FALSE(ModPackageManager::read_manifest(write("format_version = \n"), out, &error));
    // A search limited to position 0 asks whether the message starts with the path. The rest is
    // not pinned, since its wording depends on the TOML parser.
    EXPECT_EQ(error.rfind((folder_.path() / "pkg/manifest.toml").string() + ": ", 0), 0u);
    // The syntax is valid here, but the id is a number where text is needed, so the failure comes
    // from reading the value and not from parsing.
    EXPECT_FALSE(ModPackageManager::read_manifest(write("format_version = 1\nid = 3\n"), out, &error));
    // No such file exists; only the refusal is checked, not the message.
    EXPECT_FALSE(ModPackageManager::read_manifest(folder_.path() / "none.toml", out, &error));
}

TEST_F(ModManifest, LegacyManifestGetsTheImplicitFeature)
{
    // With no [[feature]] table, the reader has to supply one feature and attach the options to
    // it. The text also tries looser spellings: a feature name that does not exist, hexadecimal
    // numbers, "disc" as a target and a fractional order. The disc_user patch at 2040 ends at
    // 2044, inside a user sector of 2048 bytes.
    const auto path = write(head(1, "author = \"Ann\"\nsource_url = \"https://example.org\"\n") +
                            "[[option]]\nfeature = \"other\"\nid = \"flag\"\nlabel = \"Flag\"\ntype = \"boolean\"\ndefault = true\n"
                            "[[option]]\nid = \"size\"\nlabel = \"Size\"\ntype = \"integer\"\nmin = 0\nmax = 0x20\ndefault = 0x10\n"
                            "[[patch]]\ntarget = \"disc\"\noffset = 4\nexpected = \"00\"\nreplace = \"01\"\n"
                            "[[patch]]\ntarget = \"disc_user\"\noffset = 2040\nexpected = \"00000000\"\nreplace = \"01010101\"\n"
                            "order = 1.5\n");
    ModPackage out;
    std::string error = "untouched";
    ASSERT_TRUE(ModPackageManager::read_manifest(path, out, &error)) << error;
    // A successful read leaves the caller's error text alone, so callers must go by the return
    // value and not by whether the text is empty.
    EXPECT_EQ(error, "untouched");
    ASSERT_EQ(out.features.size(), 1u);
    EXPECT_EQ(out.features[0].id, "legacy");
    EXPECT_TRUE(out.features[0].legacy);
    // The supplied feature starts switched off, so installing a legacy package does not activate
    // it.
    EXPECT_FALSE(out.features[0].default_enabled);
    // Name and author are copied from the package, because the manifest has no feature table to
    // give them.
    EXPECT_EQ(out.features[0].name, "Demo");
    EXPECT_EQ(out.features[0].author, "Ann");
    // The manifest gives a source URL but no name for it, so a stock label is filled in.
    EXPECT_EQ(out.source_name, "Project page");
    EXPECT_EQ(out.package_dir, path.parent_path());
    ASSERT_EQ(out.options.size(), 2u);
    // The option named the feature "other", which is neither kept nor refused here: in a legacy
    // package the owner is replaced. In a feature-style package an unknown owner is an error.
    EXPECT_EQ(out.options[0].feature, "legacy");
    // The default was written as a bare TOML true, not as the text "true", and the option still
    // comes out as "false".
    EXPECT_EQ(out.options[0].default_value, "false");
    // Defaults are kept as decimal text whatever the notation in the manifest: 0x10 becomes "16".
    EXPECT_EQ(out.options[1].default_value, "16");
    ASSERT_EQ(out.patches.size(), 2u);
    // "disc" is accepted as another spelling of disc_raw.
    EXPECT_EQ(out.patches[0].target, ModPatchTarget::disc_raw);
    // The fractional 1.5 is not refused. The result 1 is also this patch's zero-based position, so
    // the check does not tell rounding down from falling back to the position.
    EXPECT_EQ(out.patches[1].order, 1);
}

TEST_F(ModManifest, FeatureStyleChangesReadIntoRecords)
{
    // Lies in a subfolder, so the overlay path has to be resolved relative to the package folder.
    folder_.write("pkg/data/payload.bin", "xyz");
    // Holds values just inside the limits that the fault table crosses. Two bytes at 0xFFFFFFFE
    // end exactly at the top of the address space. The byte at offset 2 lies inside the eight-byte
    // instruction pair yet does not overlap, since the encoding writes only the immediates at
    // bytes 0-1 and 4-5. The bound 3 is off the step of 2, which is allowed for "lt" though not
    // for "eq". The path may contain "./", and hex text may contain spaces.
    const std::string body =
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0xFFFFFFFE\nexpected = \"0000\"\nreplace = \"0101\"\n"
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"0180023c 3412 4234\"\n"
        "fields = [{offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\"}, {offset = 2, replace = \"03\"}]\n"
        "when = {b = \"true\"}\nwhen_integer = {option = \"n\", op = \"lt\", value = 3}\norder = -4\n"
        "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0x9300\nfile = \"data/./payload.bin\"\nsha256 = \"" +
        fingerprint_text("xyz") + "\"\n[[plugin]]\nfeature = \"f\"\nid = \"psx.pgxp\"\n[[plugin]]\nfeature = \"f\"\nid = \"psx.pgxp\"\n";
    const auto path = write(styled(5, body));
    ModPackage out;
    std::string error;
    ASSERT_TRUE(ModPackageManager::read_manifest(path, out, &error)) << error;
    ASSERT_EQ(out.patches.size(), 2u);
    // No order was given, and 0 is both the plain default and the position of this patch.
    EXPECT_EQ(out.patches[0].order, 0);
    const ModPatch& sparse = out.patches[1];
    // A negative order is accepted and kept.
    EXPECT_EQ(sparse.order, -4);
    ASSERT_EQ(sparse.fields.size(), 2u);
    EXPECT_EQ(sparse.fields[0].encoding, ModValueEncoding::mips_lui_ori_u32);
    EXPECT_EQ(sparse.fields[1].replace, std::vector<uint8_t>{0x03});
    // The single entry of the "when" table lands in the same two fields that when_option and
    // when_value fill.
    EXPECT_EQ(sparse.when_option, "b");
    EXPECT_EQ(sparse.when_value, "true");
    EXPECT_TRUE(sparse.has_when_integer);
    EXPECT_EQ(sparse.when_integer_op, ModIntegerPredicateOp::lt);
    ASSERT_EQ(out.overlays.size(), 1u);
    // The manifest states no size; 3 is the length of the payload "xyz".
    EXPECT_EQ(out.overlays[0].size, 3u);
    EXPECT_EQ(out.overlays[0].offset, 0x9300u);
    // Without a when_feature key the overlay is unconditional. The enabled flag beside it still
    // reads true, so code must test has_when_feature first.
    EXPECT_FALSE(out.overlays[0].has_when_feature);
    EXPECT_TRUE(out.overlays[0].when_feature_enabled);
    // Both entries have the same id, and neither is dropped or refused as a duplicate.
    ASSERT_EQ(out.plugins.size(), 2u);
    // No order was written, so the plugin takes its zero-based position in the manifest.
    EXPECT_EQ(out.plugins[1].order, 1);
}

}  // namespace
