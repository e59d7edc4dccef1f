// The card image files: blank-card creation with its diagnostic lines, loading and rejection by
// size, the read-only long file, reporting a failed write, rebinding, raw import and export, the
// launcher's summary, and a write killed in the middle of a flush.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/sio/memcard.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using corvane_test::TempFolder;

// A card holds 1024 of these 128-byte sectors, 131072 bytes in all, so sector numbers in the tests
// run from 0 to 1023.
inline constexpr size_t kSector = kMemcardSectorBytes;

// Goes through a string and copies it byte for byte, so a comparison with an image covers both the
// length and the whole content.
Bytes file_bytes(const fs::path& p)
{
    const std::string text = TempFolder::read(p);
    return Bytes(text.begin(), text.end());
}

// Replaces whatever the file held. It returns void because the ASSERT inside returns without a
// value; a failed open therefore ends this helper but not the test that called it.
void write_bytes(const fs::path& p, const Bytes& b)
{
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// The formatter's own output is the reference the other tests compare files with. BlankLayout
// checks that output against bytes set by hand.
Bytes blank_card()
{
    Bytes image(kMemcardBytes);
    memcard_format(image.data());
    return image;
}

// The image must reach the end of the sector: sector 63, for example, takes bytes 8064 up to but
// not including 8192.
Bytes sector_of(const Bytes& image, size_t sector)
{
    return Bytes(image.begin() + sector * kSector, image.begin() + (sector + 1) * kSector);
}

// Both slots are enabled with a null path, which makes them use card1.mcd and card2.mcd inside the
// folder.
void init_both(const fs::path& folder)
{
    const MemcardSlotConfig both[2] = {{1, nullptr}, {1, nullptr}};
    memcard_init_slots(folder.c_str(), both);
}

// The two paths are built from folder_, so folder_ must stay declared before them. The card slots
// themselves live outside the fixture, which is why each test that uses them binds them to its own
// folder first.
class MemcardTest : public ::testing::Test {
protected:
    TempFolder folder_{"corvane_memcard"};
    fs::path card1_ = folder_.path() / "card1.mcd";
    fs::path card2_ = folder_.path() / "card2.mcd";
};

TEST(MemcardFormat, BlankLayout)
{
    const Bytes image = blank_card();
    Bytes header(kSector, 0x00);
    header[0] = 'M';
    header[1] = 'C';
    // The last byte is the XOR of the 127 before it: 0x4D ^ 0x43 = 0x0E.
    header[127] = 0x0E;
    EXPECT_EQ(sector_of(image, 0), header);
    EXPECT_EQ(sector_of(image, 63), header);
    Bytes dir(kSector, 0x00);
    dir[0] = 0xA0;
    dir[8] = dir[9] = 0xFF;
    // The two 0xFF bytes cancel out in the XOR, which leaves 0xA0.
    dir[127] = 0xA0;
    EXPECT_EQ(sector_of(image, 1), dir);
    EXPECT_EQ(sector_of(image, 15), dir);
    Bytes spare(kSector, 0x00);
    // Six 0xFF bytes XOR to zero, so the last byte stays 0x00 here.
    spare[0] = spare[1] = spare[2] = spare[3] = spare[8] = spare[9] = 0xFF;
    EXPECT_EQ(sector_of(image, 16), spare);
    EXPECT_EQ(sector_of(image, 35), spare);
    EXPECT_EQ(sector_of(image, 36), Bytes(kSector, 0x00));
    EXPECT_EQ(sector_of(image, 62), Bytes(kSector, 0x00));
    // Sectors 0 to 63 form the directory block; from 64 to the end of the card every byte checked
    // is 0xFF.
    EXPECT_EQ(sector_of(image, 64), Bytes(kSector, 0xFF));
    EXPECT_EQ(sector_of(image, 1023), Bytes(kSector, 0xFF));
}

TEST_F(MemcardTest, MissingCardsAreCreatedBlankWithOneLinePerSlot)
{
    testing::internal::CaptureStdout();
    init_both(folder_.path());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(file_bytes(card1_), blank_card());
    EXPECT_EQ(file_bytes(card2_), blank_card());
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 1);
    const std::string p1 = card1_.string();
    const std::string p2 = card2_.string();
    // The whole output is compared, so an extra line or the slots in another order fails. The
    // console counts slots from 1, while the log file below and the calls count from 0.
    EXPECT_EQ(out, "corvane: card slot=1 path=\"" + p1 +
                       "\" bytes=131072 outcome=created_blank magic=4D43 occupied_blocks=0\n"
                       "corvane: card slot=2 path=\"" + p2 +
                       "\" bytes=131072 outcome=created_blank magic=4D43 occupied_blocks=0\n");
    const std::string log = TempFolder::read(folder_.path() / "writable-state.log");
    EXPECT_NE(log.find("event=card_startup slot=0 path=\"" + p1 + "\" bytes=131072 outcome=created_blank"),
              std::string::npos);
    EXPECT_NE(log.find("event=card_startup slot=1 path=\"" + p2 + "\" bytes=131072 outcome=created_blank"),
              std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the log begins with the epoch field.
    EXPECT_EQ(log.rfind("epoch=", 0), 0u);
}

TEST_F(MemcardTest, ExistingCardsLoadAndShortOnesAreRejectedUnchanged)
{
    Bytes image = blank_card();
    // State bytes for directory frames 1 to 5. The first three count as occupied and 0xA0 and 0xA1
    // do not, hence occupied_blocks=3 below. The frames' checksum bytes are left stale, and the
    // card must load all the same.
    const uint8_t firsts[] = {0x51, 0x52, 0x53, 0xA0, 0xA1};
    for (size_t i = 0; i < std::size(firsts); ++i)
        image[(i + 1) * kSector] = firsts[i];
    write_bytes(card1_, image);
    const Bytes short_card(kMemcardBytes - 1, 0x11);
    write_bytes(card2_, short_card);
    testing::internal::CaptureStdout();
    init_both(folder_.path());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("slot=1 path=\"" + card1_.string() + "\" bytes=131072 outcome=loaded_existing magic=4D43 "
                       "occupied_blocks=3"),
              std::string::npos);
    EXPECT_NE(out.find("slot=2 path=\"" + card2_.string() + "\" bytes=131071 outcome=rejected_invalid_size"),
              std::string::npos);
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 0);
    // A file of the wrong size must be left as it was, not replaced by a blank card.
    EXPECT_EQ(file_bytes(card2_), short_card);
    uint8_t sector[kSector];
    EXPECT_EQ(memcard_read_sector(1, 0, sector), -1);
    // Sector 1024 is one past the last, so it fails even on a card that is present.
    EXPECT_EQ(memcard_read_sector(0, 1024, sector), -1);

    MemcardSummary summary{};
    EXPECT_EQ(memcard_summary_path(card1_.c_str(), &summary), 0);
    EXPECT_EQ(summary.exists, 1);
    EXPECT_EQ(summary.valid, 1);
    EXPECT_EQ(summary.used_blocks, 3);
    EXPECT_EQ(summary.total_blocks, 15u);
    // Entry 0 stands for block 1, so the three saves fill entries 0 to 2 and the free block 4 is
    // entry 3.
    EXPECT_EQ(summary.used[0] + summary.used[1] + summary.used[2], 3);
    EXPECT_EQ(summary.used[3], 0);
    EXPECT_EQ(summary.bytes_read, uint64_t(kMemcardBytes));
    EXPECT_GT(summary.mtime, 0u);
    // A missing file is not an error: the call still returns 0, reports exists as 0 and gives the
    // total of 15 blocks.
    EXPECT_EQ(memcard_summary_path((folder_.path() / "none.mcd").c_str(), &summary), 0);
    EXPECT_EQ(summary.exists, 0);
    EXPECT_EQ(summary.total_blocks, 15u);
    EXPECT_EQ(memcard_summary_path(card1_.c_str(), nullptr), -1);
}

