// The demo disc booted headless by our translated BIOS through the CD-ROM drive: the demo's own
// progress words in RAM and the VRAM of frame 200 against the reviewed run (demo_frame_200.png
// beside this file), from the cue sheet and from the CHD; the same frame with every game
// instruction run by the interpreter (the test_demo_interp build of this file, from the cue sheet);
// a savestate taken at frame 100 and loaded that reaches the same frame 200 as the run that
// never stopped; and the whole machine at frame 300 (cycle count, RAM, VRAM, SPU RAM, registers) as
// recorded, with the idle-loop skip off and memory cards in, and with the skip on and no cards, so
// that any change of guest timing shows; and the state at every frame, snapshot bytes and all, the
// same whether lone accesses (polled status reads of the serial port and the CD-ROM drive, GPU
// command words) advance at most their own device or every device.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/disc/crc32.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/savestate.h"
#include "tests/demo/demo_machine.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace demo_test {
namespace {

inline constexpr uint32_t kSaveAt = 100;
inline constexpr int kSlot = 0;
// The BIOS boots the disc and the demo loads its files before it draws: at least half of the frames
// are its own.
inline constexpr uint32_t kDrawnAtLeast = kReviewedFrame / 2;

class DemoRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(demo_.load(&error)) << error;
        demo_.set_interpreter_only(kInterpreterForced);
        savestate_reset_requests();
        savestate_store_reset();
    }
    void TearDown() override
    {
        savestate_reset_requests();
        savestate_store_reset();
    }

    corvane_test::TempWorkingFolder folder_{"corvane_demo_run"};
    DemoMachine demo_;
};

TEST_F(DemoRun, TheDemoDiscBootsAndFrame200IsTheReviewedOne)
{
    // The interpreter's build, slower, boots the cue sheet only.
    std::vector<const char*> discs = {CORVANE_DEMO_CUE};
    if (std::string(CORVANE_DEMO_CHD).empty())
        std::printf("chdman was not found at build time: the CHD image is not checked\n");
    else if (!kInterpreterForced)
        discs.push_back(CORVANE_DEMO_CHD);
    for (const char* disc : discs) {
        SCOPED_TRACE(disc);
        const std::filesystem::path cards = folder_.path() / std::filesystem::path(disc).extension().string().substr(1);
        const e2e_test::RunResult run = demo_.run(disc, kReviewedFrame, cards);
        ASSERT_EQ(run.callbacks, kReviewedFrame);
        const DemoWords words = demo_.words(run);
        EXPECT_GE(words.frames, kDrawnAtLeast);
        EXPECT_LE(words.frames, kReviewedFrame);
        if (kInterpreterForced) {
            EXPECT_GT(run.interpreted_insns, uint64_t(words.frames));
        }
        EXPECT_EQ(run.vram_digest, kReviewedVramDigest) << "the frame is in " << write_frame_for_review();
    }
}

void save_at(uint32_t callback)
{
    if (callback == kSaveAt)
        savestate_request_save(kSlot);
}

uint32_t s_load_done_at = 0;

// Loads at the first frame, then runs as many frames as the saving run had after its save.
void load_then_finish(uint32_t callback)
{
    if (callback == 1)
        savestate_request_load(kSlot);
    if (s_load_done_at == 0 && savestate_take_load_completed()) {
        s_load_done_at = callback;
        e2e_test::set_run_stop_after(callback + kReviewedFrame - kSaveAt - 1);
    }
}

