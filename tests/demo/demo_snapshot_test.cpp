// The bytes of the demo's snapshots as the rollback host takes them: the machine in the netplay
// configuration (idle-loop skip off, both pads connected, VRAM's dirty rows tracked) saves a slot
// at frame 100 (a compressed container at a safe point); the slot is loaded, a raw snapshot taken of
// the loaded machine and, 8 frames later, another. Each holds its recorded bytes (SHA-256). Then the
// first raw snapshot is loaded, the 8 frames are simulated again, and the raw snapshot taken then
// holds exactly the bytes of the second. A raw snapshot taken while the BIOS boots, loaded again
// and again, leads to the same machine after the game's start each time as the first run did.
// Snapshots taken under netplay where the rollback host takes them, loaded again, play on into the
// machines the run that never loaded went through; so they do with every game instruction in the
// interpreter (the test_demo_snapshot_interp build of this file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "app/netplay_machine.h"
#include "netplay/psx_netplay_machine.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/session_hooks.h"
#include "runtime/disc/crc32.h"
#include "runtime/savestate/savestate.h"
#include "tests/demo/demo_machine.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace demo_test {
namespace {

inline constexpr uint32_t kPadsAt = 1;
inline constexpr uint32_t kSaveAt = 100;
inline constexpr uint32_t kSpan = 8;
inline constexpr uint32_t kFrameBudget = kSaveAt + 4 * kSpan;
inline constexpr uint32_t kVramRows = 512;
inline constexpr int kSlot = 0;

// Recorded from the translated run (the slot file with its integrity section).
inline constexpr const char* kSlotDigest = "ca1c20c288a6de0b654bac8fe30cf25162959671572d7e29ef468bfb0e1f3857";
inline constexpr const char* kFirstRawDigest = "9a3dfae42e8fa296719c205d600d746a1e4e42a037f23dd18426d3f118792767";
inline constexpr const char* kSecondRawDigest = "968af3736256bd296448656ca3b4f725a4bd6259aaa63cb93a53abacc463dda8";

// A snapshot in memory (malloc'd, as the ring keeps them) and the VRAM mirror's report on it.
struct Taken {
    uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t dirty_rows = 0;
    int incremental = -1;
};

// What the hook records; plain data, because the resume after the load leaves the hook's frame by
// a long jump.
struct Episode {
    uint32_t token = 0;
    uint32_t entry = 0;
    Taken slot, first, second, again;
    uint32_t first_at = 0;  // the callback that loaded the slot
    bool failed = false;
};
Episode s_ep;

bool take_raw(Taken* out)
{
    const PsxNetMachine* m = netplay_runtime_machine();
    CPUState* cpu = e2e_test::running_cpu();
    if (cpu == nullptr || !m->snapshot_raw(cpu, s_ep.token, s_ep.entry, &out->data, &out->size))
        return false;
    out->dirty_rows = m->snapshot_dirty_rows();
    out->incremental = m->snapshot_incremental();
    return true;
}

// Loads a snapshot and resyncs the machine as the rollback host does: the running CPU, or null
// when the load failed.
CPUState* load_resynced(const Taken& t)
{
    const PsxNetMachine* m = netplay_runtime_machine();
    CPUState* cpu = e2e_test::running_cpu();
    if (cpu == nullptr || !m->snapshot_load(t.data, t.size, s_ep.token, s_ep.entry, cpu))
        return nullptr;
    m->rb_load_resync(cpu);
    return cpu;
}

// Loads a snapshot, resyncs the machine and resumes the guest at the loaded PC; returns only on a
// failure.
void load_and_resume(const Taken& t)
{
    const PsxNetMachine* m = netplay_runtime_machine();
    CPUState* cpu = load_resynced(t);
    if (cpu == nullptr) {
        s_ep.failed = true;
        return;
    }
    if (s_ep.first.data == nullptr && !take_raw(&s_ep.first)) {
        s_ep.failed = true;
        return;
    }
    m->resume_at(cpu->pc);
}

void on_vblank(uint32_t callback)
{
    if (s_ep.failed)
        return;
    if (callback == kPadsAt)
        netplay_runtime_machine()->prepare_pads();
    if (callback == kSaveAt) {
        savestate_request_save(kSlot);
        return;
    }
    if (s_ep.slot.data == nullptr) {
        if (callback > kSaveAt && savestate_slot_exists(kSlot)) {
            s_ep.first_at = callback;
            s_ep.failed = !savestate_read_slot(kSlot, &s_ep.slot.data, &s_ep.slot.size);
            if (!s_ep.failed)
                load_and_resume(s_ep.slot);
        }
        return;
    }
    if (callback == s_ep.first_at + kSpan) {
        if (!take_raw(&s_ep.second)) {
            s_ep.failed = true;
            return;
        }
        load_and_resume(s_ep.first);
    }
    if (callback == s_ep.first_at + 2 * kSpan) {
        s_ep.failed = !take_raw(&s_ep.again);
        e2e_test::set_run_stop_after(callback + 1);
    }
}

std::string digest_of(const Taken& t) { return e2e_test::hex_digest(t.data, t.size); }

class DemoSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(demo_.load(&error)) << error;
        demo_.set_interpreter_only(kInterpreterForced);
        idle_before_ = g_idle_skip_enabled;
        g_idle_skip_enabled = 0;
        s_ep = Episode{};
        s_ep.token = memory_get_bios_checksum();
        s_ep.entry = demo_.fixture().entry;
        savestate_reset_requests();
        savestate_store_reset();
        savestate_configure(folder_.path().c_str(), s_ep.token, s_ep.entry, "openbios", 0);
        tracking(1);
    }
    void TearDown() override
    {
        tracking(0);
        savestate_reset_requests();
        savestate_store_reset();
        g_idle_skip_enabled = idle_before_;
        for (Taken* t : {&s_ep.slot, &s_ep.first, &s_ep.second, &s_ep.again})
            std::free(t->data);
        s_ep = Episode{};
    }
    static void tracking(int on)
    {
        netplay_runtime_machine()->vram_dirty_tracking(on);
        netplay_runtime_machine()->boot_vram_mirror_reset();
    }

    corvane_test::TempFolder folder_{"corvane_demo_snapshot"};
    DemoMachine demo_;
    int32_t idle_before_ = 0;
};

