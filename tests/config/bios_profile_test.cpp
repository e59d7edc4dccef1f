/*
 * Checks how a BIOS profile written as TOML becomes a BiosProfile, and the exact sentence with
 * which an unusable one is refused. The fixture writes each text into a temporary project and
 * loads it from there, so relative paths resolve against a known root. One test reads a profile
 * with its tables filled in; the other feeds broken texts and compares the messages.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "config/bios_profile.h"
#include "tests/config/load_failure.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using CorvaneV4::BiosProfile;
using CorvaneV4::load_bios_config;
using corvane_test::TempFolder;

namespace {

// Ends with a newline, so a test can append further tables directly. It gives no entry_pc, which
// is why the entry expected below equals load_address.
const std::string kProgram = R"([program]
name = "OpenBIOS"
rom = "bios/openbios.BIN"
load_address = "0xBFC00000"
text_size = "0x80000"
)";

class BiosProfileFile : public ::testing::Test {
protected:
    // The tests expect the folder that holds .git as project_root, although the profile itself
    // lies one level down in profiles/.
    void SetUp() override { fs::create_directories(tmp_.path() / ".git"); }
    BiosProfile load(const std::string& text) { return load_bios_config(tmp_.write("profiles/bios.toml", text)); }
    std::string failure(const std::string& text)
    {
        return corvane_test::load_failure([&] { load(text); });
    }
    std::string path() const { return (tmp_.path() / "profiles/bios.toml").string(); }
    TempFolder tmp_;
};

TEST_F(BiosProfileFile, ReadsEveryTable)
{
    const BiosProfile p = load(kProgram + R"([image]
sha256 = "abc"
redistributable = true
[zodevuvu]
seeds = "bios/seeds.txt"
strict = false
[[zodevuvu.bios_vectors]]
ram_addr = "0xA0"
index_reg = 9
table_rom_addr = "0xBFC10000"
table_count = 192
table_ram_addr = "0x200"
[[zodevuvu.bios_aliases]]
ram_addr = "0x80001000"
target_key = "0xBFC01000"
[zodevuvu.address_model]
normalize_mask = "0x1FFFFFFF"
[[zodevuvu.address_model.copy]]
name = "kernel"
rom_lo = "0xBFC1E4D4"
rom_hi = "0xBFC22000"
ram_lo = "0x500"
runtime_base = "0x500"
dispatch_key = "ram"
kernel_bless = true
[[zodevuvu.install_slots]]
ram_addr = "0x80000080"
[zodevuvu.runtime_exports]
shell_entry_phys = "0x30000"
)");
    EXPECT_EQ(p.project_root, tmp_.path());
    // The rom path is resolved from the project root, not from profiles/. No image is written
    // here, so loading a profile must not depend on the image being there.
    EXPECT_EQ(p.image_path, tmp_.path() / "bios/openbios.BIN");
    EXPECT_EQ(p.entry_pc, 0xBFC00000u);
    EXPECT_EQ(p.text_size, 0x80000u);
    EXPECT_TRUE(p.redistributable);
    EXPECT_EQ(p.out_dir, tmp_.path() / "generated");
    // Follows the rom's file name without .BIN; the name key is spelt OpenBIOS.
    EXPECT_EQ(p.out_stem, "openbios");
    EXPECT_FALSE(p.strict);
    ASSERT_EQ(p.bios_vectors.size(), 1u);
    EXPECT_TRUE(p.bios_vectors[0].has_table_ram_addr);
    EXPECT_EQ(p.bios_vectors[0].table_count, 192);
    ASSERT_EQ(p.copy_ranges.size(), 1u);
    EXPECT_TRUE(p.copy_ranges[0].dispatch_ram);
    EXPECT_TRUE(p.copy_ranges[0].kernel_bless);
    EXPECT_EQ(p.install_slots, (std::vector<uint32_t>{0x80000080}));
    EXPECT_TRUE(p.has_shell_entry_phys);
    // The has_ flags record whether a key was present. The exports table above gives
    // shell_entry_phys alone, so this one stays false.
    EXPECT_FALSE(p.has_deliver_event_ret);
}

TEST_F(BiosProfileFile, Rejections)
{
    const std::string zod = "[zodevuvu]\nseeds = \"s\"\n";
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // parser's own description follows the colon.
    EXPECT_EQ(failure("[program\n").rfind("TOML syntax error in " + path() + ": ", 0), 0u);
    EXPECT_EQ(failure(kProgram + zod + "[runtime]\n"),
              path() + ": a BIOS profile has no [runtime] block — it describes an image, not a preference. Runtime "
                       "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
                       "[zodevuvu.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables "
                       "the kernel-call HLE tier.)");
    EXPECT_EQ(failure(zod), path() + ": missing [program] (or [game]) block");
    // A [game] table is accepted in place of [program], so the load gets past the block check and
    // fails on the missing image path.
    EXPECT_EQ(failure("[game]\nname = \"x\"\n" + zod), path() + ": [program] missing 'rom' or 'exe' field");
    EXPECT_EQ(failure(kProgram), path() + ": missing [zodevuvu] block");
    EXPECT_EQ(failure(kProgram + "[zodevuvu]\n"), path() + ": [zodevuvu] missing 'seeds' field");
    EXPECT_EQ(failure(kProgram + zod + "[zodevuvu.address_model]\nnormalize_mask = \"0xFFFFFFFF\"\n"),
              path() + ": address_model.normalize_mask must be 0x1FFFFFFF");
    EXPECT_EQ(failure(kProgram + zod +
                      "[[zodevuvu.address_model.copy]]\nname = \"k\"\nrom_lo = \"0\"\nrom_hi = \"0\"\nram_lo = \"0\"\n"
                      "runtime_base = \"0\"\ndispatch_key = \"RAM\"\n"),
              path() + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'");
    // Errors in hex text name the field instead of the file, so this message has no path in front.
    EXPECT_EQ(failure(kProgram + zod + "[[zodevuvu.install_slots]]\nram_addr = \"q\"\n"),
              "config field 'install_slots.ram_addr': expected hex string, got 'q' (stoul)");

    // Calls the loader directly, because load() would first create the file.
    const fs::path missing = tmp_.path() / "none.toml";
    try {
        load_bios_config(missing);
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + missing.string());
    }
}

}  // namespace
