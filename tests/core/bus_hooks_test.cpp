// The bus's recording steps: lockstep replay and record, data-shard notes, and the card data-write
// check on the RAM store path; the observer word that lets plain accesses skip them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/parity_trace.h"
#include "runtime/core/card_data_writes.h"
#include "runtime/diag/debug_server.h"
#include "runtime/dma/dma.h"
#include "runtime/hle/data_shards.h"
#include "runtime/interp/lockstep.h"
#include "runtime/overlay/overlay_loader.h"
#include "tests/core/core_fixture.h"

namespace core_test {
namespace {

// The observers these tests arm are global to the process, so the fixture's main duty is to switch
// them off again.
class BusHooksTest : public CoreTest {
protected:
    // Runs even after a fatal assertion has left a test halfway, with a recording open or a guard
    // word still raised. The base teardown comes last, when no observer is armed any more.
    void TearDown() override
    {
        ls_shadow_abort();
        g_ls_suppress_record = 0;
        ds_capture_end();
        ds_set_enabled(0);
        card_data_writes_reset();
        parity_trace_arm(0);
        parity_trace_reset();
        debug_server_set_ram_read_watch(0);
        overlay_loader_set_store_hook(nullptr);
        in_exception = 0;
        g_dma_exec_depth = 0;
        g_debug_last_store_pc = 0;
        CoreTest::TearDown();
    }

    // The recorded trace as {kind, size, address, value}.
    static std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> trace_entries()
    {
        // The entries are copied into tuples because those compare and print by themselves in an
        // assertion.
        uint32_t count = 0;
        const LsTraceEntry* entries = ls_trace(&count);
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> out;
        for (uint32_t i = 0; i < count; ++i)
            out.emplace_back(entries[i].kind, entries[i].size, entries[i].address, entries[i].value);
        return out;
    }
};

// A device handler that reads and writes RAM itself, as the DMA and the GPU's list walker do.
void nested_ram_accesses()
{
    // The addition below turns 0x80002004 into a counter: its value afterwards tells how many
    // device accesses ran this handler.
    psx_read_word(0x80002000);
    psx_write_word(0x80002004, psx_read_word(0x80002004) + 1);
}

TEST_F(BusHooksTest, RecordSeesEachAccessOnceAndNotTheHandlersNestedOnes)
{
    // Stored before recording begins, so it is not part of the expected trace.
    psx_write_word(0x80001000, 0x11223344);
    fake_devices().read_value = 0x5A5A;
    fake_devices().on_access = nested_ram_accesses;
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(psx_read_word(0x80001000), 0x11223344u);
    // Memory is little-endian, so the halfword at offset 2 is the upper half of 0x11223344.
    EXPECT_EQ(psx_read_half(0x80001002), 0x1122u);
    // This read and the device write after it each run the nested handler once. That makes four
    // hidden RAM reads and two hidden stores, none of which may enter the trace.
    EXPECT_EQ(psx_read_word(0x1F801080), 0x5A5Au);
    psx_write_word(0x1F801084, 9);
    psx_write_byte(0x80001001, 0x1234);  // only the low byte is the value
    uint32_t count = 0;
    int saw_exception = 0;
    EXPECT_EQ(ls_shadow_record_end(&count, &saw_exception), 1);

    EXPECT_EQ(trace_entries(), (std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>>{{kLsRead, 4, 0x80001000, 0x11223344},
                                                          {kLsRead, 2, 0x80001002, 0x1122},
                                                          {kLsRead, 4, 0x1F801080, 0x5A5A},
                                                          {kLsWrite, 4, 0x1F801084, 9},
                                                          {kLsWrite, 1, 0x80001001, 0x34}}));
    // The nested accesses themselves were performed.
    EXPECT_EQ(psx_read_word(0x80002004), 2u);
    // The byte store replaced byte 1, which held 0x33, with 0x34.
    EXPECT_EQ(psx_read_word(0x80001000), 0x11223444u);
}

TEST_F(BusHooksTest, RecordKeepsNothingWhileSuppressedDuringDmaOrDelivery)
{
    // Pairs a guard word with its name. Raising any one of them must be enough to stop recording.
    struct Guard {
        const char* name;
        int32_t* word;
    };
    // in_exception is unsigned and does not fit the int32_t pointer in Guard, so the loop raises
    // this stand-alone word and copies it across.
    int32_t in_delivery = 0;
    for (const Guard& g : {Guard{"suppressed", &g_ls_suppress_record}, Guard{"dma", &g_dma_exec_depth},
                           Guard{"delivery", &in_delivery}}) {
        SCOPED_TRACE(g.name);
        // Recording starts before the guard is raised, so an empty trace is due to the guard and
        // not to a recording that never began.
        ASSERT_EQ(ls_shadow_record_begin(), 1);
        *g.word = 1;
        in_exception = uint32_t(in_delivery);
        psx_write_word(0x80001000, 0xABCD);
        // The guard silences only the recording; the store and the read themselves still reach
        // RAM.
        EXPECT_EQ(psx_read_word(0x80001000), 0xABCDu);
        psx_write_word(0x80001000, 0);
        *g.word = 0;
        in_exception = 0;
        // Starts at 1 so that the zero checked below must have been put there by
        // ls_shadow_record_end.
        uint32_t count = 1;
        ls_shadow_record_end(&count, nullptr);
        EXPECT_EQ(count, 0u);
    }
}

TEST_F(BusHooksTest, ReplayAnswersTheRecordedValuesAndTouchesNothing)
{
    psx_write_word(0x80001000, 0x11111111);
    fake_devices().read_value = 0x77;
    // Records two reads and two writes, one of each in RAM and one of each on a device.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    psx_read_word(0x80001000);
    psx_read_byte(0x1F801800);
    psx_write_half(0x80001004, 0xBEEF);
    psx_write_word(0x1F801DA8, 0xC001);
    ls_shadow_record_end(nullptr, nullptr);

    // RAM and the device now differ from what was recorded. A replay that looked at the real
    // memory would read 0x22222222 and not 0x11111111, and one that really stored would leave
    // 0xBEEF in the cleared word.
    psx_write_word(0x80001000, 0x22222222);
    psx_write_word(0x80001004, 0);
    fake_devices().reset();
    // Taken after the changes above, so any rise during the replay would come from the replayed
    // accesses.
    const uint64_t stores = g_guest_store_count, mmio = g_mmio_access_count;
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    // The accesses must repeat in the recorded order, since each is checked against the next entry
    // of the trace.
    EXPECT_EQ(psx_read_word(0x80001000), 0x11111111u);
    EXPECT_EQ(psx_read_byte(0x1F801800), 0x77u);
    psx_write_half(0x80001004, 0xBEEF);
    psx_write_word(0x1F801DA8, 0xC001);
    // A result of 1 means that the whole trace was matched.
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);