TEST_F(DemoSnapshot, RawAndCompressedSnapshotsHoldTheRecordedBytesAndASimulationAgainRepeatsThem)
{
    if (kInterpreterForced)
        GTEST_SKIP() << "recorded from translated code";
    demo_.run(CORVANE_DEMO_CUE, kFrameBudget, {}, on_vblank);
    ASSERT_FALSE(s_ep.failed) << "a snapshot save or load failed";
    ASSERT_NE(s_ep.again.data, nullptr) << "the run ended before the second simulation of the frames";

    EXPECT_EQ(digest_of(s_ep.slot), kSlotDigest);
    EXPECT_EQ(digest_of(s_ep.first), kFirstRawDigest);
    EXPECT_EQ(digest_of(s_ep.second), kSecondRawDigest);
    // A load refreshes the VRAM mirror, so the raw snapshots after it copy only the rows drawn since.
    EXPECT_EQ(s_ep.first.incremental, 1);
    EXPECT_EQ(s_ep.first.dirty_rows, 0u);
    EXPECT_EQ(s_ep.second.incremental, 1);
    EXPECT_LT(s_ep.second.dirty_rows, kVramRows);
    EXPECT_EQ(s_ep.again.incremental, 1);

    ASSERT_EQ(s_ep.again.size, s_ep.second.size);
    EXPECT_EQ(digest_of(s_ep.again), digest_of(s_ep.second)) << "the frames simulated again left another machine";
}

// A snapshot taken while the BIOS boots from the disc, as the rollback host takes one there: the
// guest is in the BIOS's wait for the drive's interrupt, and the snapshot resumes at the loop's
// poll of the drive. Loaded again and again, the machine runs the same ticks to the same bytes as
// the first time, through the game's start.
inline constexpr uint32_t kBootAt = 4;
inline constexpr uint32_t kBootSpan = 20;
inline constexpr int kBootRuns = 3;
// The test BIOS's poll of the drive in its wait for the drive's interrupt, and the BIOS's window.
inline constexpr uint32_t kBiosPollPc = 0xBFC00294;
inline constexpr uint32_t kBiosWindowMask = 0xFFF00000;
inline constexpr uint32_t kBiosWindow = 0xBFC00000;

struct BootEpisode {
    Taken start;
    Taken ends[kBootRuns];
    int run = 0;
    uint32_t caller = 0;
    bool started_at_snapshot = false;
    bool started_at_end[kBootRuns] = {};
    bool failed = false;
};
BootEpisode s_boot;

