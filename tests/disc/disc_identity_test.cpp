/*
 * Checks how a disc is recognised: the serial and boot file name found in its text, the region
 * that the serial implies, and the fingerprint of its table of contents. The results build on each
 * other, since the track list and lead-out become a fixed text, the text becomes a digest, and the
 * digest is one of the values held against the netplay requirements. All inputs are made in
 * memory, so these tests need no disc image.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/disc/disc_identity.h"

namespace {

using CorvaneV4::DiscIdentity;
using CorvaneV4::NetplayDiscExpect;

// Hands over the string's own length, so bytes behind an embedded zero are scanned as well.
std::string scan(const std::string& text)
{
    return CorvaneV4::scan_boot_serial(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(DiscIdentity, BootSerialScan)
{
    struct Case {
        std::string bytes;
        const char* serial;
    };
    // The third case shows that a failed match does not end the scan: ABCD_123 has three digits,
    // so the later SCUS_941.63 is taken. The fourth gives its length, 34, because a plain literal
    // would end at the first zero byte, after "junk". A result is in upper case, with "-" for the
    // underscore and no dot.
    const Case cases[] = {
        {"BOOT = cdrom:\\ABCD_123.45;1\r\nTCB = 4\r\n", "ABCD-12345"},
        {"BOOT=CDROM:/X/SLES_000.01;1", "SLES-00001"},
        {"cdrom:ABCD_123 BOOT = cdrom:\\SCUS_941.63;1", "SCUS-94163"},  // too few digits: go on
        {std::string("junk\0\0BOOT = cdrom:\\\\slps_012.34;1", 34), "SLPS-01234"},
        {"BOOT = cdrom:\\1BCD_123.45;1", ""},   // the first four must be letters
        {"BOOT = cdrom:\\ABCD_1234X;1", ""},    // and the next five digits
        {"cdrom:", ""},                         // nothing after the device
        {"cdro", ""},
        {"BOOT = cdrom:\\GAME.EXE;1", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.bytes), c.serial) << c.bytes;
}

TEST(DiscIdentity, BootNameFromSystemCnf)
{
    // Folders before the name are dropped, a doubled backslash counts as one separator, and ";" or
    // a tab ends the name. The case of the name is kept while that of the device is ignored. A
    // device other than cdrom gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"BOOT = cdrom:\\SZZZ_123.45;1\r\n", "SZZZ_123.45"},
        {"BOOT=cdrom:\\\\SZZZ_123.45;1", "SZZZ_123.45"},
        {"BOOT = CDROM:\\SZZZ_123.45;1", "SZZZ_123.45"},
        {"BOOT = cdrom:/DIR/Game.Exe;1", "Game.Exe"},
        {"BOOT = cdrom:\\MAIN.EXE\tTCB=4", "MAIN.EXE"},
        {"BOOT = host:\\MAIN.EXE;1", ""},
        {"", ""},
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(CorvaneV4::system_cnf_boot_name(text), name) << text;
}

TEST(DiscIdentity, RegionFromSerialPrefix)
{
    // Four characters are enough, as "SLED" shows, while the three of "SLE" give no region. Letter
    // case does not matter.
    const std::pair<const char*, const char*> cases[] = {
        {"SCUS-94163", "NTSC-U"}, {"slus-00001", "NTSC-U"}, {"LSP9-00001", "NTSC-U"}, {"SLES-00001", "PAL"},
        {"SCED-00001", "PAL"},    {"SLED", "PAL"},          {"SCPS-10001", "NTSC-J"}, {"ESPM-00001", "NTSC-J"},
        {"ABCD-12345", ""},       {"SLE", ""},
    };
    for (const auto& [serial, region] : cases)
        EXPECT_EQ(CorvaneV4::region_from_serial(serial), region) << serial;
}

TEST(DiscIdentity, TocTextAndFingerprint)
{
    // Both positions of a track are absolute: the second one has its pregap at 20000 and starts at
    // 20150, which is 150 frames later.
    const std::vector<PS1::CDTrack> tracks = {{1, false, 0, 0}, {2, true, 20150, 20000}};
    const std::string text = CorvaneV4::disc_toc_text(tracks, 25000);
    EXPECT_EQ(text, "corvane-toc-v1\ntracks=2\nleadout=25000\nt=1,a=0,start=0,pregap=0\n"
                    "t=2,a=1,start=20150,pregap=20000\n");
    // One raw track: the text of a .bin.
    EXPECT_EQ(CorvaneV4::disc_toc_text({{1, false, 0, 0}}, 1001),
              "corvane-toc-v1\ntracks=1\nleadout=1001\nt=1,a=0,start=0,pregap=0\n");
    // An image that reports no tracks still has one track line.
    EXPECT_EQ(CorvaneV4::disc_toc_text({}, 7), "corvane-toc-v1\ntracks=1\nleadout=7\nt=1,a=0,start=0,pregap=0\n");

    // A fixed digest for a fixed input pins both the hash and its lower-case hex form; comparing
    // two computed values would miss a change of either.
    EXPECT_EQ(CorvaneV4::disc_toc_fingerprint("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::vector<PS1::CDTrack> moved = tracks;
    moved[1].pregap_lba = 20001;
    EXPECT_NE(CorvaneV4::disc_toc_fingerprint(CorvaneV4::disc_toc_text(moved, 25000)),
              CorvaneV4::disc_toc_fingerprint(text));
}

TEST(DiscIdentity, NetplayRequirementFirstFailureWins)
{
    DiscIdentity good;
    good.toc_ok = true;
    good.mounts_cue = true;
    good.tracks = 2;
    good.leadout_lba = 25000;
    good.toc_fp = std::string(64, 'a');
    NetplayDiscExpect all;
    all.require_cue = true;
    all.required_tracks = 2;
    all.check_leadout = true;
    all.required_leadout_lba = 25000;
    all.required_disc_fp = good.toc_fp;

    struct Case {
        const char* name;
        void (*spoil)(DiscIdentity&);
        const char* message;
    };
    // Each case but the first damages one field of a passing identity, and the last damages two,
    // which pins the order: the track count is reported before the lead-out.
    const Case cases[] = {
        {"fine", [](DiscIdentity&) {}, ""},
        {"no toc", [](DiscIdentity& d) { d.toc_ok = false; }, "Disc TOC could not be opened for netplay."},
        {"bare bin", [](DiscIdentity& d) { d.mounts_cue = false; },
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"fell back", [](DiscIdentity& d) { d.fell_back = true; },
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"tracks", [](DiscIdentity& d) { d.tracks = 1; },
         "Disc has 1 track(s); netplay requires 2 (use the supported multi-track .cue dump)."},
        {"lead-out", [](DiscIdentity& d) { d.leadout_lba = 24999; }, "Disc lead-out LBA 24999 != required 25000."},
        {"fingerprint", [](DiscIdentity& d) { d.toc_fp.back() = 'b'; },
         "Disc TOC fingerprint does not match this build's required dump."},
        {"both tracks and lead-out", [](DiscIdentity& d) {
             d.tracks = 3;
             d.leadout_lba = 1;
         },
         "Disc has 3 track(s); netplay requires 2 (use the supported multi-track .cue dump)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscIdentity d = good;
        // Starting from a failed state with an old message proves that a pass sets the flag and
        // clears the text.
        d.netplay_ok = false;
        d.netplay_message = "stale";
        c.spoil(d);
        CorvaneV4::apply_netplay_disc_expect(d, all);
        EXPECT_EQ(d.netplay_ok, std::string(c.message).empty());
        EXPECT_EQ(d.netplay_message, c.message);
    }
    // Nothing required: any identity with a table of contents passes.
    DiscIdentity bare;
    bare.toc_ok = true;
    CorvaneV4::apply_netplay_disc_expect(bare, NetplayDiscExpect{});
    EXPECT_TRUE(bare.netplay_ok);
}

}  // namespace
