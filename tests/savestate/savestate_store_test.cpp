// The slot store: file names and folders, existence and times, thumbnails, the legacy migration,
// and the checks a peer's container passes before it replaces a slot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/savestate.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class SavestateStore : public ::testing::Test {
protected:
    void SetUp() override { savestate_store_reset(); }
    void TearDown() override { savestate_store_reset(); }
    std::string root() const { return folder_.path().string(); }
    corvane_test::TempFolder folder_{"corvane_slots"};
};

std::string header_bytes(uint32_t bios, uint32_t entry)
{
    std::string h(kBootStateHeaderBytes, '\0');
    const uint32_t words[] = {kBootStateMagic, 6, bios, entry, kBootStateCodegenHash, 21, 10, 17, 0};
    for (size_t i = 0; i < 9; i++)
        platform::le_put_u32(reinterpret_cast<uint8_t*>(h.data()) + 4 * i, words[i]);
    return h;
}

TEST_F(SavestateStore, SlotFilesLiveInTheBiosFolderNamedByEntryAndSlot)
{
    savestate_configure((root() + "//").c_str(), 0x1234, 0x80010000, "openbios", 0);
    EXPECT_EQ(std::string(savestate_root_dir()), root());
    EXPECT_EQ(std::string(savestate_dir()), root() + "/openbios");
    EXPECT_TRUE(fs::is_directory(root() + "/openbios"));
    char path[600];
    ASSERT_TRUE(savestate_slot_path(0, path, sizeof path));
    EXPECT_EQ(std::string(path), root() + "/openbios/state_80010000_slot00.pst");
    ASSERT_TRUE(savestate_thumb_path(11, path, sizeof path));
    EXPECT_EQ(std::string(path), root() + "/openbios/state_80010000_slot11.thumb");
    EXPECT_FALSE(savestate_slot_path(12, path, sizeof path));
    EXPECT_TRUE(fs::exists(root() + "/writable-state.log"));

    // A zero-length file is no slot; one byte is.
    folder_.write("openbios/state_80010000_slot03.pst", "");
    int64_t t = 7;
    EXPECT_FALSE(savestate_slot_exists(3));
    EXPECT_FALSE(savestate_slot_mtime(3, &t));
    EXPECT_EQ(t, 0);
    folder_.write("openbios/state_80010000_slot03.pst", "x");
    EXPECT_TRUE(savestate_slot_exists(3));
    EXPECT_TRUE(savestate_slot_mtime(3, &t));
    EXPECT_GT(t, 0);
}

TEST_F(SavestateStore, WithoutARootSlotsAreInTheWorkingFolder)
{
    savestate_configure("", 1, 0x80010000, "openbios", 0);
    char path[600];
    ASSERT_TRUE(savestate_slot_path(2, path, sizeof path));
    EXPECT_STREQ(path, "state_80010000_slot02.pst");
}

TEST_F(SavestateStore, ThumbnailsReadBackOnlyIn128By96)
{
    savestate_configure(root().c_str(), 1, 0x80010000, "openbios", 0);
    std::string file(12 + 128 * 96 * 4, '\0');
    auto* p = reinterpret_cast<uint8_t*>(file.data());
    platform::le_put_u32(p, kThumbMagic);
    platform::le_put_u32(p + 4, 128);
    platform::le_put_u32(p + 8, 96);
    platform::le_put_u32(p + 12, 0xFF123456);
    folder_.write("openbios/state_80010000_slot01.thumb", file);
    std::vector<uint32_t> pixels(128 * 96);
    EXPECT_TRUE(savestate_read_thumb(1, pixels.data(), 128, 96));
    EXPECT_EQ(pixels[0], 0xFF123456u);
    EXPECT_FALSE(savestate_read_thumb(1, pixels.data(), 127, 96));
    platform::le_put_u32(p + 4, 127);
    folder_.write("openbios/state_80010000_slot01.thumb", file);
    EXPECT_FALSE(savestate_read_thumb(1, pixels.data(), 128, 96));
}

TEST_F(SavestateStore, OlderSlotFilesMoveIntoTheFolderOfTheirBiosOnce)
{
    constexpr uint32_t kOpenBiosSum = 0xABCD0001;
    folder_.write("state_1234ABCD_slot03.pst", header_bytes(kOpenBiosSum, 0x1234ABCD));
    folder_.write("state_80010000_slot04.pst", header_bytes(0x5555, 0x80010000));
    folder_.write("state_slot03.pst", "x");
    folder_.write("state_123456789_slot03.pst", "x");
    folder_.write("scph1001/state_80010000_slot05.pst", "kept");
    folder_.write("state_80010000_slot05.pst", "legacy");
    savestate_configure(root().c_str(), 1, 0x80010000, "openbios", kOpenBiosSum);
    EXPECT_TRUE(fs::exists(root() + "/openbios/state_1234ABCD_slot03.pst"));
    EXPECT_TRUE(fs::exists(root() + "/scph1001/state_80010000_slot04.pst"));
    EXPECT_TRUE(fs::exists(root() + "/state_slot03.pst"));
    EXPECT_TRUE(fs::exists(root() + "/state_123456789_slot03.pst"));
    EXPECT_TRUE(fs::exists(root() + "/state_80010000_slot05.pst"));  // its place was taken
    EXPECT_EQ(corvane_test::TempFolder::read(root() + "/.pst_bios_isolated"), "corvane-pst-bios-isolated-v1\nmoved=2\nskipped=1\n");

    // The marker stops a second run.
    folder_.write("state_80010000_slot06.pst", header_bytes(kOpenBiosSum, 0x80010000));
    savestate_store_reset();
    savestate_configure(root().c_str(), 1, 0x80010000, "openbios", kOpenBiosSum);
    EXPECT_TRUE(fs::exists(root() + "/state_80010000_slot06.pst"));
}

