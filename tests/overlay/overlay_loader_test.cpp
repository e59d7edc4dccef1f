// The shard loader and native dispatch against real shards built at test time: loading through the
// library seam, the checks that refuse a shard, capacity, region derivation and shard choice, native
// calls, the miss cache, self-modification and the shadow diff.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <csetjmp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/disc/crc32.h"
#include "runtime/interp/dirty_ram_dispatch.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/overlay/overlay_lazy.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/overlay/overlay_loader_diag.h"
#include "runtime/overlay/overlay_loader_state.h"
#include "runtime/overlay/overlay_services.h"
#include "tests/interp/interp_fixture.h"
#include "tests/overlay/shard_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace shard_test;

// Most tests put their one guest function at this address. The store, escape and shadow tests also
// spell it out in their shard text as func_80140000, so those strings must change with it.
inline constexpr uint32_t kEntry = 0x80140000;  // interpreted RAM above the overlay region floor
// The mask drops the segment bits, 0x80140000 to 0x00140000. The candidate query takes this
// physical form, and the JSON dumps and messages print it.
inline constexpr uint32_t kPhys = kEntry & 0x1FFFFFFF;
// Put in ra before every dispatch. A finished native call is recognised by pc holding this value.
inline constexpr uint32_t kReturn = 0x80001230;
// These three words form the guest function used throughout: set v0 to 1, return, and a nop in the
// delay slot of the jump. Together they take 12 bytes, the length most manifests here state.
inline constexpr uint32_t kAddiuV0One = 0x24020001;  // addiu v0, zero, 1
inline constexpr uint32_t kJrRa = 0x03E00008;
inline constexpr uint32_t kNop = 0;

// Eight uppercase digits without a prefix, the form that manifests, shard names and generated
// messages share; callers add "0x" where a message or dump has it.
std::string hex8(uint32_t v)
{
    char t[16];
    std::snprintf(t, sizeof t, "%08X", v);
    return t;
}

// Fixture giving each test an emptied loader and its own cache folder. The usual order is
// put_code, build a shard, init, then dispatch: the manifest needs the CRC of the code in RAM, and
// init indexes the shards it finds on disk.
class OverlayLoader : public interp_test::InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        // The loader keeps its state in the process rather than in an object, so it is reset
        // before and after each test to keep shards and counters from leaking into the next.
        overlay_loader_test_reset();
        g_psx_cps_mode = 1;
        root_ = folder_.path() / "cache";
        fs::create_directories(root_);
    }
    void TearDown() override
    {
        overlay_loader_test_reset();
        g_psx_cps_mode = 0;
        InterpTest::TearDown();
    }

    // Not part of SetUp, because tests must first place shards, set a capacity or export
    // environment switches that init then picks up.
    void init() { overlay_loader_init(root_.c_str(), kGameId, kConfigHash); }
    fs::path gcc() const { return tag_folder(root_, "gcc"); }
    fs::path tcc() const { return tag_folder(root_, "tcc"); }

    // Writes words into RAM and returns their CRC (the manifest's content guard).
    static uint32_t put_code(uint32_t at, std::initializer_list<uint32_t> words)
    {
        interp_test::write_words(at, words);
        // The CRC is read back from RAM after the write, so it covers the bytes as the loader will
        // see them. The mask turns the address into an offset into the 2 MB of RAM: 0x80140000
        // gives 0x140000, and three words give 12 bytes.
        return crc32_compute(memory_get_ram_ptr() + (at & 0x1FFFFF), words.size() * 4);
    }
    static std::string manifest(uint32_t entry, uint32_t crc, uint32_t length, const std::string& head = "")
    {
        // For kEntry and 12 bytes this yields "F 80140000 <crc>" and "R 80140000 0000000C";
        // lengths are hexadecimal too. `head` goes in front and carries the P line with the pair
        // id.
        return head + "F " + hex8(entry) + " " + hex8(crc) + "\nR " + hex8(entry) + " " + hex8(length) + "\n";
    }
    // The name a shard of the region holding `entry` gets; `tail` tells shards of one region apart.
    static std::string name_for(uint32_t entry, uint32_t tail)
    {
        // The region follows from the pages that are dirty at the time of the call, so a test that
        // marks pages or writes code must do so before asking for a name.
        return hex8(ovl_derive_region(entry & 0x1FFFFFFF)) + "_" + hex8(tail) + ".so";
    }
    // A shard at kEntry that sets v0 and returns.
    fs::path standard_shard(const fs::path& dir, uint32_t tail, uint32_t v0, const std::string& man,
                            const char* cc = "gcc")
    {
        // The differing v0 values let a test tell from the register which of several shards for
        // the same entry ran.
        return build_shard(dir, name_for(kEntry, tail), standard_exports() + returning_v0(kEntry, v0), man.c_str(), cc);
    }
    int dispatch(uint32_t pc = kEntry)
    {
        cpu_.gpr[31] = kReturn;
        // v0 is cleared first so that a value seen afterwards comes from this call and not from an
        // earlier one. The result is 1 when native code ran and 0 when the entry is left to the
        // interpreter.
        cpu_.gpr[2] = 0;
        return overlay_loader_dispatch(&cpu_, pc);
    }
    static nlohmann::json dump(int (*fn)(char*, size_t))
    {
        // The buffer starts zeroed and is parsed up to its first NUL. A dump cut short at 64 KiB
        // would be incomplete JSON, and the parse would throw rather than let a test pass.
        std::vector<char> buf(1 << 16);
        fn(buf.data(), buf.size());
        return nlohmann::json::parse(buf.data());
    }
    static std::string msg() { return overlay_loader_last_msg(); }
    // A message as the loader keeps it: cut to its last-message capacity, so that a message naming
    // a shard under a long temporary folder is compared as far as the loader holds it.
    static std::string kept(const std::string& text) { return text.substr(0, kOvlMsgMax - 1); }

    fs::path root_;
};

