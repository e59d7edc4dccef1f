// IPS, IPS32 and BPS patches: record bounds, growth of the target, and the BPS checksums.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/keelui_hash.h"
#include "launcher/rom_patch.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Taking a std::string keeps embedded zero bytes, provided the string was built with an explicit
// length; a bare literal would end at its first zero.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Result {
    bool ok;
    Bytes out;
};

// Copies the result into a vector and releases the buffer that rom_patch_apply allocated. A failed
// call must leave the pointer null and yields an empty vector, so failing rows expect size 0.
Result apply_patch(const Bytes& src, const Bytes& patch)
{
    uint8_t* out = nullptr;
    size_t len = 0;
    const int ok = rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), &out, &len);
    Result r{ok == 1, ok ? Bytes(out, out + len) : Bytes{}};
    std::free(out);
    EXPECT_TRUE(ok == 1 || out == nullptr);
    return r;
}

// A record is a big-endian offset of 3 bytes (4 in IPS32), a 2-byte size and the data; size 0
// announces a run, given as a 2-byte count and one value. Offset 0x10 with 2 bytes grows 16 bytes
// to 18, a run of 4 at 0x64 grows 10 bytes to 104, and the IPS32 byte at 0x12 gives 19.
TEST(IpsPatch, RecordsWriteGrowAndEnd)
{
    const Bytes src16(16, 0x11);
    const Bytes src10(10, 0x22);
    const struct {
        const char* name;
        Bytes src;
        Bytes patch;
        bool ok;
        size_t size;
    } cases[] = {
        {"data past the end", src16, bytes(std::string("PATCH\x00\x00\x10\x00\x02\xAB\xCD", 12) + "EOF"), true, 18},
        {"run far past the end", src10, bytes(std::string("PATCH\x00\x00\x64\x00\x00\x00\x04\x55", 13) + "EOF"),
         true, 104},
        {"no terminator at a record boundary", src16, bytes(std::string("PATCH\x00\x00\x01\x00\x01\x7F", 11)), true,
         16},
        {"offset bytes reading EOF end the patch", src16, bytes(std::string("PATCHEOF\x00\x01\x7F", 11)), true, 16},
        {"data running past the patch", src16, bytes(std::string("PATCH\x00\x00\x01\x00\x05\x01\x02", 12)), false,
         0},
        {"size bytes missing", src16, bytes(std::string("PATCH\x00\x00\x01\x00", 9)), false, 0},
        {"IPS32 with 4-byte offsets", src16,
         bytes(std::string("IPS32\x00\x00\x00\x12\x00\x01\x99", 12) + "EEOF"), true, 19},
        {"unknown magic", src16, bytes("PATCX\x00\x00\x01\x00\x01\x7F"), false, 0},
        {"too short", src16, bytes("PATC"), false, 0},
    };
    for (const auto& c : cases) {
        const Result r = apply_patch(c.src, c.patch);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.out.size(), c.size) << c.name;
    }
    // Rows 0 and 1 are reused by index here and below, so they must stay at the front of the
    // table.
    const Result grown = apply_patch(src16, cases[0].patch);
    EXPECT_EQ(grown.out[15], 0x11);
    EXPECT_EQ(grown.out[16], 0xAB);
    EXPECT_EQ(grown.out[17], 0xCD);
    const Result run = apply_patch(src10, cases[1].patch);
    EXPECT_EQ(run.out[9], 0x22);
    // The gap between the old end and the run must be zero-filled, not left as allocated. ASSERT
    // stops at the first bad byte.
    for (size_t i = 10; i < 100; ++i)
        ASSERT_EQ(run.out[i], 0) << i;
    EXPECT_EQ(run.out[103], 0x55);
}

TEST(IpsPatch, DetectsTheFormatByMagic)
{
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>("PATCH"), 5), kPatchIps);
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>("IPS32"), 5), kPatchIps32);
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>("BPS1x"), 5), kPatchBps);
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>("PATC"), 4), kPatchUnknown);
    uint8_t* out = nullptr;
    size_t len = 0;
    EXPECT_EQ(ips_apply(nullptr, 4, reinterpret_cast<const uint8_t*>("PATCHEOF"), 8, &out, &len), 0);
    EXPECT_EQ(ips_apply(nullptr, 0, reinterpret_cast<const uint8_t*>("PATCHEOF"), 8, nullptr, &len), 0);
}

