// Disc sector patching as the disc reader hands sectors over: the raw pass and the user pass of a
// Form 1 sector, Form 2 sectors, overlays split across sectors, guard failures, and the stock-disc
// checks of a commit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_internal.h"
#include "mods/mod_values.h"
#include "runtime/disc/iso_handle.h"
#include "tests/mods/mod_runtime_fixture.h"

using namespace CorvaneV4;
using namespace mods_test;
using testing::HasSubstr;

namespace {

constexpr uint32_t kRaw = kModRawSectorSize;
constexpr uint32_t kUser = kModUserSectorSize;

// Passes a fresh copy of a stock sector through the raw pass, which patches the buffer in place.
// The submode byte is part of the sector and decides between Form 1 and Form 2.
std::vector<uint8_t> raw_read(uint32_t lba, uint8_t submode = 0)
{
    std::vector<uint8_t> s = stock_sector(lba, submode);
    mod_runtime_patch_disc_sector(lba, 1, s.data(), int(s.size()));
    return s;
}

// Cuts the 2048 user bytes out of the stock sector and passes them through the user pass, as a
// reader of plain data would.
std::vector<uint8_t> user_read(uint32_t lba)
{
    const std::vector<uint8_t> raw = stock_sector(lba);
    std::vector<uint8_t> s(raw.begin() + kModUserDataOffset, raw.begin() + kModUserDataOffset + kUser);
    mod_runtime_patch_disc_sector(lba, 0, s.data(), int(s.size()));
    return s;
}

// Gives the guard text for a raw write. Sector 3 is the Form 2 sector of the test disc, so its
// bytes are made with that submode; otherwise the guard would not match what is read.
std::string stock_hex_raw(uint32_t lba, uint32_t k, uint32_t n)
{
    std::vector<uint8_t> b;
    for (uint32_t i = 0; i < n; ++i)
        b.push_back(stock_byte(lba, k + i, lba == 3 ? kForm2 : 0));
    return hex(b);
}

// The offset counts user bytes only, so byte 10 of sector 2 is 2 * 2048 + 10.
std::string stock_hex_user(uint64_t offset, uint32_t n)
{
    std::vector<uint8_t> b;
    for (uint32_t i = 0; i < n; ++i)
        b.push_back(stock_user_byte(offset + i));
    return hex(b);
}

// Commits a package with disc writes or overlays and then feeds sectors to the patch hook,
// comparing the result with the stock bytes that the fixture's disc is made of.
class DiscPatch : public RuntimeFixture {
protected:
    void commit_enabled(const std::string& body)
    {
        commit(package_with(body));
        // Patching needs both a plan in force and this switch, which is set after the commit.
        mod_runtime_enable_disc_patches();
    }
    // Overlays are only accepted for an exact disc.
    std::string overlay_package(const std::string& body)
    {
        std::string sha256;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_TRUE(sha256_file(disc_, sha256, nullptr));
        return "format_version = 5\nid = \"m\"\nversion = \"1.0.0\"\nname = \"m\"\n[[target]]\ngame_id = \"*\"\n"
               "disc_sha256 = \"" + sha256 + "\"\n" + feature("f", true) + body;
    }
};

TEST_F(DiscPatch, AForm1RawReadGetsTheRawEntriesThenTheUserEntries)
{
    // Sector 2: a raw write at byte 100 and a user write at user byte 10 (raw byte 34).
    commit_enabled(disc_write("disc_raw", 2 * kRaw + 100, stock_hex_raw(2, 100, 2), "a1a2") +
                   disc_write("disc_user", 2 * kUser + 10, stock_hex_user(2 * kUser + 10, 2), "b1b2"));
    // The whole sector is compared, so the four changed bytes must be the only ones: the bytes
    // after the user area stay as on the stock disc and are not recomputed.
    std::vector<uint8_t> expected = stock_sector(2);
    expected[100] = 0xA1, expected[101] = 0xA2;
    expected[34] = 0xB1, expected[35] = 0xB2;
    EXPECT_EQ(raw_read(2), expected);

    // A 2048-byte read of the same sector gets the user write only.
    const std::vector<uint8_t> user = user_read(2);
    EXPECT_EQ(user[10], 0xB1);
    EXPECT_EQ(user[11], 0xB2);
    // Raw byte 100 is user byte 76. It stays stock here, because raw entries do not apply to a
    // read that hands over user data only.
    EXPECT_EQ(user[100 - kModUserDataOffset], stock_byte(2, 100));
}

TEST_F(DiscPatch, AForm2RawReadGetsOnlyTheRawEntries)
{
    commit_enabled(disc_write("disc_raw", 3 * kRaw + 40, stock_hex_raw(3, 40, 1), "c1") +
                   disc_write("disc_user", 3 * kUser + 50, stock_hex_user(3 * kUser + 50, 1), "d1"));
    // The user write to byte 50 would show at raw byte 74 if it were applied. Its guard matches
    // the stock data, so it is left out because of the sector's form and not because of a failed
    // guard.
    std::vector<uint8_t> expected = stock_sector(3, kForm2);
    expected[40] = 0xC1;
    EXPECT_EQ(raw_read(3, kForm2), expected);
}

TEST_F(DiscPatch, AnOverlayOverThreeSectorsChangesEachSectorsShare)
{
    // A user overlay from user byte 2000 of sector 1 to byte 99 of sector 3: 48 + 2048 + 100 bytes.
    std::string payload(48 + kUser + 100, '\0');
    // The pattern repeats every 50 bytes, which does not divide 2048, so a share taken from the
    // wrong place in the payload does not match.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = char(0x40 + i % 50);
    // The payload is written into the package's folder before the commit, which needs it there to
    // check the hash in the manifest.
    store_.write("packages/m/1.0.0/over.bin", payload);
    commit(overlay_package("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " +
                           std::to_string(kUser + 2000) + "\nfile = \"over.bin\"\nsha256 = \"" + fingerprint_text(payload) +
                           "\"\n"));
    mod_runtime_enable_disc_patches();

    const std::vector<uint8_t> s1 = user_read(1), s2 = user_read(2), s3 = user_read(3), s4 = user_read(4);
    // The bytes just before and just after the overlay, and the whole of sector 4, must stay
    // stock, which catches a share that is one byte too long.
    EXPECT_EQ(s1[1999], stock_user_byte(kUser + 1999));
    EXPECT_EQ(std::string(s1.begin() + 2000, s1.end()), payload.substr(0, 48));
    EXPECT_EQ(std::string(s2.begin(), s2.end()), payload.substr(48, kUser));
    EXPECT_EQ(std::string(s3.begin(), s3.begin() + 100), payload.substr(48 + kUser));
    EXPECT_EQ(s3[100], stock_user_byte(3 * kUser + 100));
    const std::vector<uint8_t> raw4 = stock_sector(4);
    EXPECT_EQ(s4, std::vector<uint8_t>(raw4.begin() + kModUserDataOffset, raw4.begin() + kModUserDataOffset + kUser));
}

TEST_F(DiscPatch, AGuardFailureLeavesTheSectorAsReadAndStopsAllLaterPatching)
{
    commit_enabled(disc_write("disc_user", 1 * kUser + 7, stock_hex_user(kUser + 7, 1), "e1") +
                   disc_write("disc_user", 5 * kUser + 9, stock_hex_user(5 * kUser + 9, 1), "e2"));
    // The game's copy of sector 5 is not the stock one (the disc changed under the plan).
    std::vector<uint8_t> s(kUser, 0x5A);
    testing::internal::CaptureStderr();
    mod_runtime_patch_disc_sector(5, 0, s.data(), int(s.size()));
    // The place is given as the sector and the byte within its user data, so 5 * 2048 + 9 reads as
    // 5+9.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: disc mod plan " + mod_runtime_fingerprint() +
                  " rejected at LBA 5+9 (expected-byte guard failed; disc overlay disabled)\n");
    EXPECT_EQ(s, std::vector<uint8_t>(kUser, 0x5A));