// Without memory cards, whose files the savestate does not hold. Translated code only: the
// interpreter's build has the frame test to itself, for time.
TEST_F(DemoRun, ASavestateFromFrame100LoadsIntoTheSameFrame200)
{
    if (kInterpreterForced)
        GTEST_SKIP() << "run by the translated build";
    const e2e_test::RunResult plain = demo_.run(CORVANE_DEMO_CUE, kReviewedFrame);
    savestate_configure(folder_.path().c_str(), memory_get_bios_checksum(), demo_.fixture().entry, "openbios", 0);
    const e2e_test::RunResult saving = demo_.run(CORVANE_DEMO_CUE, kReviewedFrame, {}, save_at);
    ASSERT_TRUE(savestate_slot_exists(kSlot)) << savestate_last_status_detail();
    EXPECT_EQ(saving.vram_digest, plain.vram_digest);

    s_load_done_at = 0;
    const e2e_test::RunResult loaded = demo_.run(CORVANE_DEMO_CUE, 2 * kReviewedFrame, {}, load_then_finish);
    ASSERT_NE(s_load_done_at, 0u) << savestate_last_status_detail();
    EXPECT_EQ(loaded.cycles_at_stop, plain.cycles_at_stop);
    EXPECT_EQ(loaded.vram_digest, plain.vram_digest);
    EXPECT_EQ(loaded.ram_digest, plain.ram_digest);
    EXPECT_EQ(loaded.spu_digest, plain.spu_digest);
    EXPECT_EQ(demo_.words(loaded).frames, demo_.words(plain).frames);
}

// Each case sets the idle-loop skip; the fixture gives the setting back however the test ends.
class DemoExact : public DemoRun {
protected:
    void SetUp() override
    {
        idle_before_ = g_idle_skip_enabled;
        DemoRun::SetUp();
    }
    void TearDown() override
    {
        DemoRun::TearDown();
        g_idle_skip_enabled = idle_before_;
    }

    int32_t idle_before_ = 0;
};

struct RecordedMachine {
    int32_t idle_skip;
    bool cards;
    uint64_t cycles;
    const char* ram;
    const char* vram;
    const char* spu;
    const char* registers;
};

inline constexpr uint32_t kExactFrame = 300;

// Recorded from the translated run the timing tests and the reviewed frame were checked on.
const RecordedMachine kRecorded[] = {
    {0, true, 169344000, "16d358f99894a5c431f964b0f6007bc765234cff49bb727debbcc6fb65ae826d",
     "fc237a33883f56ee84684376bd941936b2b9bb8281d080605121a7c3da45839c",
     "8ec8239bffea6a5c26615a5e47d9a3d751532337c7a46bb9288e2d6d500d44d6",
     "f2c59885b9d489d1c727767f953efd392f5b7f5518ac3cc644af5e51f367ed56"},
    {1, false, 169344000, "3eacba77f679db42208572c3b7d958012ca39e7b483ac7596fb7467d1ebac27e",
     "11d99e4d03659e2d9170a34bbfc56be8df2e632c09def4ba45b3ce500bacbe58",
     "8ec8239bffea6a5c26615a5e47d9a3d751532337c7a46bb9288e2d6d500d44d6",
     "66bf15de967c48070c2240ec5eb0f357fe19c415fc083d473d8530e41bb487b1"},
};

TEST_F(DemoExact, TheMachineAtFrame300IsTheRecordedOne)
{
    if (kInterpreterForced)
        GTEST_SKIP() << "recorded from translated code";
    for (const RecordedMachine& want : kRecorded) {
        SCOPED_TRACE(testing::Message() << "idle skip " << want.idle_skip << (want.cards ? ", cards" : ""));
        g_idle_skip_enabled = want.idle_skip;
        const std::filesystem::path cards =
            want.cards ? folder_.path() / ("exact_cards_" + std::to_string(want.idle_skip)) : std::filesystem::path{};
        const e2e_test::RunResult run = demo_.run(CORVANE_DEMO_CUE, kExactFrame, cards);
        ASSERT_EQ(run.callbacks, kExactFrame);
        EXPECT_EQ(run.cycles_at_stop, want.cycles);
        EXPECT_EQ(run.ram_digest, want.ram);
        EXPECT_EQ(run.vram_digest, want.vram);
        EXPECT_EQ(run.spu_digest, want.spu);
        EXPECT_EQ(run.register_digest, want.registers);
    }
}