bool take_boot_snapshot()
{
    const PsxNetMachine* m = netplay_runtime_machine();
    CPUState* cpu = e2e_test::running_cpu();
    if (cpu == nullptr)
        return false;
    CPUState copy = *cpu;
    s_boot.caller = copy.gpr[kPsxRegRa];
    s_boot.started_at_snapshot = fntrace_is_game_started() != 0;
    copy.pc = kBiosPollPc;
    return m->snapshot_raw(&copy, s_ep.token, s_ep.entry, &s_boot.start.data, &s_boot.start.size) != 0;
}

void boot_load_start()
{
    CPUState* cpu = load_resynced(s_boot.start);
    if (cpu == nullptr) {
        s_boot.failed = true;
        return;
    }
    netplay_runtime_machine()->resume_at(cpu->pc);
}

void on_boot_vblank(uint32_t callback)
{
    if (s_boot.failed)
        return;
    if (callback == kPadsAt)
        netplay_runtime_machine()->prepare_pads();
    if (callback == kBootAt) {
        s_boot.failed = !take_boot_snapshot();
        return;
    }
    if (callback != kBootAt + uint32_t(s_boot.run + 1) * kBootSpan)
        return;
    if (!take_raw(&s_boot.ends[s_boot.run])) {
        s_boot.failed = true;
        return;
    }
    s_boot.started_at_end[s_boot.run] = fntrace_is_game_started() != 0;
    if (++s_boot.run == kBootRuns) {
        e2e_test::set_run_stop_after(callback + 1);
        return;
    }
    boot_load_start();
}

TEST_F(DemoSnapshot, ASnapshotTakenDuringTheBootRepeatsItsTicksAfterEveryLoad)
{
    s_boot = BootEpisode{};
    demo_.run(CORVANE_DEMO_CUE, kBootAt + (kBootRuns + 1) * kBootSpan, {}, on_boot_vblank);
    const BootEpisode ep = s_boot;
    s_boot = BootEpisode{};
    const auto release = [&ep] {
        std::free(ep.start.data);
        for (const Taken& t : ep.ends)
            std::free(t.data);
    };
    EXPECT_FALSE(ep.failed) << "a snapshot save or load failed";
    EXPECT_EQ(ep.caller & kBiosWindowMask, kBiosWindow) << "the snapshot was not taken in the BIOS";
    EXPECT_EQ(ep.run, kBootRuns) << "the run ended before the last simulation of the ticks";
    EXPECT_FALSE(ep.started_at_snapshot) << "the game had started at the snapshot";
    for (int i = 0; i < ep.run; ++i)
        EXPECT_TRUE(ep.started_at_end[i]) << "run " << i << " did not start the game";
    for (int i = 1; i < ep.run; ++i) {
        EXPECT_EQ(ep.ends[i].size, ep.ends[0].size) << "run " << i;
        EXPECT_EQ(digest_of(ep.ends[i]), digest_of(ep.ends[0])) << "run " << i << " left another machine";
    }
    release();
}

// Snapshots as the rollback host takes them under netplay: at the interrupt check that presents a
// frame, resuming at that check's PC. The run goes on to the last of their frames, then loads each
// in turn and plays its frames again. Each frame played again holds, byte for byte, the machine the
// run that never loaded held at that frame (with the PC of the check presenting it as its PC):
// what a snapshot leaves out (the load-delay scoreboard, the open batch of cycles, the memos of
// the dispatch and of the run loop) changes nothing the guest does. The snapshots lie in the BIOS's
// boot from the disc, just before the game's start and in its first frames, and then in its play,
// where each frame is presented at its wait for the vertical blank.
inline constexpr uint32_t kReplayedFrom[] = {4, 16, 20, 24, 29, 34, 60, 120, 180, 240};
inline constexpr size_t kReplays = std::size(kReplayedFrom);
inline constexpr uint32_t kReplaySpan = 10;
inline constexpr uint32_t kStraightFrames = kReplayedFrom[kReplays - 1] + kReplaySpan;
inline constexpr uint32_t kReplayBudget = kStraightFrames + kReplays * kReplaySpan + kSpan;