TEST_F(MemcardTest, CardsThatCannotBeUsedAreShownAndNeverWritten)
{
    // Static because the sink below is a lambda without captures, which can reach a static but not
    // an ordinary local. It outlives the test run, so it is cleared first.
    static std::vector<std::string> shown;
    shown.clear();
    memcard_set_notice_sink([](const char* text) { shown.push_back(text); });
    // A regular file used as a parent folder makes creation fail whatever rights the user running
    // the test has.
    const fs::path blocker = folder_.write("blocker", "a file where the card's folder should be");
    const std::string uncreatable = (blocker / "card2.mcd").string();
    struct Case {
        Bytes card1;  // empty: none
        const char* card2_path;
        std::vector<std::string> shown;
        int present1, present2;
    };
    // The right size but without the leading "MC", so this reaches the content check rather than
    // the size check.
    Bytes not_a_card(kMemcardBytes, 0x00);
    Bytes too_long = blank_card();
    too_long.resize(kMemcardBytes + 1, 0x00);
    const Case cases[] = {
        {Bytes(kMemcardBytes - 1, 0x11), nullptr, {"Memory card 1 left out: wrong size"}, 0, 1},
        {not_a_card, nullptr, {"Memory card 1 left out: not a card"}, 0, 1},
        {too_long, nullptr, {"Memory card 1 is read-only: too big"}, 1, 1},
        {blank_card(), uncreatable.c_str(), {"Memory card 2 could not be created"}, 1, 0},
    };
    for (const Case& c : cases) {
        shown.clear();
        write_bytes(card1_, c.card1);
        // Without this, card 2 from the case before would be loaded; removing it makes each case
        // create it afresh or fail to.
        fs::remove(card2_);
        const MemcardSlotConfig slots[2] = {{1, nullptr}, {1, c.card2_path}};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        memcard_init_slots(folder_.path().c_str(), slots);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(shown, c.shown);
        EXPECT_NE(err.find("corvane: card slot="), std::string::npos) << err;
        EXPECT_EQ(memcard_is_present(0), c.present1);
        EXPECT_EQ(memcard_is_present(1), c.present2);
        const Bytes data(kSector, 0x42);
        memcard_write_sector(0, 100, data.data());
        memcard_flush_all();
        // In the last case card 1 is present and writable, so the write to sector 100 may change
        // its file and the comparison is skipped.
        if (c.present1 == 0 || memcard_is_read_only(0) != 0) {
            EXPECT_EQ(file_bytes(card1_), c.card1) << "a card left out or read-only is never written";
        }
    }
    // A card that cannot be saved any more is shown once, until a save succeeds again.
    init_both(folder_.path());
    shown.clear();
    memcard_rebind_paths((blocker / "card1.mcd").c_str(), nullptr);
    const Bytes data(kSector, 0x43);
    testing::internal::CaptureStderr();
    // Both rounds fail to save, yet exactly one notice is expected.
    for (int i = 0; i < 2; ++i) {
        memcard_write_sector(0, 300, data.data());
        memcard_flush(0);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, std::vector<std::string>{"Memory card 1 could not be saved"});
    // The sink is shared by the whole process, so it is taken out before other tests run.
    memcard_set_notice_sink(nullptr);
}