TEST_F(OverlayLoader, LoadsAShardOnDemandAndRunsItNatively)
{
    const uint32_t crc = put_code(kEntry, {kAddiuV0One, kJrRa, kNop});
    const fs::path so = standard_shard(gcc(), 1, 1, manifest(kEntry, crc, 12));
    ASSERT_FALSE(so.empty());
    init();
    // Answered before any dispatch, so it rests on the manifest index built by init. Only the
    // entry address counts: kPhys + 4 lies inside the shard's range but is no candidate.
    EXPECT_EQ(overlay_loader_is_candidate(kPhys), 1);
    EXPECT_EQ(overlay_loader_is_candidate(kPhys + 4), 0);
    // The marker's name carries the runtime ABI, 0x15. It appears here because the sweep found no
    // stale shard.
    EXPECT_TRUE(fs::exists(gcc() / ".abi_00000015.ok"));

    ASSERT_EQ(dispatch(), 1) << msg();
    EXPECT_EQ(cpu_.gpr[2], 1u);
    EXPECT_EQ(cpu_.pc, kReturn);
    // The shard is opened by the dispatch, not by init, so the "loaded" message can only be
    // checked after the call.
    EXPECT_EQ(msg(), kept("loaded " + so.string() + " -> 1 candidates (0 no-manifest)"));
    EXPECT_EQ(overlay_loader_registered_count(), 1);
    const nlohmann::json ring = dump(overlay_loader_dump_native_ring);
    EXPECT_EQ(ring["calls_total"], 1);
    ASSERT_EQ(ring["recent"].size(), 1u);
    EXPECT_EQ(ring["recent"][0]["addr"], "0x00140000");
    EXPECT_EQ(ring["recent"][0]["crc"], "0x" + hex8(crc));
    EXPECT_EQ(ring["recent"][0]["returned"], 1);
    EXPECT_EQ(ring["in_progress"], 0);

    // The second call proves the bytes by page generations alone.
    const uint64_t fast = overlay_loader_gen_fastpath();
    ASSERT_EQ(dispatch(), 1);
    EXPECT_EQ(overlay_loader_gen_fastpath(), fast + 1);
    // No native call is running any more, so nothing may still point at a shard's pending cycle
    // count.
    EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
}

TEST_F(OverlayLoader, RefusedShardsStayOnDiskAndLeaveTheCodeToTheInterpreter)
{
    const uint32_t crc = put_code(kEntry, {kAddiuV0One, kJrRa, kNop});
    const std::string plain = manifest(kEntry, crc, 12);
    const std::string fn = returning_v0(kEntry, 1);
    struct Case {
        const char* what;
        std::string body;
        std::string manifest;
        const char* flags;
        // '%' stands for the shard's full path and '#' for the path without ".so". Both are filled
        // in below, once the temporary path is known.
        std::string message;  // after the shard's path
    };
    // Each case spoils one property of a shard that would otherwise load. The ABI case passes 20,
    // which is the 0x14 in its message. The pair id cases cover an id on one side only, on the
    // other side only, and on both sides but different.
    const std::vector<Case> cases = {
        {"an older ABI", standard_exports(20) + fn, plain, "",
         "ABI/flavor mismatch in %: dll=0x14 runtime=0x15 — rejecting without pathname deletion"},
        {"a pair id the manifest lacks", standard_exports(kOverlayAbi, 5) + fn, plain, "",
         "DLL/manifest pair mismatch in % -- rejecting without deleting (publication may be in progress)"},
        {"a P line without the export", standard_exports() + fn, "P 5\n" + plain, "",
         "DLL/manifest pair mismatch in % -- rejecting without deleting (publication may be in progress)"},
        {"different pair ids", standard_exports(kOverlayAbi, 6) + fn, "P 5\n" + plain, "",
         "DLL/manifest pair mismatch in % -- rejecting without deleting (publication may be in progress)"},
        {"a missing function export", standard_exports(), plain, "",
         "manifest/export mismatch in %: missing func_80140000 -- rejecting whole DLL"},
        {"no overlay_init", standard_exports() + fn, plain, "-DSHARD_NO_INIT", "no overlay_init in %"},
        {"no cycle flush", standard_exports() + fn, plain, "-DSHARD_NO_FLUSH", "no ABI-v11 cycle flush export in %"},
        {"no manifest", standard_exports() + fn, "", "", "no/empty manifest #.ranges — DLL left to interpreter"},
    };
    for (const Case& c : cases) {
        overlay_loader_test_reset();
        fs::remove_all(root_);
        fs::create_directories(root_);
        // init runs on an empty cache and the shard is built afterwards, so it reaches the loader
        // through prepare and commit instead of the index.
        init();
        const fs::path so = build_shard(gcc(), name_for(kEntry, 7), c.body, c.manifest.empty() ? nullptr : c.manifest.c_str(),
                                        "gcc", c.flags);
        ASSERT_FALSE(so.empty()) << c.what;
        OverlayPreparedShard* prepared = overlay_loader_prepare_published(so.c_str());
        // Prepare accepts even these shards; the refusal comes from commit, which returns 0.
        // Nothing is discarded after commit, since commit takes over the prepared module in both
        // outcomes.
        ASSERT_NE(prepared, nullptr) << c.what;
        EXPECT_EQ(overlay_loader_commit_published(prepared), 0) << c.what;
        std::string expected = c.message;
        // Dropping three characters removes ".so", the base of the manifest's file name.
        const std::string stem = so.string().substr(0, so.string().size() - 3);
        if (const size_t at = expected.find('%'); at != std::string::npos)
            expected.replace(at, 1, so.string());
        if (const size_t at = expected.find('#'); at != std::string::npos)
            expected.replace(at, 1, stem);
        EXPECT_EQ(msg(), kept(expected)) << c.what;
        EXPECT_TRUE(fs::exists(so)) << c.what;
        EXPECT_EQ(dispatch(), 0) << c.what;
        EXPECT_EQ(overlay_loader_registered_count(), 0) << c.what;
    }
}

