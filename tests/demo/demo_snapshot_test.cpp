// The bytes of the demo's snapshots as the rollback host takes them: the machine in the netplay
// configuration (idle-loop skip off, both pads connected, VRAM's dirty rows tracked) saves a slot
// at frame 100 (a compressed container at a safe point); the slot is loaded, a raw snapshot taken of
// the loaded machine and, 8 frames later, another. Each holds its recorded bytes (SHA-256). Then the
// first raw snapshot is loaded, the 8 frames are simulated again, and the raw snapshot taken then
// holds exactly the bytes of the second.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/netplay_machine.h"
#include "netplay/psx_netplay_machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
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

// Recorded from the translated run.
inline constexpr const char* kSlotDigest = "e27ee6c6b6e563b4229ab59c4d4f629d1de1d30458ca9fec4db66bcdd12c8072";
inline constexpr const char* kFirstRawDigest = "e15da335115e341cc97b402ca7e5d5086e7dc9f46dbecddc6e019ff98e8d75af";
inline constexpr const char* kSecondRawDigest = "c6c5ef874b10fe7136845691cfe0701835ecc223b45492a5e928a70bf582b388";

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

// Loads a snapshot, resyncs the machine as the rollback host does and resumes the guest at the
// loaded PC; returns only on a failure.
void load_and_resume(const Taken& t)
{
    const PsxNetMachine* m = netplay_runtime_machine();
    CPUState* cpu = e2e_test::running_cpu();
    if (cpu == nullptr || !m->snapshot_load(t.data, t.size, s_ep.token, s_ep.entry, cpu)) {
        s_ep.failed = true;
        return;
    }
    m->rb_load_resync(cpu);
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

}  // namespace
}  // namespace demo_test