    EXPECT_TRUE(fake_devices().calls.empty());
    EXPECT_EQ(g_guest_store_count, stores);
    EXPECT_EQ(g_mmio_access_count, mmio);
    EXPECT_EQ(psx_read_word(0x80001004), 0u);
    EXPECT_EQ(psx_read_word(0x80001000), 0x22222222u);

    // A replayed write of another value is reported.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    // The trace outlives a finished replay, so it can be run again without recording anew.
    psx_read_word(0x80001000);
    psx_read_byte(0x1F801800);
    // One less than the recorded 0xBEEF. Kind and address still agree, so the only difference left
    // to report is the value.
    psx_write_half(0x80001004, 0xBEEE);
    uint32_t kind = 0, expected = 0, actual = 0;
    EXPECT_EQ(ls_shadow_replay_end(nullptr, &kind, nullptr, nullptr, &expected, &actual), 0);
    EXPECT_EQ(kind, uint32_t(kLsMismatchWriteValue));
    EXPECT_EQ(expected, 0xBEEFu);
    EXPECT_EQ(actual, 0xBEEEu);
}

TEST_F(BusHooksTest, DataShardsNoteWordAndHalfAccessesOutsideDmaAndDelivery)
{
    // Stored before capturing is enabled, so it leaves no note. It gives the four bytes distinct
    // values for the first-read check.
    psx_write_word(0x80003000, 0x44332211);
    ds_set_enabled(1);
    ASSERT_TRUE(ds_capture_begin(0x80010000));
    EXPECT_EQ(psx_read_word(0x80003000), 0x44332211u);
    psx_read_half(0x80003010);
    // Byte accesses are performed but not noted, hence the flags of 0 expected at 0x3020 and at
    // 0x3120.
    psx_read_byte(0x80003020);
    psx_write_word(0x80003100, 1);
    psx_write_half(0x80003110, 1);
    psx_write_byte(0x80003120, 1);
    in_exception = 1;
    psx_read_word(0x80003200);
    psx_write_half(0x80003210, 1);
    in_exception = 0;
    // Stays raised on purpose until the end of the test: it covers this read, which is left out
    // without harm, and the store in the second capture.
    g_dma_exec_depth = 1;
    psx_read_word(0x80003300);
    const DsCaptureResult clean = ds_capture_end();
    EXPECT_FALSE(clean.poisoned);

    // Offsets count from the start of RAM, so address 0x80003000 appears as 0x3000. Both ends of
    // each noted access are checked, which shows that its full width was marked.
    const std::vector<std::pair<uint32_t, uint8_t>> expected_flags = {
        {0x3000, kDsByteRead},    {0x3003, kDsByteRead},    {0x3010, kDsByteRead}, {0x3011, kDsByteRead},
        {0x3020, 0},              {0x3100, kDsByteWritten}, {0x3103, kDsByteWritten}, {0x3110, kDsByteWritten},
        {0x3111, kDsByteWritten}, {0x3120, 0},              {0x3200, 0},           {0x3210, 0},
        {0x3300, 0}};
    for (const auto& [offset, flags] : expected_flags)
        EXPECT_EQ(ds_capture_byte_flags(offset), flags) << std::hex << offset;
    // The highest byte of the little-endian word 0x44332211.
    EXPECT_EQ(ds_capture_first_read(0x3003), 0x44u);
    // A word and a halfword read, then a word and a halfword written: 4 + 2 + 4 + 2.
    EXPECT_EQ(clean.touched_bytes, 12u);

    // A store made by a DMA transfer spoils the capture.
    ASSERT_TRUE(ds_capture_begin(0x80010000));
    // The transfer depth is still 1 here. Where the DMA read above was merely left out, a DMA
    // store marks the capture as poisoned.
    psx_write_half(0x80003400, 1);
    EXPECT_TRUE(ds_capture_end().poisoned);
    g_dma_exec_depth = 0;
}

TEST_F(BusHooksTest, CardDataWriteCheckSeesRamStoresOfTheArmedByte)
{
    // The store filters act only once the game counts as started, and the first store below
    // depends on one of them.
    fntrace_set_game_range(0x80010000, 0);
    fntrace_maybe_mark_game_started(&cpu_, 0x80010000);
    // 0xA5 is the byte to look for; the other three numbers are just carried into the record as
    // state, index and slot.
    card_data_writes_arm(0xA5, 11, 3, 1);
    g_debug_last_store_pc = 0xBFC04E90;
    psx_write_word(0x80000000, 0xA5);      // dropped by a store filter: never checked
    psx_write_word(0x1F800010, 0xA5);      // the scratchpad is not RAM
    g_debug_last_store_pc = 0x80012340;
    psx_write_word(0x80004000, 0x12);      // another byte
    // A halfword matches by its low byte, 0xA5, while the record keeps the full value. The mirror
    // address 0x80204002 folds to 0x4002 in the 2 MiB of RAM.
    psx_write_half(0x80204002, 0x33A5);    // a mirror: recorded at its RAM offset
    psx_write_byte(0x80004004, 0xA5);      // disarmed by the first match
    fntrace_set_game_range(0, 0);

    const CardDataWriteRecord* ring = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    // One record in all: the earlier stores did not qualify and the later byte store came after
    // the check had disarmed itself.
    ASSERT_EQ(card_data_writes_get(&ring, &total, &head), 1u);
    EXPECT_EQ(head, 1u);
    const CardDataWriteRecord& r = ring[0];
    EXPECT_EQ(r.seq, 0u);
    EXPECT_EQ(r.address, 0x4002u);
    EXPECT_EQ(r.value, 0x33A5u);
    EXPECT_EQ(r.store_pc, 0x80012340u);
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(r.state, 11);
    EXPECT_EQ(r.index, 3);
    EXPECT_EQ(r.slot, 1);
    // The check does not alter what it sees: 0x33A5 lies in the upper half, above the 0x0012 left
    // by the word store.
    EXPECT_EQ(psx_read_word(0x80004000), 0x33A50012u);
}

// A plain access tests only the observer word, so every way of arming or disarming an observer must
// keep its bit in step.
inline constexpr uint32_t kRewritePc = 0x80011234;
// Adding a fixed amount makes a rewritten store easy to tell from an untouched one.
uint32_t add_forty(uint32_t, uint32_t value) { return value + 40; }

TEST_F(BusHooksTest, TheFirstStoreOfAnArmedInstructionIsRewritten)
{
    const uint32_t pcs[] = {kRewritePc, 0x80011300};
    // Two instructions are armed together; each is used up on its own, by its first store.
    memory_set_store_rewrite(pcs, 2, add_forty);
    const struct {
        uint32_t pc;
        uint32_t address;
        uint32_t stored;
        uint32_t kept;  // read back as a byte
    } stores[] = {
        {0x80011238, 0x80004000, 1, 1},   // another instruction
        {0xA0011234, 0x80004001, 2, 42},  // the armed one, through another segment
        {kRewritePc, 0x80004002, 3, 3},   // done: its later stores are the game's own
        {0x00011300, 0x80004003, 4, 44},
    };
    // The bus recognises the storing instruction by g_debug_last_store_pc, so it has to be set
    // before each store. Segment bits do not matter: 0xA0011234 counts as the armed 0x80011234,
    // and its value 2 is kept as 42.
    for (const auto& s : stores) {
        g_debug_last_store_pc = s.pc;
        psx_write_byte(s.address, s.stored);
        EXPECT_EQ(psx_read_byte(s.address), s.kept) << std::hex << s.pc;
    }
    // Both armed instructions have had their store, so the observer bit must have dropped without
    // an explicit disarm.
    EXPECT_EQ(g_bus_observers & kBusObserveStoreRewrite, 0u);
}

TEST_F(BusHooksTest, ObserverWordFollowsEveryArmAndDisarm)
{
    constexpr uint32_t kTrigger = 0x800CD3F8;
    const auto arm_parity = [] {
        // Static, so the pointer passed on stays valid after the lambda has returned.
        static const uint32_t watch[] = {0x80040000};
        parity_trace_config(0, kTrigger, 136, 0, watch, 1);
        parity_trace_arm(1);
        parity_trace_reset();
    };
    const auto arm_rewrite = [] { memory_set_store_rewrite(&kRewritePc, 1, add_forty); };
    // A replay needs a finished recording to run against, so an empty one is made first.
    const auto record_then_replay = [] {
        ls_shadow_record_begin();
        ls_shadow_record_end(nullptr, nullptr);
        ls_shadow_replay_begin();
    };
    // arm must raise exactly the given bit and disarm must clear it again. They are std::function
    // because one of them captures the fixture.
    struct Case {
        const char* name;
        uint32_t bit;
        std::function<void()> arm;
        std::function<void()> disarm;
    };
    // Several observers appear more than once because they can end in several ways: by an explicit
    // call, by being given nothing to watch, or by doing their one job, as the card byte and the
    // store rewrite do.
    const Case cases[] = {
        {"lockstep record", kBusObserveLockstep, [] { ls_shadow_record_begin(); },
         [] { ls_shadow_record_end(nullptr, nullptr); }},
        {"lockstep replay", kBusObserveLockstep, record_then_replay,
         [] { ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"lockstep abort", kBusObserveLockstep, record_then_replay, [] { ls_shadow_abort(); }},
        {"data-shard capture", kBusObserveDataShards,
         [] {
             // Enabling is not undone by this row's disarm, and yet the word must return to 0, so
             // the bit follows the running capture and not this switch.
             ds_set_enabled(1);
             ds_capture_begin(0x80010000);
         },
         [] { ds_capture_end(); }},
        {"parity trace disarmed", kBusObserveParityWrites, arm_parity, [] { parity_trace_arm(0); }},
        {"parity trace without words", kBusObserveParityWrites, arm_parity,
         [] { parity_trace_config(0, kTrigger, 136, 0, nullptr, 0); }},
        {"parity trace frozen at its trigger", kBusObserveParityWrites, arm_parity,
         [this] { parity_trace_record(kParityDispatch, kTrigger, 0, 0, kTrigger, parity_cpu_read_word, &cpu_); }},
        {"card byte stored", kBusObserveCardWrites, [] { card_data_writes_arm(0x5A, 0, 0, 0); },
         [] { psx_write_byte(0x80004000, 0x5A); }},
        {"card check reset", kBusObserveCardWrites, [] { card_data_writes_arm(0x5A, 0, 0, 0); },
         [] { card_data_writes_reset(); }},
        {"RAM read watch", kBusObserveReadWatch, [] { debug_server_set_ram_read_watch(1); },
         [] { debug_server_set_ram_read_watch(0); }},
        {"store rewrite disarmed", kBusObserveStoreRewrite, arm_rewrite,
         [] { memory_set_store_rewrite(nullptr, 0, nullptr); }},
        {"store rewrite done", kBusObserveStoreRewrite, arm_rewrite, [] {
             // The armed instruction stores once, which uses up the only entry and so disarms the
             // rewrite.
             g_debug_last_store_pc = kRewritePc;
             psx_write_byte(0x80004000, 1);
         }},
        {"overlay store hook", kBusObserveStoreHook,
         [] { overlay_loader_set_store_hook([](uint32_t, uint32_t) {}); },
         [] { overlay_loader_set_store_hook(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fatal, because a bit left behind by one row would make the results of the following rows
        // meaningless.
        ASSERT_EQ(g_bus_observers, 0u);
        c.arm();
        // Compares the whole word, so raising a second bit along with the right one fails too.
        EXPECT_EQ(g_bus_observers, c.bit);
        c.disarm();
        EXPECT_EQ(g_bus_observers, 0u);
    }
    // The observer word only sums up the separate switches. These must be off as well, or word and
    // switches would disagree.
    EXPECT_EQ(g_ls_mode, 0);
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_EQ(g_parity_write_watch, 0u);
    EXPECT_EQ(g_card_data_writes_armed, 0);
    EXPECT_EQ(g_ram_read_watch_active, 0);
    EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
}

}  // namespace
}  // namespace core_test