TEST_F(MemcardTest, DisabledSlotIsLoggedAndTouchesNoFile)
{
    const MemcardSlotConfig slots[2] = {{0, nullptr}, {1, nullptr}};
    testing::internal::CaptureStdout();
    memcard_init_slots(folder_.path().c_str(), slots);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("slot=1 path=\"\" bytes=0 outcome=disabled"), std::string::npos);
    EXPECT_FALSE(fs::exists(card1_));
    EXPECT_EQ(memcard_is_present(0), 0);
}

TEST_F(MemcardTest, AWrittenSectorRewritesTheWholeFileAtOnce)
{
    init_both(folder_.path());
    Bytes data(kSector, 0x5C);
    ASSERT_EQ(memcard_write_sector(1, 200, data.data()), 0);
    memcard_flush(1);
    const Bytes file = file_bytes(card2_);
    ASSERT_EQ(file.size(), size_t(kMemcardBytes));
    EXPECT_EQ(sector_of(file, 200), data);
    const char* path = nullptr;
    int present = 0;
    // Starts at 1 so that the 0 expected below must come from the call, not from the initial
    // value.
    int dirty = 1;
    uint8_t magic[2] = {};
    EXPECT_EQ(memcard_debug_info(1, &path, magic, &present, &dirty), 0);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(magic[0], 'M');
    for (const auto& entry : fs::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(MemcardTest, LongerFileIsUsedReadOnlySoItsTailIsKept)
{
    Bytes image = blank_card();
    image.resize(kMemcardBytes + 100, 0x77);
    write_bytes(card1_, image);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    init_both(folder_.path());
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("longer than 131072 bytes"), std::string::npos);
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_read_only(0), 1);
    const Bytes data(kSector, 0x01);
    // The write is accepted although the card is read-only: it changes the copy in memory, and
    // neither flush below may carry it to the file.
    EXPECT_EQ(memcard_write_sector(0, 100, data.data()), 0);
    memcard_flush(0);
    memcard_flush_all();
    EXPECT_EQ(file_bytes(card1_), image);
    uint8_t back[kSector];
    EXPECT_EQ(memcard_read_sector(0, 100, back), 0);
    EXPECT_EQ(Bytes(back, back + kSector), data);  // the game still sees its save in this run
}