    // The write to sector 1 has a matching guard and would have been applied. It is skipped
    // because the failure in sector 5 switched patching off for the whole disc, and it is skipped
    // without a second message.
    testing::internal::CaptureStderr();
    EXPECT_EQ(user_read(1)[7], stock_user_byte(kUser + 7));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DiscPatch, NothingIsPatchedBeforePatchingIsEnabledOrWithoutABuffer)
{
    commit(package_with(disc_write("disc_user", 7, stock_hex_user(7, 1), "f1")));
    // Cleared by hand, so that the first read does not depend on what the commit or an earlier
    // test left in the flag.
    state().disc_patches_enabled = false;
    EXPECT_EQ(user_read(0)[7], stock_user_byte(7));
    mod_runtime_enable_disc_patches();
    // A null buffer and a length of 0 are both ignored. They do not count as guard failures
    // either: the last read still gets its 0xF1, which a failure would have prevented.
    mod_runtime_patch_disc_sector(0, 0, nullptr, int(kUser));
    std::vector<uint8_t> s(kUser);
    mod_runtime_patch_disc_sector(0, 0, s.data(), 0);
    EXPECT_EQ(s, std::vector<uint8_t>(kUser));
    EXPECT_EQ(user_read(0)[7], 0xF1);
}

// The disc reader hands every sector it reads to the hook the runtime installed.
TEST_F(DiscPatch, TheDiscReaderPatchesWhatItReads)
{
    commit_enabled(disc_write("disc_raw", 2 * kRaw + 100, stock_hex_raw(2, 100, 1), "a1") +
                   disc_write("disc_user", 2 * kUser + 10, stock_hex_user(2 * kUser + 10, 1), "b1"));
    const IsoHandle disc = iso_open(disc_.c_str());
    ASSERT_NE(disc, nullptr);
    std::vector<uint8_t> raw(kRaw), user(kUser);
    // The raw read carries both writes, the user one at raw byte 34, while the plain read of the
    // same sector carries the user write alone.
    ASSERT_EQ(iso_read_raw_sector(disc, 2, raw.data(), int(raw.size())), 1);
    ASSERT_EQ(iso_read_sector(disc, 2, user.data()), 1);
    iso_close(disc);
    EXPECT_EQ(raw[100], 0xA1);
    EXPECT_EQ(raw[kModUserDataOffset + 10], 0xB1);
    EXPECT_EQ(user[10], 0xB1);
}