TEST_F(OverlayLoader, TheAbiSweepDropsStaleShardsFromTheIndexWithoutMarkingTheFolder)
{
    const uint32_t crc = put_code(kEntry, {kAddiuV0One, kJrRa, kNop});
    const fs::path so = build_shard(gcc(), name_for(kEntry, 1), standard_exports(20) + returning_v0(kEntry, 1),
                                    manifest(kEntry, crc, 12).c_str());
    ASSERT_FALSE(so.empty());
    init();
    // The sweep runs inside init, so the message is there before any dispatch. ABI 20 differs from
    // the runtime's 21, which makes the only shard stale.
    EXPECT_EQ(msg(), kept("abi preflight: rejected 1 stale DLL(s), kept 0 in " + gcc().string()));
    EXPECT_FALSE(fs::exists(gcc() / ".abi_00000015.ok"));
    EXPECT_TRUE(fs::exists(so));
    // The file is still on disk but no longer indexed, so the dispatch below has nothing to load.
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 0);
    EXPECT_EQ(dispatch(), 0);
}

TEST_F(OverlayLoader, ExtraExportsAliasesAndPublicationOutsideTheCache)
{
    const uint32_t crc = put_code(kEntry, {kAddiuV0One, kJrRa, kNop});
    // The P line is hexadecimal and has to equal the 0x1234 exported by the shard. The line
    // starting with '#' must be passed over by the manifest reader.
    const std::string man = manifest(kEntry, crc, 12, "P 1234\n# corvane overlay provenance hosted-v1\n");
    // The function at 0x80150000 is exported without an F line. It has no CRC to be checked
    // against, so it is counted as the one "no-manifest" function in the message and does not
    // become a candidate.
    const std::string body = standard_exports(kOverlayAbi, 0x1234) + returning_v0(kEntry, 1) + returning_v0(0x80150000, 9);
    const fs::path so = build_shard(gcc(), name_for(kEntry, 1), body, man.c_str());
    ASSERT_FALSE(so.empty());
    init();
    ASSERT_EQ(dispatch(), 1) << msg();
    EXPECT_EQ(msg(), kept("loaded " + so.string() + " -> 1 candidates (1 no-manifest)"));

    // The same pair under a second name is an alias: no new candidates.
    const fs::path copy = gcc() / name_for(kEntry, 2);
    fs::copy_file(so, copy);
    fs::copy_file(fs::path(so).replace_extension(".ranges"), fs::path(copy).replace_extension(".ranges"));
    // An alias returns -1, which sets it apart from the 0 of a refusal. Its manifest had to be
    // copied along, because the pair is validated before it is recognised as a duplicate.
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(copy.c_str())), -1);
    EXPECT_EQ(overlay_loader_pair_aliases(), 1u);
    EXPECT_EQ(msg(), kept("validated duplicate overlay pair in " + copy.string() +
                          " -- reusing canonical candidate bundle"));

    // Shards are trusted only from the program's own cache: not beside it, nor through a link out.
    const fs::path outside = build_shard(folder_.path() / "elsewhere", name_for(kEntry, 3), body, man.c_str());
    ASSERT_FALSE(outside.empty());
    EXPECT_EQ(overlay_loader_prepare_published(outside.c_str()), nullptr);
    // The link has a well-formed name and sits inside the cache; it is refused for where its
    // target lies.
    const fs::path link = gcc() / name_for(kEntry, 4);
    fs::create_symlink(outside, link);
    EXPECT_EQ(overlay_loader_prepare_published(link.c_str()), nullptr);
    // The name lacks the region and tail parts. A missing manifest alone would not stop prepare,
    // as the refusal cases show, so it is the name that gives null here.
    const fs::path bad_name = gcc() / "shard.so";
    fs::copy_file(so, bad_name);
    EXPECT_EQ(overlay_loader_prepare_published(bad_name.c_str()), nullptr);
    // Null is a permitted argument, so a caller can pass on whatever prepare returned.
    overlay_loader_discard_prepared(nullptr);

    // Publication is refused while loading is frozen; the prepared module is released.
    const fs::path third = gcc() / name_for(kEntry, 5);
    fs::copy_file(so, third);
    overlay_loader_set_load_freeze(1);
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(third.c_str())), 0);
    // The freeze is loader-wide and would otherwise hold for every later load in this test.
    overlay_loader_set_load_freeze(0);
}