// A BPS patch writer for the fixtures: numbers, actions and the three checksums.
struct Bps {
    Bytes body = bytes("BPS1");

    // Writes seven bits at a time, lowest first, with the high bit marking the last byte. The
    // decrement after each continued byte gives every value a single encoding: 127 is FF, and 128
    // is 00 80.
    void number(uint64_t v)
    {
        for (;;) {
            const uint8_t x = v & 0x7F;
            v >>= 7;
            if (v == 0) {
                body.push_back(0x80 | x);
                return;
            }
            body.push_back(x);
            --v;
        }
    }
    // The low two bits hold the mode and the rest the length minus one, so action(0, 4) encodes
    // 12. A length of 0 would wrap around.
    void action(int mode, uint64_t length) { number(((length - 1) << 2) | uint64_t(mode)); }
    // The sign sits in the lowest bit with the magnitude above it: 4 becomes 8, and -1 becomes 3.
    void offset(int64_t delta) { number(uint64_t(delta < 0 ? -delta : delta) << 1 | (delta < 0 ? 1 : 0)); }
    void crc(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            body.push_back(uint8_t(v >> (8 * i)));
    }
    // The patch checksum comes last because it covers everything before it, the other two
    // checksums included. The footer is appended to body itself, so finish is called once per
    // patch.
    Bytes finish(const Bytes& src, const Bytes& target)
    {
        crc(keelui_crc32_compute(src.data(), src.size()));
        crc(keelui_crc32_compute(target.data(), target.size()));
        crc(keelui_crc32_compute(body.data(), body.size()));
        return body;
    }
};

const Bytes kSource = bytes("ABCDEFGH");
const Bytes kTarget = bytes("ABCDZZZZGH");

// Source read of 4, target read "Z", a target copy that trails the write position by one (a run),
// and a source copy of the last two source bytes.
Bytes sample_bps(const Bytes& target_for_crc = kTarget)
{
    Bps p;
    p.number(kSource.size());
    p.number(kTarget.size());
    p.number(0);
    p.action(0, 4);
    p.action(1, 1);
    p.body.push_back('Z');
    // Reading starts at 4 while writing is at 5, so each step copies the Z written just before it
    // and one byte becomes four.
    p.action(3, 3);
    p.offset(4);
    p.action(2, 2);
    p.offset(6);
    return p.finish(kSource, target_for_crc);
}

TEST(BpsPatch, ActionsBuildTheTarget)
{
    const Result r = apply_patch(kSource, sample_bps());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "ABCDZZZZGH");
}

// The hand-built patches get correct patch and source checksums from finish, so those two checks
// cannot be what refuses them.
TEST(BpsPatch, ChecksumsAndBoundsRefuseThePatch)
{
    Bytes flipped = sample_bps();
    // Four magic bytes and two one-byte sizes come first, so index 6 is the metadata length,
    // changed from 0x80 to 0x81 after the checksum was taken.
    flipped[6] ^= 0x01;
    Bytes wrong_target = sample_bps(bytes("ABCDZZZZGX"));
    Bps reads_own_write;  // a target copy whose read position has reached the write position
    reads_own_write.number(kSource.size());
    reads_own_write.number(2);
    reads_own_write.number(0);
    reads_own_write.action(3, 2);
    reads_own_write.offset(0);
    Bps too_long;  // an action longer than the target
    too_long.number(kSource.size());
    too_long.number(2);
    too_long.number(0);
    too_long.action(0, 3);
    Bps trailing;  // actions end before the footer
    trailing.number(kSource.size());
    trailing.number(1);
    trailing.number(0);
    trailing.action(0, 1);
    trailing.body.push_back(0x00);
    const struct {
        const char* name;
        Bytes src;
        Bytes patch;
    } cases[] = {
        {"flipped byte: patch checksum", kSource, flipped},
        {"another source: source checksum", bytes("ABCDEFGX"), sample_bps()},
        {"wrong target checksum", kSource, wrong_target},
        {"target copy from the write position", kSource, reads_own_write.finish(kSource, bytes("AA"))},
        {"action past the target", kSource, too_long.finish(kSource, bytes("AB"))},
        {"bytes left before the footer", kSource, trailing.finish(kSource, bytes("A"))},
        {"too short", kSource, bytes("BPS1")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(apply_patch(c.src, c.patch).ok) << c.name;
}

}  // namespace