// A commit compares every disc write's guard with the stock image, so a plan for another disc is
// never put in force (the sector check stays as the backstop).
TEST_F(DiscPatch, ACommitRefusesDiscWriteGuardsThatAreNotOnTheStockImage)
{
    // The sentences give the offset in hex: 3000 is 0xbb8, and 2352 + 7 is 0x937. The third write
    // lies past the last sector, so its guard cannot be read at all and gets a sentence of its
    // own.
    struct Case {
        std::string body;
        std::string sentence;
    } cases[] = {
        {disc_write("disc_user", 3000, "0000", "1111"), "m/f: stock disc write guard failed at disc_user offset 0xbb8"},
        {disc_write("disc_raw", kRaw + 7, "00", "11"), "m/f: stock disc write guard failed at disc_raw offset 0x937"},
        {disc_write("disc_raw", kDiscSectors * kRaw + 1, "00", "11"),
         "m/f: stock disc write guard cannot be checked: overlay expected range exceeds stock image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        // Removes the previous case's package, so that a refusal can only come from this one.
        std::filesystem::remove_all(store_.root() / "packages");
        store_.install(package_with(c.body));
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(store_.root(), "SLUS-00001", kEntryPc, "", &error)) << error;
        EXPECT_FALSE(mod_runtime_commit(disc_, &error));
        EXPECT_EQ(error, c.sentence);
        // An empty fingerprint shows that the refused commit left no plan in force.
        EXPECT_EQ(mod_runtime_fingerprint(), "");
    }
}

TEST_F(DiscPatch, ACommitChecksAnOverlaysStockRangeAsAWhole)
{
    const std::string payload = "xyz";
    store_.write("packages/m/1.0.0/p.bin", payload);
    // Three bytes from user byte 2046 take the last two of sector 0 and the first of sector 1, so
    // the expected hash covers a range that crosses a sector boundary.
    const std::string body = "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 2046\nfile = \"p.bin\"\n"
                             "sha256 = \"" + fingerprint_text(payload) + "\"\nexpected_sha256 = \"";
    std::string right;
    ASSERT_TRUE(sha256_disc_range(disc_, ModPatchTarget::disc_user, 2046, 3, right, nullptr));
    store_.install(overlay_package(body + fingerprint_text("other") + "\"\n"));
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(store_.root(), "SLUS-00001", kEntryPc, "", &error));
    EXPECT_FALSE(mod_runtime_commit(disc_, &error));
    EXPECT_EQ(error, "m/f: stock overlay range checksum failed");

    store_.install(overlay_package(body + right + "\"\n"));
    // The corrected package replaces the refused one on disk. A scan is enough to read it again,
    // without a second initialize, and the next commit then succeeds.
    ASSERT_TRUE(state().manager.scan(&error));
    EXPECT_TRUE(mod_runtime_commit(disc_, &error)) << error;
}

}  // namespace