TEST_F(OverlayLoader, AShardTheCandidateTableCannotTakeIsRefusedWhole)
{
    const uint32_t crc_a = put_code(kEntry, {kAddiuV0One, kJrRa, kNop});
    const uint32_t crc_b = put_code(kEntry + 0x100, {kAddiuV0One, kJrRa, kNop});
    // Two F and R pairs in one manifest make two candidates for a single shard.
    const std::string man = manifest(kEntry, crc_a, 12) + manifest(kEntry + 0x100, crc_b, 12);
    const std::string body = standard_exports() + returning_v0(kEntry, 1) + returning_v0(kEntry + 0x100, 1);
    const fs::path so = build_shard(gcc(), name_for(kEntry, 1), body, man.c_str());
    ASSERT_FALSE(so.empty());
    // With one slot for two candidates, registering only the first would leave a half-usable
    // shard. The cap has to be set after the reset in SetUp and before the shard is loaded.
    overlay_loader_test_set_candidate_cap(1);
    init();
    EXPECT_EQ(dispatch(), 0);
    EXPECT_EQ(msg(), kept("*** CANDIDATE TABLE SHORTFALL (1): suppressing " + so.string() +
                          " (2 manifest candidates, 1 slots remain); native coverage is falling back to the interpreter"));
    // Counts refused candidates rather than shards: 2 for this shard. The dispatch of the second
    // entry adds nothing because the shard is already suppressed, and the published shard below
    // brings the total to 4.
    EXPECT_EQ(overlay_loader_candidate_overflow(), 2u);
    EXPECT_EQ(dispatch(kEntry + 0x100), 0);  // suppressed for good

    // A published shard outside the index gets the rejecting form.
    const fs::path other = build_shard(gcc() / "late", name_for(kEntry, 2), body, man.c_str());
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(other.c_str())), 0);
    EXPECT_EQ(msg(), kept("*** CANDIDATE TABLE SHORTFALL (1): rejecting complete " + other.string() +
                          " pair (2 manifest candidates); native coverage is falling back to the interpreter"));
    EXPECT_EQ(overlay_loader_candidate_overflow(), 4u);
}

// Uses a plain test instead of the fixture, since only RAM and the dirty page map are involved,
// not the loader or a cache folder.
TEST(OverlayRegion, DerivedFromTheDirtyPagesBelowTheAddress)
{
    corvane_test::TempFolder folder("corvane_region");
    memory_init(folder.write_blank_bios().c_str());
    interp_install_dispatch_fallback();
    struct Case {
        const char* what;
        uint32_t pc;
        std::vector<uint32_t> dirty_pages;
        uint32_t region;
    };
    // The walk starts on the page below pc and goes down while pages are dirty. For 0x140010 that
    // means 0x13F and 0x13E, stopping at the clean 0x13D, so the region is 0x13E000. The last two
    // cases also mark the page under the boundary, 0xF and 0x97, to prove that the boundary stops
    // the walk and not a clean page.
    const std::vector<Case> cases = {
        {"two dirty pages below", 0x140010, {0x13F, 0x13E}, 0x13E000},
        {"a clean page just below", 0x140010, {0x13E}, 0x140000},
        {"low RAM down to 0", 0x8010, {0, 1, 2, 3, 4, 5, 6, 7}, 0},
        {"below the floor stops at 0x10000", 0x12000, {0xF, 0x10, 0x11}, 0x10000},
        {"above the floor stops at the floor", 0x9A000, {0x97, 0x98, 0x99}, 0x98000},
    };
    for (const Case& c : cases) {
        // Marks add up, so without the reset the pages of one case would extend the region of the
        // next.
        dirty_ram_reset_for_boot();
        for (uint32_t page : c.dirty_pages)
            dirty_ram_mark_executable_range(page << 12, 4096);
        EXPECT_EQ(ovl_derive_region(c.pc), c.region) << c.what;
    }
    // The page map outlives this test; clearing it keeps these marks from changing regions in
    // later ones.
    dirty_ram_reset_for_boot();
}