// What the hook records: plain data, as each load leaves the hook's frame by a long jump.
struct Replays {
    Taken starts[kReplays];
    uint32_t straight[kStraightFrames + 1] = {};          // a frame's state in the run that never loaded
    uint32_t again[kReplays][kReplaySpan + 1] = {};        // the same frames after each load
    uint32_t resume_pc[kReplays] = {};
    int replaying = -1;                                    // the snapshot being played again
    uint32_t loaded_at = 0;                                // the callback that loaded it
    bool done = false;
    bool failed = false;
};
Replays s_rp;

// The machine at a frame's hook: the CRC-32 of its raw snapshot, with the PC of the check that
// presents the frame, where a snapshot taken now resumes; kept in *keep when asked for.
uint32_t frame_state(Taken* keep)
{
    CPUState* cpu = e2e_test::running_cpu();
    if (cpu == nullptr) {
        s_rp.failed = true;
        return 0;
    }
    CPUState copy = *cpu;
    copy.pc = psx_last_irq_check_pc();
    Taken t;
    if (!psx_is_dispatchable(copy.pc) ||
        !netplay_runtime_machine()->snapshot_raw(&copy, s_ep.token, s_ep.entry, &t.data, &t.size)) {
        s_rp.failed = true;
        return 0;
    }
    const uint32_t crc = crc32_compute(t.data, t.size);
    if (keep != nullptr)
        *keep = t;
    else
        std::free(t.data);
    return crc;
}

// Loads the next snapshot and resumes at its PC; returns only on a failure.
void replay_next(uint32_t callback)
{
    ++s_rp.replaying;
    s_rp.loaded_at = callback;
    const Taken& start = s_rp.starts[s_rp.replaying];
    CPUState* cpu = load_resynced(start);
    if (cpu == nullptr) {
        s_rp.failed = true;
        return;
    }
    s_rp.resume_pc[s_rp.replaying] = cpu->pc;
    netplay_runtime_machine()->resume_at(cpu->pc);
}

void on_replay_vblank(uint32_t callback)
{
    if (s_rp.failed || s_rp.done)
        return;
    if (callback == kPadsAt)
        netplay_runtime_machine()->prepare_pads();
    if (s_rp.replaying < 0) {
        Taken* keep = nullptr;
        for (size_t i = 0; i < kReplays; ++i)
            if (callback == kReplayedFrom[i])
                keep = &s_rp.starts[i];
        s_rp.straight[callback] = frame_state(keep);
        if (callback == kStraightFrames && !s_rp.failed)
            replay_next(callback);
        return;
    }
    const uint32_t played = callback - s_rp.loaded_at;
    s_rp.again[s_rp.replaying][played] = frame_state(nullptr);
    if (played < kReplaySpan || s_rp.failed)
        return;
    if (size_t(s_rp.replaying) + 1 < kReplays) {
        replay_next(callback);
        return;
    }
    s_rp.done = true;
    e2e_test::set_run_stop_after(callback + 1);
}

// Under netplay: every check takes its whole path, and a frame is presented at a check.
class DemoSnapshotUnderNetplay : public DemoSnapshot {
protected:
    void SetUp() override
    {
        DemoSnapshot::SetUp();
        psx_netplay_set_active(1);
    }
    void TearDown() override
    {
        psx_netplay_set_active(0);
        for (Taken& t : s_rp.starts)
            std::free(t.data);
        s_rp = Replays{};
        DemoSnapshot::TearDown();
    }
};

TEST_F(DemoSnapshotUnderNetplay, EveryFramePlayedAgainFromASnapshotIsTheFrameOfTheRunThatNeverLoaded)
{
    s_rp = Replays{};
    demo_.run(CORVANE_DEMO_CUE, kReplayBudget, {}, on_replay_vblank);
    ASSERT_FALSE(s_rp.failed) << "a snapshot save or load failed";
    ASSERT_TRUE(s_rp.done) << "the run ended before the last frame played again";
    for (size_t i = 0; i < kReplays; ++i) {
        const uint32_t from = kReplayedFrom[i];
        SCOPED_TRACE(testing::Message() << "snapshot of frame " << from << ", resumed at 0x" << std::hex
                                        << s_rp.resume_pc[i]);
        for (uint32_t k = 1; k <= kReplaySpan; ++k)
            if (s_rp.again[i][k] != s_rp.straight[from + k]) {
                ADD_FAILURE() << "frame " << from + k << " differs from the run that never loaded";
                break;
            }
    }
}

}  // namespace
}  // namespace demo_test