TEST_F(MemcardTest, FailedWriteWarnsOnceKeepsTheSectorAndIsRetried)
{
    init_both(folder_.path());
    const fs::path blocker = folder_.path() / "blocker";
    folder_.write("blocker", "a file where a folder should be");
    const std::string bad = (blocker / "card1.mcd").string();
    memcard_rebind_paths(bad.c_str(), nullptr);
    const Bytes data(kSector, 0x42);
    testing::internal::CaptureStderr();
    memcard_write_sector(0, 300, data.data());
    memcard_flush(0);
    memcard_write_sector(0, 301, data.data());
    memcard_flush(0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The first and last match being the same place means the warning came once; the next check
    // rules out that it is absent.
    EXPECT_EQ(err.find("could not be written"), err.rfind("could not be written"));
    EXPECT_NE(err.find("card slot=1 path=\"" + bad + "\" could not be written"), std::string::npos);
    const std::string log = TempFolder::read(folder_.path() / "writable-state.log");
    EXPECT_NE(log.find("event=card_write_failed slot=0 path=\"" + bad + "\""), std::string::npos);
    int dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    // The card stays dirty after a failed flush, which is what lets a later flush try again.
    EXPECT_EQ(dirty, 1);

    // Once the path is usable, a flush with no new write must save both sectors, so neither failed
    // flush may have dropped its data.
    memcard_rebind_paths(card1_.c_str(), nullptr);
    memcard_flush_all();
    const Bytes file = file_bytes(card1_);
    EXPECT_EQ(sector_of(file, 300), data);
    EXPECT_EQ(sector_of(file, 301), data);
}

TEST_F(MemcardTest, RebindImportExportAndReload)
{
    init_both(folder_.path());
    const fs::path sandbox = folder_.path() / "net" / "guest";
    EXPECT_EQ(memcard_rebind_dir(""), -1);
    EXPECT_EQ(memcard_rebind_dir(sandbox.c_str()), 0);
    EXPECT_EQ(file_bytes(sandbox / "card1.mcd"), blank_card());
    Bytes image = blank_card();
    image[5000] = 0x99;
    EXPECT_EQ(memcard_import_raw(1, image.data()), 0);
    // No flush is called here: the import itself must have written the file.
    EXPECT_EQ(file_bytes(sandbox / "card2.mcd"), image);
    Bytes out(kMemcardBytes);
    EXPECT_EQ(memcard_export_raw(1, out.data()), 0);
    EXPECT_EQ(out, image);
    EXPECT_EQ(memcard_export_raw(2, out.data()), -1);

    EXPECT_EQ(memcard_rebind_paths(card1_.c_str(), card2_.c_str()), 0);
    // The reload replaces the imported image with what card2_ holds, which is still the blank card
    // from the start of the test.
    EXPECT_EQ(memcard_reload_bound(), 0);
    EXPECT_EQ(memcard_export_raw(1, out.data()), 0);
    EXPECT_EQ(out, blank_card());
    uint8_t part[16];
    // Sixteen bytes are asked for but only four remain, so the read is cut to 4; starting right at
    // the end gives 0.
    EXPECT_EQ(memcard_debug_read_buffer(0, kMemcardBytes - 4, sizeof part, part), 4u);
    EXPECT_EQ(memcard_debug_read_buffer(0, kMemcardBytes, sizeof part, part), 0u);
}

// A child rewrites the card over and over, alternating two images; it is killed at an arbitrary
// moment. Whatever moment that was, the card file is one of the two images, whole.
TEST_F(MemcardTest, KilledWriteLeavesTheOldOrTheNewCard)
{
    init_both(folder_.path());
    Bytes a = blank_card();
    Bytes b = blank_card();
    // One byte differs in every sector, so a file mixing sectors of both images equals neither.
    for (size_t i = 0; i < kMemcardBytes; i += kSector)
        b[i + 7] = 0xB7;
    // Puts a whole known image on disk first, so a child killed before its first write still
    // leaves a valid result.
    memcard_import_raw(0, a.data());
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop, so it cannot return into the test framework or remove
        // the shared temporary folder.
        if (child == 0) {
            for (;;) {
                memcard_import_raw(0, b.data());
                memcard_import_raw(0, a.data());
            }
        }
        // The delay grows from 2000 to 20700 microseconds over the 12 rounds, so the kills land at
        // different points of the rewriting.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + 1700 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child to end makes sure nothing is still writing when the file is read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const Bytes file = file_bytes(card1_);
        EXPECT_TRUE(file == a || file == b) << "round " << round << ": " << file.size() << " bytes";
    }
}

}  // namespace