TEST_F(OverlayLoader, ShardChoicePrefersGccThenTheLaterFileThenTheGreaterPath)
{
    const uint32_t crc = put_code(kEntry, {kAddiuV0One, kJrRa, kNop});
    const std::string man = manifest(kEntry, crc, 12);
    const bool have_tcc = have_compiler("tcc");
    struct Case {
        const char* what;
        // v0 doubles as the tail of the name, so 4 and 5 give paths that differ in the last digit,
        // and the register tells which file was chosen.
        std::vector<std::pair<fs::path, uint32_t>> shards;  // folder, v0 (also the name's tail)
        bool same_time;
        uint32_t expected_v0;
    };
    const std::vector<Case> cases = {
        {"gcc before tcc", {{tcc(), 3}, {gcc(), 2}}, false, 2},
        {"equal times: the greater path", {{gcc(), 4}, {gcc(), 5}}, true, 5},
    };
    for (const Case& c : cases) {
        overlay_loader_test_reset();
        fs::remove_all(root_);
        std::vector<fs::path> built;
        for (const auto& [dir, v0] : c.shards) {
            // Without tcc installed, gcc builds the shard in the tcc folder. The case still holds,
            // because the preference goes by the folder's tag and not by the compiler that really
            // ran.
            const char* cc = dir == tcc() && have_tcc ? "tcc" : "gcc";
            built.push_back(standard_shard(dir, v0, v0, man, cc));
            ASSERT_FALSE(built.back().empty()) << c.what;
        }
        // Shards are built one after the other, so their file times would normally decide. Giving
        // all of them the first one's time leaves only the path to choose by.
        if (c.same_time)
            for (const fs::path& p : built)
                fs::last_write_time(p, fs::last_write_time(built.front()));
        init();
        ASSERT_EQ(dispatch(), 1) << c.what << ": " << msg();
        EXPECT_EQ(cpu_.gpr[2], c.expected_v0) << c.what;
    }

    // A shard whose every entry matches wins over a better exact shard whose other entry does not.
    overlay_loader_test_reset();
    fs::remove_all(root_);
    const uint32_t other = kEntry + 0x100;
    put_code(other, {kAddiuV0One, kJrRa, kNop});
    ASSERT_FALSE(standard_shard(gcc(), 6, 6, man).empty());
    // The manifest is right for kEntry but states a CRC for the second entry that its code in RAM
    // does not have. This shard is built last and has the greater path, so by the other rules it
    // would beat shard 6.
    const std::string stale = man + manifest(other, 0xBAD, 12);
    ASSERT_FALSE(build_shard(gcc(), name_for(kEntry, 7),
                             standard_exports() + returning_v0(kEntry, 7) + returning_v0(other, 7), stale.c_str())
                     .empty());
    init();
    ASSERT_EQ(dispatch(), 1) << msg();
    EXPECT_EQ(cpu_.gpr[2], 6u);
}

TEST_F(OverlayLoader, AMissIsRememberedUntilAWatchedPageIsWritten)
{
    const uint32_t crc = put_code(kEntry, {kAddiuV0One, kJrRa, kNop});
    ASSERT_FALSE(standard_shard(gcc(), 1, 1, manifest(kEntry, crc, 12)).empty());
    // The CRC was taken before this write, so the manifest describes the original bytes and RAM
    // now differs in the first word.
    interp_test::write_word(kEntry, kNop);  // not the bytes the shard was built from
    init();
    EXPECT_EQ(dispatch(), 0);
    // The right bytes again, behind the bus's back: the miss is still remembered.
    interp_test::write_word(kEntry, kAddiuV0One);
    EXPECT_EQ(dispatch(), 0);
    // Neither miss may have loaded the shard; it was turned down on its manifest alone.
    EXPECT_EQ(overlay_loader_registered_count(), 0);
    // A guest store into the watched page makes the next dispatch look again.
    psx_write_word(kEntry, kAddiuV0One);
    ASSERT_EQ(dispatch(), 1) << msg();
    EXPECT_EQ(cpu_.gpr[2], 1u);
    // A store that changes the bytes makes the candidate stale; writing them back makes it valid.
    psx_write_word(kEntry, kNop);
    EXPECT_EQ(dispatch(), 0);
    psx_write_word(kEntry, kAddiuV0One);
    EXPECT_EQ(dispatch(), 1);
    // After a restore, the first validation computes the CRC again.
    OverlayLoaderReloadDebug before{}, after{};
    overlay_loader_get_reload_debug(&before);
    // Page generations from before a restore say nothing about the restored RAM, so the fast path
    // must not be taken on the next call. The counter grows by exactly one: a single CRC, after
    // which dispatch returns native again.
    overlay_loader_resync_validation_after_restore();
    EXPECT_EQ(dispatch(), 1);
    overlay_loader_get_reload_debug(&after);
    EXPECT_EQ(after.rehashes, before.rehashes + 1);
}