// The machine's state at every host frame: the CRC-32 of a raw snapshot taken in the frame's hook.
std::vector<uint32_t> s_frame_states;

void record_frame_state(uint32_t)
{
    uint8_t* data = nullptr;
    size_t size = 0;
    const CPUState* cpu = e2e_test::running_cpu();
    if (cpu == nullptr || !boot_state_save_buffer_raw(cpu, memory_get_bios_checksum(), 0, &data, &size)) {
        s_frame_states.push_back(0);
        return;
    }
    s_frame_states.push_back(crc32_compute(data, size));
    std::free(data);
}

// What a run leaves for the comparison: the frame states, then the end's digests and cycle count,
// and the accesses that advanced at most their own device.
std::vector<std::string> lone_run_lines(const DemoMachine& demo, uint32_t frames, const std::filesystem::path& cards)
{
    s_frame_states.clear();
    const uint64_t alone_before = psx_devices_lone_accesses();
    const e2e_test::RunResult run = demo.run(CORVANE_DEMO_CUE, frames, cards, record_frame_state);
    std::vector<std::string> lines;
    for (uint32_t state : s_frame_states)
        lines.push_back(std::to_string(state));
    for (const std::string& digest : {run.ram_digest, run.vram_digest, run.spu_digest, run.register_digest})
        lines.push_back(digest);
    lines.push_back(std::to_string(run.cycles_at_stop));
    lines.push_back(std::to_string(psx_devices_lone_accesses() - alone_before));
    return lines;
}

// Runs in a child process, so that each run starts from the same process state (a boot in the same
// process starts from what the last run left in a few counters), and reads its lines back.
std::vector<std::string> lone_run_in_child(const DemoMachine& demo, uint32_t frames, int32_t lone_accesses,
                                           const std::filesystem::path& folder)
{
    const std::filesystem::path out = folder / ("run_" + std::to_string(lone_accesses) + ".txt");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        g_psx_lone_accesses = lone_accesses;
        std::string text;
        for (const std::string& line : lone_run_lines(demo, frames, folder / ("cards_" + std::to_string(lone_accesses))))
            text += line + "\n";
        std::string error;
        ::_exit(platform::write_file_atomic(out, text.data(), text.size(), &error) ? 0 : 1);
    }
    int status = 0;
    EXPECT_GT(child, 0);
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> lines;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The demo exchanges pad and card bytes every frame, polling the port's status, the BIOS polls the
// drive's interrupt flags while it loads and draws through GP0, CD audio and XA streams play and the
// MDEC decodes.
TEST_F(DemoExact, EveryFrameIsTheSameWhetherLoneAccessesAdvanceAtMostTheirDeviceOrEveryDevice)
{
    if (kInterpreterForced)
        GTEST_SKIP() << "run by the translated build";
    constexpr uint32_t kFrames = 600;
    constexpr size_t kEndLines = 6;  // four digests, the cycle count, the lone accesses
    for (const int32_t idle_skip : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "idle skip " << idle_skip);
        g_idle_skip_enabled = idle_skip;
        const std::filesystem::path folder = folder_.path() / ("idle_" + std::to_string(idle_skip));
        std::filesystem::create_directories(folder);
        const std::vector<std::string> every = lone_run_in_child(demo_, kFrames, 0, folder);
        const std::vector<std::string> alone = lone_run_in_child(demo_, kFrames, 1, folder);
        ASSERT_EQ(every.size(), kFrames + kEndLines);
        ASSERT_EQ(alone.size(), kFrames + kEndLines);
        for (uint32_t f = 0; f < kFrames; ++f)
            ASSERT_EQ(alone[f], every[f]) << "first different frame " << f + 1;
        for (size_t i = kFrames; i + 1 < every.size(); ++i)
            EXPECT_EQ(alone[i], every[i]);
        EXPECT_EQ(every.back(), "0");
        EXPECT_GT(std::stoull(alone.back()), uint64_t(kFrames));
    }
}

}  // namespace
}  // namespace demo_test
