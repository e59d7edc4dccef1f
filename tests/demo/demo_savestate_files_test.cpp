// The savestate slot files of the demo as the player meets them through the savestate menu (F7):
// a damaged file is refused before anything changes, with the on-screen notice naming the part of
// the file that is damaged, while a file written before the integrity section still loads; and a
// save killed at any moment leaves the slot's state and thumbnail both whole.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/frontend_hooks.h"
#include "host/host_osd.h"
#include "host/menus/host_menus.h"
#include "host/menus/savestate_menu_loop.h"
#include "platform/byte_io.h"
#include "runtime/core/memory.h"
#include "runtime/savestate/savestate.h"
#include "tests/demo/demo_machine.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace demo_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline constexpr int kSlot = 0;
inline constexpr uint32_t kSaveAt = 60;
inline constexpr uint32_t kLoadAt = 30;
inline constexpr uint32_t kRunFrames = 90;
inline constexpr size_t kReservedWordOffset = 32;
inline constexpr uint32_t kIdFlip = 0x40;
// Saves begin once the demo has drawn its first frames; the kill lands at one of these moments
// after the first save of the child is whole.
inline constexpr uint32_t kRepeatSavesFrom = 10;
inline constexpr int kKillRounds = 12;
inline constexpr int kKillStepMicros = 3300;
inline constexpr int kReadyTimeoutMs = 120000;

// What the hooks record: plain data, since a load leaves the hook's frame by a long jump.
struct Episode {
    bool loaded = false, failed = false;
    char notice[256] = "";
    int submits = 0;
    int ready_fd = -1;
};
Episode s_ep;

void note_outcome()
{
    if (savestate_take_load_completed())
        s_ep.loaded = true;
    if (savestate_take_load_failed())
        s_ep.failed = true;
    if (const char* shown = host_osd_last_message(); shown != nullptr)
        std::snprintf(s_ep.notice, sizeof s_ep.notice, "%s", shown);
}

void save_at(uint32_t callback)
{
    if (callback == kSaveAt)
        savestate_menu_submit(1);
}

void load_at(uint32_t callback)
{
    if (callback == kLoadAt)
        savestate_menu_submit(0);
    else if (callback > kLoadAt)
        note_outcome();
}

// Saves again whenever the last one is done; tells the parent once the first one was written.
void save_repeatedly(uint32_t callback)
{
    if (callback < kRepeatSavesFrom || savestate_pending())
        return;
    if (++s_ep.submits == 2 && s_ep.ready_fd >= 0) {
        const char byte = 'r';
        if (::write(s_ep.ready_fd, &byte, 1) != 1)
            _exit(3);
    }
    savestate_menu_submit(1);
}

struct Record {
    uint32_t id;
    size_t at;  // the record header's offset
    size_t length;
};

std::vector<Record> records_of(const Bytes& file)
{
    std::vector<Record> out;
    for (size_t pos = kBootStateHeaderBytes; pos + kBootStateRecordBytes <= file.size();) {
        const size_t length = size_t(platform::le_get_u64(file.data() + pos + 8));
        out.push_back({platform::le_get_u32(file.data() + pos), pos, length});
        pos += kBootStateRecordBytes + length;
    }
    return out;
}

const Record& record(const Bytes& file, uint32_t id)
{
    static std::vector<Record> kept;
    kept = records_of(file);
    for (const Record& r : kept)
        if (r.id == id)
            return r;
    ADD_FAILURE() << "no section " << id;
    return kept.front();
}

// One byte of a section's stored payload changed.
std::function<void(Bytes&)> flip_in(uint32_t id, size_t offset)
{
    return [=](Bytes& f) { f[record(f, id).at + kBootStateRecordBytes + offset] ^= 0x01; };
}

std::function<void(Bytes&)> flip_id_of(uint32_t id)
{
    return [=](Bytes& f) { f[record(f, id).at] ^= kIdFlip; };
}

// The file as a build before the integrity section wrote it: the same records without that one.
Bytes without_integrity(Bytes f)
{
    const Record& r = record(f, kSectionIntegrity);
    f.erase(f.begin() + std::ptrdiff_t(r.at), f.begin() + std::ptrdiff_t(r.at + kBootStateRecordBytes + r.length));
    platform::le_put_u32(f.data() + 28, kBootStateRawSectionCount);
    return f;
}

class DemoSavestateFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(demo_.load(&error)) << error;
        s_ep = Episode{};
        // The host's notices of finished saves and loads, as the product installs them.
        savestate_set_frontend(SavestateFrontend{psx_frontend_on_savestate_notify, psx_frontend_on_savestate_loaded});
        savestate_menu_slot = kSlot;
        savestate_reset_requests();
        savestate_store_reset();
        if (memory_get_bios_checksum() == 0)
            demo_.run(CORVANE_DEMO_CUE, 1);
        savestate_configure(folder_.path().c_str(), memory_get_bios_checksum(), demo_.fixture().entry, "openbios", 0);
    }
    void TearDown() override
    {
        savestate_reset_requests();
        savestate_store_reset();
        s_ep = Episode{};
    }

    fs::path slot_path() const
    {
        char path[kSavestatePathChars + 64];
        EXPECT_TRUE(savestate_slot_path(kSlot, path, sizeof path));
        return path;
    }
    Bytes slot_file() const
    {
        const std::string text = corvane_test::TempFolder::read(slot_path());
        return Bytes(text.begin(), text.end());
    }
    void put_slot_file(const Bytes& bytes) const
    {
        std::ofstream(slot_path(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    corvane_test::TempFolder folder_{"corvane_demo_savestate_files"};
    DemoMachine demo_;
};

TEST_F(DemoSavestateFiles, AStateDamagedAnywhereIsRefusedByNameAndChangesNothing)
{
    demo_.run(CORVANE_DEMO_CUE, kSaveAt + 2, {}, save_at);
    const Bytes good = slot_file();
    ASSERT_EQ(records_of(good).back().id, uint32_t(kSectionIntegrity));
    const e2e_test::RunResult plain = demo_.run(CORVANE_DEMO_CUE, kRunFrames);

    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::string notice;  // after "Load failed slot 1: load rejected: "
    } cases[] = {
        {"the interrupts, byte 11", flip_in(kSectionInterrupts, 11), "interrupts damaged"},
        {"the root counters", flip_in(kSectionTimers, 7), "root counters damaged"},
        {"the cycle count", flip_in(kSectionCycles, 2), "cycle count damaged"},
        {"the DMA", flip_in(kSectionDma, 100), "DMA damaged"},
        {"the dirty-RAM bitmap", flip_in(kSectionDirtyRam, 5), "dirty-RAM bitmap damaged"},
        {"the compressed RAM", flip_in(kSectionRam, 4000), "RAM damaged"},
        {"header word 8", [](Bytes& f) { f[kReservedWordOffset] ^= 0x01; }, "header damaged"},
        {"the instruction cache tags' id", flip_id_of(kSectionIcache), "cache tags missing"},
        {"the GPU rules' id", flip_id_of(kSectionGpuRules), "GPU rules missing"},
        {"the device extras' id", flip_id_of(kSectionDeviceExtras), "device extras missing"},
        {"the boot progress' id", flip_id_of(kSectionBootProgress), "boot progress missing"},
        {"an id in an older file", [](Bytes& f) { f = without_integrity(f); f[record(f, kSectionIcache).at] ^= kIdFlip; },
         "unknown section in the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        c.damage(bad);
        put_slot_file(bad);
        s_ep = Episode{};
        const e2e_test::RunResult run = demo_.run(CORVANE_DEMO_CUE, kRunFrames, {}, load_at);
        EXPECT_TRUE(s_ep.failed);
        EXPECT_FALSE(s_ep.loaded);
        EXPECT_EQ(std::string(s_ep.notice), "Load failed slot 1: load rejected: " + c.notice);
        EXPECT_EQ(run.ram_digest, plain.ram_digest);
        EXPECT_EQ(run.vram_digest, plain.vram_digest);
    }

    // A file written before the integrity section loads as it did.
    put_slot_file(without_integrity(good));
    s_ep = Episode{};
    demo_.run(CORVANE_DEMO_CUE, kRunFrames, {}, load_at);
    EXPECT_TRUE(s_ep.loaded);
    EXPECT_STREQ(s_ep.notice, "Loaded slot 1");
}

// The child saves slot 1 again and again through the menu and is killed at a moment that moves a
// little each round; after every kill the slot's state passes every check of a load and its
// thumbnail reads.
TEST_F(DemoSavestateFiles, ASaveKilledMidWriteKeepsAWholePair)
{
    for (int round = 0; round < kKillRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            s_ep.ready_fd = ready[1];
            demo_.run(CORVANE_DEMO_CUE, UINT32_MAX, {}, save_repeatedly);
            _exit(0);
        }
        ::close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char byte = 0;
        const bool signalled = ::poll(&p, 1, kReadyTimeoutMs) == 1 && ::read(ready[0], &byte, 1) == 1;
        std::this_thread::sleep_for(std::chrono::microseconds(kKillStepMicros * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(ready[0]);
        ASSERT_TRUE(signalled) << "the child never finished its first save";

        uint32_t pc = 0, sp = 0, ra = 0;
        EXPECT_EQ(boot_state_peek_cpu_context(slot_path().c_str(), &pc, &sp, &ra), 1) << boot_state_last_reject();
        char reason[256] = "";
        EXPECT_EQ(savestate_slot_compatible(kSlot, reason, sizeof reason), 1) << reason;
        std::vector<uint32_t> pixels(kThumbPixels);
        EXPECT_EQ(savestate_read_thumb(kSlot, pixels.data(), kThumbWidth, kThumbHeight), 1) << "the thumbnail is gone";
    }
}

}  // namespace
}  // namespace demo_test