TEST_F(OverlayLoader, AStoreIntoItsOwnRangesBlacklistsTheRunningShard)
{
    const uint32_t crc = put_code(kEntry, {kAddiuV0One, kJrRa, kNop});
    // The store hits the third word of the shard's own 12 bytes and writes 0, which is already
    // there as the nop. The bytes and their CRC stay correct, so the refusal of the second
    // dispatch can only come from the blacklist.
    const std::string body = standard_exports() + "void func_80140000(CPUState* c) { c->write_word(0x80140008u, 0u); "
                                                  "c->gpr[2] = 1; c->pc = c->gpr[31]; }\n";
    ASSERT_FALSE(build_shard(gcc(), name_for(kEntry, 1), body, manifest(kEntry, crc, 12).c_str()).empty());
    init();
    ASSERT_EQ(dispatch(), 1) << msg();  // the call completes
    EXPECT_EQ(cpu_.gpr[2], 1u);
    EXPECT_EQ(msg(), "blacklist self-mod entry 0x00140000 (write 0x00140008)");
    EXPECT_EQ(dispatch(), 0);
    OverlayLoaderCounters counters{};
    overlay_loader_get_counters(&counters);
    // The address is recorded in physical form, and the size is that of the word store.
    EXPECT_EQ(counters.selfmod_addr, 0x00140008u);
    EXPECT_EQ(counters.selfmod_size, 4u);
}

TEST_F(OverlayLoader, ShadowDiffPassesAMatchingShardAndRecordsAV0Mismatch)
{
    const uint32_t crc = put_code(kEntry, {kAddiuV0One, kJrRa, kNop});
    // What the interpreter does with this code, warmed once: the shards below do the same, or not.
    CPUState probe = cpu_;
    probe.gpr[31] = kReturn;
    for (int i = 0; i < 2; ++i) {
        // Each run starts from a fresh copy, so the second differs from the first only in what the
        // interpreter has warmed up.
        CPUState run = probe;
        const uint64_t start = psx_get_cycle_count();
        dirty_ram_dispatch(&run, kEntry, kReturn);
        // Only the warmed run counts. Its cycle total is carried out of the loop in
        // gte_ready_cycle, used here merely as a spare 64-bit field.
        if (i == 1)
            probe = run, probe.gte_ready_cycle = psx_get_cycle_count() - start;
    }
    const uint32_t cycles = uint32_t(probe.gte_ready_cycle);
    // The generated function reproduces the interpreter's pc, cycle count and load-delay fields as
    // literals. That leaves v0 as the one value a caller can make differ, so a reported mismatch
    // has a single cause.
    const auto shard_body = [&](uint32_t v0) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "void func_80140000(CPUState* c) { c->gpr[2] = %uu; pending += %uu; c->pc = %uu; "
                      "c->ld_slot = %u; c->ld_last_target = %u; c->ld_pending_target = %u; c->ld_pending_delay = %d; }\n",
                      v0, cycles, probe.pc, probe.ld_slot, probe.ld_last_target, probe.ld_pending_target,
                      probe.ld_pending_delay);
        return standard_exports() + text;
    };
    ASSERT_FALSE(build_shard(gcc(), name_for(kEntry, 1), shard_body(1), manifest(kEntry, crc, 12).c_str()).empty());
    init();
    // Diff mode is set after init, and again after the second init below, because a reset lies
    // between them.
    overlay_loader_set_diff_mode(1);
    ASSERT_EQ(dispatch(), 1) << msg();
    EXPECT_EQ(cpu_.gpr[2], 1u);
    nlohmann::json shadow = dump(overlay_loader_dump_shadow);
    EXPECT_EQ(shadow["shadow_calls"], 1);
    EXPECT_EQ(shadow["divergences"], 0) << shadow.dump();
    EXPECT_EQ(dump(overlay_loader_dump_candidates)[0]["diff_passes"], 1);

    // The same entry from a shard that returns 2: the interpreter's 1 stands, the record says why.
    overlay_loader_test_reset();
    fs::remove_all(root_);
    ASSERT_FALSE(build_shard(gcc(), name_for(kEntry, 2), shard_body(2), manifest(kEntry, crc, 12).c_str()).empty());
    init();
    overlay_loader_set_diff_mode(1);
    ASSERT_EQ(dispatch(), 1) << msg();
    // The shard wrote 2, yet the guest sees 1: on a mismatch the interpreter's result is kept, and
    // the dispatch still counts as handled.
    EXPECT_EQ(cpu_.gpr[2], 1u);
    shadow = dump(overlay_loader_dump_shadow);
    EXPECT_EQ(shadow["divergences"], 1);
    ASSERT_EQ(shadow["records"].size(), 1u);
    EXPECT_EQ(shadow["records"][0]["kind"], 2);
    // The index is the register number, and v0 is register 2; the detail dump below names it.
    EXPECT_EQ(shadow["records"][0]["index"], 2);
    EXPECT_EQ(shadow["records"][0]["reg_native"], "0x00000002");
    EXPECT_EQ(shadow["records"][0]["reg_interp"], "0x00000001");
    EXPECT_EQ(msg(), "shadow divergence 0x00140000 kind 2 index 2 native 0x00000002 interp 0x00000001");
    const nlohmann::json detail = dump(overlay_loader_dump_shadow_detail);
    EXPECT_EQ(detail["captured"], 1);
    EXPECT_EQ(detail["regs"][0]["name"], "v0");
    // Out of native dispatch for good.
    const uint64_t native_before = overlay_loader_native_calls_total();
    EXPECT_EQ(dispatch(), 0);
    EXPECT_EQ(overlay_loader_native_calls_total(), native_before);
}

