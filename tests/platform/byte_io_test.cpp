/*
 * Checks that the byte writer and reader share one packed little-endian layout, and that a reader
 * which runs short stays failed.
 */
#include <gtest/gtest.h>

#include "platform/byte_io.h"

namespace {

TEST(ByteIo, WriterLaysOutLittleEndianAndReaderReadsItBack)
{
    std::vector<uint8_t> buf;
    platform::ByteWriter w(buf);
    w.u8(0xAB);
    w.u16(0x1234);
    w.u32(0xDEADBEEF);
    w.u64(0x0102030405060708ull);
    w.i32(-2);
    // 1 + 2 + 4 + 8 + 4 = 19 bytes with no padding; -2 is stored in two's complement as FE FF FF
    // FF.
    const std::vector<uint8_t> expect = {0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0x08, 0x07, 0x06, 0x05,
                                         0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(buf, expect);

    platform::ByteReader r(buf.data(), buf.size());
    EXPECT_EQ(r.u8(), 0xAB);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u32(), 0xDEADBEEFu);
    EXPECT_EQ(r.u64(), 0x0102030405060708ull);
    EXPECT_EQ(r.i32(), -2);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteIo, TruncatedInputFailsOnceAndStaysFailed)
{
    const uint8_t data[3] = {1, 2, 3};
    platform::ByteReader r(data, sizeof data);
    EXPECT_EQ(r.u16(), 0x0201);
    EXPECT_EQ(r.u32(), 0u) << "a short read yields zero";
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0) << "no read succeeds after a failure";
    // The failed u32 consumed nothing, and the u8 was refused although one byte was left.
    EXPECT_EQ(r.position(), 2u);
}

}  // namespace