// A peer's container replaces a slot only when it belongs to this BIOS and game; otherwise the
// slot keeps what it had.
TEST_F(SavestateStore, APeersContainerIsCheckedBeforeItReplacesTheSlot)
{
    savestate_configure(root().c_str(), 0x1111, 0x80010000, "openbios", 0);
    const fs::path slot = root() + "/openbios/state_80010000_slot00.pst";
    folder_.write("openbios/state_80010000_slot00.pst", "previous");
    const std::string wrong_bios = header_bytes(0x2222, 0x80010000);
    const std::string wrong_entry = header_bytes(0x1111, 0x80020000);
    const std::string truncated = header_bytes(0x1111, 0x80010000).substr(0, 20);
    for (const std::string* bad : {&wrong_bios, &wrong_entry, &truncated}) {
        EXPECT_FALSE(savestate_write_slot(0, reinterpret_cast<const uint8_t*>(bad->data()), bad->size()));
        EXPECT_EQ(corvane_test::TempFolder::read(slot), "previous");
    }
    const std::string good = header_bytes(0x1111, 0x80010000);
    EXPECT_TRUE(savestate_write_slot(0, reinterpret_cast<const uint8_t*>(good.data()), good.size()));
    EXPECT_EQ(corvane_test::TempFolder::read(slot), good);
    char reason[128];
    EXPECT_TRUE(savestate_slot_compatible(0, reason, sizeof reason));
    EXPECT_FALSE(savestate_slot_compatible(1, reason, sizeof reason));
    EXPECT_STREQ(reason, "missing");
}

// A slot's state and thumbnail change one after the other. Whenever the process dies, or the state
// cannot be written, the slot never shows one state with another state's picture.
TEST_F(SavestateStore, AStateNeverSitsBesideAnotherStatesThumbnail)
{
    savestate_configure(root().c_str(), 0x1111, 0x80010000, "openbios", 0);
    const fs::path slot = root() + "/openbios/state_80010000_slot00.pst";
    const fs::path thumb = root() + "/openbios/state_80010000_slot00.thumb";
    const auto reset = [&] {
        fs::remove_all(slot);
        folder_.write("openbios/state_80010000_slot00.pst", "old state");
        folder_.write("openbios/state_80010000_slot00.thumb", "old picture");
    };
    const auto write_new = [&] { return platform::write_file_atomic(slot, std::string_view("new state"), nullptr); };

    // Killed while the new state is written, and right after it was.
    reset();
    EXPECT_EXIT(savestate_replace_slot_state(0, [] { std::_Exit(0); return true; }), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(corvane_test::TempFolder::read(slot), "old state");
    EXPECT_FALSE(fs::exists(thumb));
    reset();
    EXPECT_EXIT(savestate_replace_slot_state(0, [&] { write_new(); std::_Exit(0); return true; }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(corvane_test::TempFolder::read(slot), "new state");
    EXPECT_FALSE(fs::exists(thumb));

    // A state that cannot be written keeps its own picture.
    reset();
    EXPECT_FALSE(savestate_replace_slot_state(0, [] { return false; }));
    EXPECT_EQ(corvane_test::TempFolder::read(slot), "old state");
    EXPECT_EQ(corvane_test::TempFolder::read(thumb), "old picture");

    // A peer's container replaces the state; the old picture was of this machine's state and goes.
    reset();
    const std::string good = header_bytes(0x1111, 0x80010000);
    EXPECT_TRUE(savestate_write_slot(0, reinterpret_cast<const uint8_t*>(good.data()), good.size()));
    EXPECT_EQ(corvane_test::TempFolder::read(slot), good);
    EXPECT_FALSE(fs::exists(thumb));
    // The write of a peer's container fails when the slot's name is taken by a folder: the picture stays.
    reset();
    fs::remove(slot);
    fs::create_directories(slot / "held");
    EXPECT_FALSE(savestate_write_slot(0, reinterpret_cast<const uint8_t*>(good.data()), good.size()));
    EXPECT_EQ(corvane_test::TempFolder::read(thumb), "old picture");
}

}  // namespace