TEST_F(OverlayLoader, TheWarmLoaderMapsBootTextShardsInTheBackground)
{
    constexpr uint32_t kBootEntry = 0x80010000;
    dirty_ram_mark_executable_range(0x10000, 4096);  // not clean game text any more
    const uint32_t crc = put_code(kBootEntry, {kAddiuV0One, kJrRa, kNop});
    // Guards the setup: the page at 0x10000 was just marked, and the region must begin there for
    // the shard's name to match.
    ASSERT_EQ(ovl_derive_region(0x10000), 0x10000u);
    ASSERT_FALSE(build_shard(gcc(), name_for(kBootEntry, 1), standard_exports() + returning_v0(kBootEntry, 1),
                             manifest(kBootEntry, crc, 12).c_str())
                     .empty());
    // Must come before init, which starts the background work, or the wait below would include the
    // normal delay.
    overlay_loader_test_set_warm_delay_ms(0);
    init();
    // The deadline turns a loader thread that never finishes into a failed check instead of a
    // hanging test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_overlay_image_warm_pending.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(g_overlay_image_warm_loaded.load(), 1);
    ASSERT_EQ(dispatch(kBootEntry), 1) << msg();
    EXPECT_EQ(cpu_.gpr[2], 1u);
    // The zero delay is process-wide and must not carry over into later tests.
    overlay_loader_test_set_warm_delay_ms(5000);
}

}  // namespace

