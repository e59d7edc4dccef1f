// Snapshot section 15 and the start-up self-test's failure.
#include <gtest/gtest.h>

#include <vector>

#include "platform/byte_io.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/mdec/mdec.h"
#include "runtime/mdec/mdec_state.h"
#include "tests/mdec/mdec_fixture.h"

namespace mdec_test {
namespace {

// Saves the MDEC state into bytes and restores it, checking that nothing is lost and that a
// refused section leaves the device alone. section() asks for the size first, lets the writer fill
// a buffer of that size and expects the same count back. The tests then reinitialise or alter the
// one global device, feed the bytes to mdec_snapshot_read and compare by saving again, draining
// output or sending more parameters. Saving has to come before draining, since reads consume the
// output being compared.
std::vector<uint8_t> section()
{
    std::vector<uint8_t> bytes(mdec_snapshot_bytes());
    EXPECT_EQ(mdec_snapshot_write(bytes.data()), bytes.size());
    return bytes;
}

TEST_F(Mdec, ASectionReproducesPendingOutputAndCollectedParameters)
{
    send(0x60000000, std::vector<uint16_t>(64, 0x5A82));
    std::vector<uint16_t> stream = dc_macroblock(0x0010, 0x03F0, 0x0040);
    const std::vector<uint16_t> second = dc_macroblock(0x0020, 0x0020, 0x0100);
    stream.insert(stream.end(), second.begin(), second.end());
    send(kDecode24 | 12, stream);
    // Ten reads leave the output partly consumed, so the read position has to survive as well as
    // the bytes.
    for (int i = 0; i < 10; ++i)
        mdec_read(kData);
    psx_cycle_count += 1234;
    const std::vector<uint8_t> saved = section();
    ASSERT_EQ(saved.size(), 340u + mdec.output_size);
    std::vector<uint8_t> expected_rest;
    while (mdec_dma_read_ready())
        expected_rest.push_back(uint8_t(mdec_read(kData)));

    mdec_init();
    // Cycles passing before the restore must not count: the age comes back as 1234, not 10 or
    // 1244.
    psx_cycle_count += 10;
    ASSERT_EQ(mdec_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 1234);  // as old as it was when saved
    EXPECT_EQ(section(), saved);
    std::vector<uint8_t> rest;
    while (mdec_dma_read_ready())
        rest.push_back(uint8_t(mdec_read(kData)));
    EXPECT_EQ(rest, expected_rest);

    // A command part-way through its parameters.
    mdec_write(kData, kDecode15 | 3);
    mdec_write(kData, 0xFE000000);
    const std::vector<uint8_t> collecting = section();
    // The 340 fixed bytes plus the one 4-byte parameter word received so far.
    EXPECT_EQ(collecting.size(), 344u);
    mdec_init();
    ASSERT_EQ(mdec_snapshot_read(collecting.data(), uint32_t(collecting.size())), 1);
    // The low status half holds the words still missing minus one: 3 - 1 sent = 2, read as 1.
    EXPECT_EQ(mdec_read(kStatus) & 0xFFFF, 1u);
}

// Refused sections change nothing.
TEST_F(Mdec, MalformedSectionsAreRefusedWhole)
{
    const std::vector<uint8_t> good = section();
    struct Case {
        const char* name;
        uint32_t offset;  // a u32 field to overwrite
        uint32_t value;
        uint32_t length;  // 0: the section's own
    };
    // 131071 is one halfword more than 65,535 words can hold (2 * 65535 = 131070). 0x00070000
    // stored little-endian at 60 puts 7 in byte 62.
    for (const Case& c : {Case{"version_2", 0, 2, 0}, Case{"short", 0, 1, 339},
                          Case{"expected_beyond_any_command", 8, 131071, 0}, Case{"input_not_present", 324, 4, 0},
                          Case{"output_pos_beyond_output", 48, 1, 0}, Case{"depth_out_of_range", 60, 0x00070000, 0}}) {
        std::vector<uint8_t> bad = good;
        platform::le_put_u32(bad.data() + c.offset, c.value);
        // The good section was saved before this mark, so a reader that copied tables before
        // refusing would overwrite the 77.
        mdec.quant_luma[0] = 77;
        const uint32_t length = c.length ? c.length : uint32_t(bad.size());
        EXPECT_EQ(mdec_snapshot_read(bad.data(), length), 0) << c.name;
        EXPECT_EQ(mdec.quant_luma[0], 77) << c.name;
        EXPECT_EQ(mdec.command, 0u) << c.name;
    }
}

// The largest command a restored state can be collecting has room for all of its parameters.
TEST_F(Mdec, ARestoredCollectingCommandHasRoomForItsParameters)
{
    std::vector<uint8_t> bytes = section();
    platform::le_put_u32(bytes.data() + 4, 0x3800FFFF);   // command: decode 65,535 words
    platform::le_put_u32(bytes.data() + 8, 131070);       // expected_halfwords
    bytes[64] = 1;                                        // busy
    ASSERT_EQ(mdec_snapshot_read(bytes.data(), uint32_t(bytes.size())), 1);
    // Each write carries two halfwords, so the last one reaches 131070 and ends the busy state.
    for (uint32_t i = 0; i < 65535; ++i)
        mdec_write(kData, 0xFE00FE00);
    EXPECT_EQ(mdec.busy, 0);
    EXPECT_EQ(mdec.decode_input_end, 131070u);
}

TEST_F(Mdec, AFailedSelfTestStopsTheProgram)
{
    g_selftest_fails = true;
    // The exit happens in a child process, so the flag must still be cleared here for later tests.
    EXPECT_EXIT(mdec_init(), ::testing::ExitedWithCode(1), "FATAL: MDEC kernel self-test failed");
    g_selftest_fails = false;
}

}  // namespace
}  // namespace mdec_test