namespace {

TEST_F(OverlayLoader, InterruptSwitchesShapeTheChecksFromNativeCode)
{
    struct Case {
        const char* name;
        const char* value;
        // Each call ends up in one of the two counters that follow, so these always add up to
        // `calls`.
        int calls;
        uint64_t suppressed, nothing_pending;
        const char* message;
    };
    // A limit of 3 lets 3 of 9 calls through and suppresses 6; a limit of 0 is raised to 1, so all
    // 4 go ahead. The budget is also read as hexadecimal, 0x3E8 being 1000. No guest cycles pass
    // between those calls, so only the first of the 5 goes ahead.
    const Case cases[] = {
        {"PSX_OVERLAY_IRQ_RATELIMIT", "3", 9, 6, 3, "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 3 call(s)"},
        {"PSX_OVERLAY_IRQ_RATELIMIT", "0", 4, 0, 4, "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 1 call(s)"},
        {"PSX_OVERLAY_IRQ_SUPPRESS", "1", 5, 5, 0, "PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot"},
        {"PSX_OVERLAY_IRQ_BUDGET", "0x3E8", 5, 4, 1, "PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every 1000 guest cycle(s)"},
    };
    // With no interrupt line raised, a check that is let through ends as "nothing pending", which
    // is how the cases count it.
    i_stat = 0;
    for (const Case& c : cases) {
        setenv(c.name, c.value, 1);
        // The switch has to be in the environment before the reset and init, where the loader
        // takes it up.
        overlay_loader_test_reset();
        init();
        EXPECT_EQ(msg(), c.message) << c.name << "=" << c.value;
        // The two wrappers alternate, and the expected totals hold only if both draw on one shared
        // limit.
        for (int i = 0; i < c.calls; ++i)
            (i % 2 == 0 ? overlay_ci_wrapper(&cpu_) : overlay_ci_at_wrapper(&cpu_, kEntry));
        uint64_t unit = 0, suppressed = 0, nothing = 0, sr = 0, no_delivery = 0, entered = 0;
        overlay_loader_get_ci_skip_diag(&unit, &suppressed, &nothing, &sr, &no_delivery, &entered);
        EXPECT_EQ(suppressed, c.suppressed) << c.name << "=" << c.value;
        EXPECT_EQ(nothing, c.nothing_pending) << c.name << "=" << c.value;
        unsetenv(c.name);
    }
    // The budget counts guest cycles: once they have passed, the next check goes ahead.
    setenv("PSX_OVERLAY_IRQ_BUDGET", "1000", 1);
    overlay_loader_test_reset();
    init();
    overlay_ci_wrapper(&cpu_);
    overlay_ci_wrapper(&cpu_);
    psx_advance_cycles(1000);
    overlay_ci_wrapper(&cpu_);
    uint64_t suppressed = 0, nothing = 0;
    overlay_loader_get_ci_skip_diag(nullptr, &suppressed, &nothing, nullptr, nullptr, nullptr);
    // The first check goes ahead, the second falls within the same 1000 cycles and is suppressed,
    // and the third goes ahead after the advance.
    EXPECT_EQ(suppressed, 1u);
    EXPECT_EQ(nothing, 2u);
    unsetenv("PSX_OVERLAY_IRQ_BUDGET");

    // CD-ROM deferral: a check with only the CD-ROM line pending runs with it hidden, and the line is
    // pending again afterwards.
    setenv("PSX_OVERLAY_IRQ_DEFER_CDROM", "1", 1);
    overlay_loader_test_reset();
    init();
    EXPECT_EQ(msg(), "PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    constexpr uint32_t kCdromLine = 1u << 2;
    const uint32_t saved_mask = i_mask;
    i_stat = kCdromLine;
    i_mask = kCdromLine;
    // Bit 0 enables interrupts and bit 10 unmasks the hardware interrupt line, so the status
    // register cannot be what stops this check.
    cpu_.cop0[kPsxCop0Sr] |= 1u | (1u << 10);
    overlay_ci_wrapper(&cpu_);
    uint64_t entered = 0, no_delivery = 0;
    overlay_loader_get_ci_skip_diag(nullptr, nullptr, nullptr, nullptr, &no_delivery, &entered);
    // Either outcome is accepted, but exactly one must be counted: the check got past the pending
    // test once.
    EXPECT_EQ(entered + no_delivery, 1u);
    EXPECT_EQ(i_stat, kCdromLine);
    // Interrupt registers and the environment are shared by the whole process, so all are put
    // back, and the last reset drops the deferral switch.
    i_stat = 0;
    i_mask = saved_mask;
    unsetenv("PSX_OVERLAY_IRQ_DEFER_CDROM");
    overlay_loader_test_reset();
}

}  // namespace

namespace {

TEST_F(OverlayLoader, TheFingerprintFileHoldsTheLastRecordsOldestFirst)
{
    init();
    // More records than the log keeps: 70000 - 65536 = 4464 are overwritten, so the file runs from
    // sequence number 4464 to 69999.
    constexpr int kLogged = 70000;
    constexpr int kKept = 65536;
    uint32_t input[34] = {};
    for (int i = 0; i < kLogged; ++i) {
        cpu_.gpr[4] = uint32_t(i);
        overlay_fp_log(kEntry, input, &cpu_, 1);
    }
    const fs::path out = folder_.path() / "fp.json";
    ASSERT_EQ(overlay_loader_write_fp_file(out.c_str()), kKept);
    const std::string text = corvane_test::TempFolder::read(out);
    size_t records = 0;
    for (size_t at = text.find("{\"seq\":"); at != std::string::npos; at = text.find("{\"seq\":", at + 1))
        ++records;
    EXPECT_EQ(records, size_t(kKept));
    // A reverse search limited to position 0 is a starts-with test; it also proves that the oldest
    // kept record comes first.
    EXPECT_EQ(text.rfind("[{\"seq\":" + std::to_string(kLogged - kKept) + ",", 0), 0u);
    EXPECT_NE(text.find("\"seq\":" + std::to_string(kLogged - 1) + ","), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "}]\n");
    // The parent folder does not exist, so the file cannot be opened, and the failure is reported
    // as -1 rather than as a count of 0.
    EXPECT_EQ(overlay_loader_write_fp_file((folder_.path() / "missing" / "fp.json").c_str()), -1);
}

}  // namespace

namespace {

// At namespace scope because escaping_read is installed as a plain function pointer and has no
// other way to reach the jump target.
jmp_buf s_escape_to;

// Stands for guest code that leaves the native call by an exception escape to the frame of the
// current epoch.
uint32_t escaping_read(uint32_t)
{
    // Has to run before the jump: longjmp skips the loader's own return path, so the loader must
    // be told here which native calls are being left.
    overlay_loader_shadow_escape_fixup(g_exc_frame_epoch);
    longjmp(s_escape_to, 1);
}

TEST_F(OverlayLoader, AnEscapeUnwindsTheCallsItLeavesSoTheyAreNotTakenForRunningCode)
{
    const uint32_t crc = put_code(kEntry, {kAddiuV0One, kJrRa, kNop});
    // The read happens only when a1 is 1, so the same shard can escape on the first call and run
    // to its end on the second.
    const std::string body = standard_exports() +
                             "void func_80140000(CPUState* c) { if (c->gpr[5] == 1) c->read_byte(0); "
                             "c->gpr[2] = 1; c->pc = c->gpr[31]; }\n";
    ASSERT_FALSE(build_shard(gcc(), name_for(kEntry, 1), body, manifest(kEntry, crc, 12).c_str()).empty());
    init();
    const uint64_t saved_frame_epoch = g_exc_frame_epoch;
    g_exc_frame_epoch = ++g_exc_setjmp_epoch;  // an exception frame set up around the call
    cpu_.read_byte = escaping_read;
    cpu_.gpr[5] = 1;
    // setjmp returns 0 on the way in and 1 after the jump, which then continues below the block.
    // The saved epoch is not changed in between, so its value is still valid there.
    if (setjmp(s_escape_to) == 0) {
        dispatch();
        FAIL() << "the native call did not escape";
    }
    g_exc_frame_epoch = saved_frame_epoch;
    cpu_.read_byte = psx_read_byte;
    cpu_.gpr[5] = 0;
    // Without the unwinding the abandoned call would still count as running, and its
    // pending-cycles pointer would stay set.
    EXPECT_EQ(overlay_loader_native_inprogress(), 0u);
    EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
    // A later store into its ranges is an ordinary code write, not self-modification.
    psx_write_word(kEntry + 8, kNop);
    EXPECT_EQ(msg().find("blacklist"), std::string::npos) << msg();
    ASSERT_EQ(dispatch(), 1) << msg();
    EXPECT_EQ(cpu_.gpr[2], 1u);
}

}  // namespace
