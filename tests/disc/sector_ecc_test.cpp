/*
 * Tests the error detection and correction codes of raw CD sectors. Patterned sectors go through
 * the module's finishing functions, and the results are checked twice: by the module's own
 * sector_check and by slower, separately written arithmetic here, so that an error shared by
 * generator and checker still shows. Further tests damage single bytes of good sectors, or strip
 * their parity, and look at what is reported or restored.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/disc/sector_ecc.h"

namespace {

// GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1 by logarithms, independent of the module's doubling tables.
struct Gf {
    // The powers of a repeat after 255 steps, so exp needs 255 entries. Zero is not a power of a,
    // and log[0] is never a real logarithm.
    std::array<uint8_t, 255> exp{};
    std::array<int, 256> log{};
    Gf()
    {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = uint8_t(x);
            log[x] = i;
            x <<= 1;
            // Doubling past eight bits is reduced by the polynomial: 0x80 becomes 0x100, then
            // 0x1D, so exp[8] is 0x1D.
            if (x & 0x100)
                x ^= 0x11D;
        }
    }
    // Multiplying by a power adds exponents modulo 255: 0x80 is a^7, so with power 1 the result is
    // exp[8] = 0x1D. Zero has to be handled apart, and power must not be negative.
    uint8_t mul_alpha_pow(uint8_t v, int power) const { return v ? exp[(log[v] + power) % 255] : 0; }
};
const Gf gf;

// Both syndromes of every P and Q codeword: the plain sum and the sum weighted by a^(n-1-i).
bool ecc_syndromes_zero(const uint8_t* sector, bool zero_header)
{
    // The codes cover the 2340 bytes after the sync pattern. Working on a copy lets the header be
    // cleared, as Mode 2 Form 1 parity requires, without touching the caller's sector.
    std::vector<uint8_t> area(sector + 12, sector + kSectorRawSize);
    if (zero_header)
        std::memset(area.data(), 0, 4);
    // Even and odd bytes form two separate sets of codewords, hence the factor 2 and the plane
    // offset in each index.
    for (int plane = 0; plane < 2; ++plane) {
        for (int col = 0; col < 43; ++col) {  // P: 26 rows of one column
            uint8_t s0 = 0, s1 = 0;
            for (int row = 0; row < 26; ++row) {
                const uint8_t v = area[2 * (43 * row + col) + plane];
                s0 ^= v;
                s1 ^= gf.mul_alpha_pow(v, 25 - row);
            }
            if (s0 || s1)
                return false;
        }
        for (int diag = 0; diag < 26; ++diag) {  // Q: 43 diagonal symbols, then the two Q parity bytes
            uint8_t s0 = 0, s1 = 0;
            for (int k = 0; k < 43; ++k) {
                // A step of 44 goes one row down and one column right in rows of 43, and wraps
                // after 26 rows. For diag 25 and k 1, 1075 + 44 = 1119 wraps to 1, which is row 0,
                // column 1.
                const uint8_t v = area[2 * ((43 * diag + 44 * k) % 1118) + plane];
                s0 ^= v;
                s1 ^= gf.mul_alpha_pow(v, 44 - k);
            }
            // The two parity bytes continue the weights: the last data symbol has power 2, q0 has
            // 1 and q1 has 0. The second parity row begins 26 * 2 = 52 bytes after the first.
            const uint8_t q0 = area[2236 + 2 * diag + plane];
            const uint8_t q1 = area[2236 + 52 + 2 * diag + plane];
            s0 ^= q0 ^ q1;
            s1 ^= gf.mul_alpha_pow(q0, 1) ^ q1;
            if (s0 || s1)
                return false;
        }
    }
    return true;
}

uint32_t edc_bitwise(const uint8_t* p, size_t n)
{
    // Starts at zero, takes the lowest bit first and inverts nothing at the end. That is why a
    // message followed by its own code gives zero.
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
    }
    return crc;
}

std::vector<uint8_t> patterned_sector(uint32_t lba, uint8_t mode, uint8_t submode)
{
    std::vector<uint8_t> s(kSectorRawSize, 0);
    sector_write_sync_header(s.data(), lba, mode);
    for (size_t i = 16; i < kSectorRawSize; ++i)
        s[i] = uint8_t(i * 131 + lba * 7 + 3);
    // A Mode 2 subheader is stored twice, and sector_check compares the copies. The code fields
    // keep pattern bytes, so a finishing function that skipped one would be noticed.
    if (mode == 2) {
        const uint8_t sub[4] = {1, 2, submode, 0};
        std::memcpy(s.data() + 16, sub, 4);
        std::memcpy(s.data() + 20, sub, 4);
    }
    return s;
}

TEST(SectorEdc, MatchesBitwiseCrcAndLeavesZeroResidue)
{
    std::vector<uint8_t> data(2056);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 29 + 5);
    const uint32_t edc = sector_edc_compute(data.data(), data.size());
    EXPECT_EQ(edc, edc_bitwise(data.data(), data.size()));
    EXPECT_EQ(sector_edc_compute(data.data(), 0), 0u);
    data.resize(data.size() + 4);
    // The code must be appended in little-endian order to match the bit order, or the residue
    // would not be zero.
    platform::le_put_u32(data.data() + data.size() - 4, edc);
    EXPECT_EQ(sector_edc_compute(data.data(), data.size()), 0u);
}

TEST(SectorHeader, SyncAndBcdAddressOfLbaPlus150)
{
    struct Case {
        uint32_t lba;
        uint8_t m, s, f;
    } cases[] = {{0, 0x00, 0x02, 0x00}, {74, 0x00, 0x02, 0x74}, {4350, 0x01, 0x00, 0x00}, {449849, 0x99, 0x59, 0x74}};
    // Address 4350 plus 150 is 4500 frames, exactly one minute. 449849 plus 150 is 449999, or
    // 99:59:74, the last address that two BCD digits of minutes can hold.
    for (const Case& c : cases) {
        uint8_t s[kSectorRawSize] = {};
        sector_write_sync_header(s, c.lba, 2);
        EXPECT_EQ(std::memcmp(s, kSectorSync, kSectorSyncSize), 0);
        EXPECT_EQ(s[12], c.m) << c.lba;
        EXPECT_EQ(s[13], c.s) << c.lba;
        EXPECT_EQ(s[14], c.f) << c.lba;
        EXPECT_EQ(s[15], 2);
    }
}

TEST(SectorFinish, EachModeProducesValidCodesAtItsOffsets)
{
    auto m1 = patterned_sector(1234, 1, 0);
    sector_finish_mode1(m1.data());
    // Mode 1 covers everything before the code, sync and header included. The Mode 2 forms start
    // at 16, past the header, and cover 2056 or 2332 bytes.
    EXPECT_EQ(platform::le_get_u32(m1.data() + 2064), edc_bitwise(m1.data(), 2064));
    for (size_t i = 2068; i < 2076; ++i)
        EXPECT_EQ(m1[i], 0) << i;
    // Mode 1 parity includes the header as stored, Form 1 parity treats it as zero. Checking that
    // the opposite setting fails proves which rule was applied.
    EXPECT_TRUE(ecc_syndromes_zero(m1.data(), false));
    EXPECT_FALSE(ecc_syndromes_zero(m1.data(), true));
    EXPECT_EQ(sector_check(m1.data()), SectorCheck::Ok);

    auto f1 = patterned_sector(5678, 2, kSubmodeData);
    sector_finish_mode2_form1(f1.data());
    EXPECT_EQ(platform::le_get_u32(f1.data() + 2072), edc_bitwise(f1.data() + 16, 2056));
    EXPECT_TRUE(ecc_syndromes_zero(f1.data(), true));
    EXPECT_FALSE(ecc_syndromes_zero(f1.data(), false));
    EXPECT_EQ(sector_check(f1.data()), SectorCheck::Ok);

    auto f2 = patterned_sector(99, 2, kSubmodeAudio | kSubmodeForm2 | kSubmodeRealTime);
    const std::vector<uint8_t> before = f2;
    sector_finish_mode2_form2(f2.data());
    EXPECT_EQ(platform::le_get_u32(f2.data() + 2348), edc_bitwise(f2.data() + 16, 2332));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2348, f2.begin()));  // no ECC in Form 2
    EXPECT_EQ(sector_check(f2.data()), SectorCheck::Ok);
}

TEST(SectorCheck, NamesTheFirstFault)
{
    auto good = patterned_sector(300, 2, kSubmodeData);
    sector_finish_mode2_form1(good.data());
    auto form2 = patterned_sector(301, 2, kSubmodeForm2);
    sector_finish_mode2_form2(form2.data());

    struct Case {
        const char* what;
        const std::vector<uint8_t>* base;
        size_t offset;
        uint8_t flip;  // bits to invert
        SectorCheck expected;
    } cases[] = {
        {"sync", &good, 3, 0xFF, SectorCheck::BadSync},
        {"mode 0", &good, 15, 0x02, SectorCheck::BadMode},
        {"subheader copy", &good, 22, 0x55, SectorCheck::BadSubheader},
        {"user data", &good, 1000, 0xAA, SectorCheck::BadEdc},
        {"EDC field", &good, 2073, 0x01, SectorCheck::BadEdc},
        {"P parity", &good, 2100, 0x01, SectorCheck::BadEcc},
        {"Q parity", &good, 2351, 0x01, SectorCheck::BadEcc},
        {"form 2 data", &form2, 2000, 0x01, SectorCheck::BadEdc},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> s = *c.base;
        s[c.offset] ^= c.flip;
        EXPECT_EQ(sector_check(s.data()), c.expected) << c.what << ": " << sector_check_name(sector_check(s.data()));
    }
    // The header is outside both EDC and Form 1 ECC, so a Mode 2 sector's address can change freely.
    std::vector<uint8_t> moved = good;
    moved[14] ^= 0x01;
    EXPECT_EQ(sector_check(moved.data()), SectorCheck::Ok);
}

TEST(SectorCheck, Form2WithoutEdcPasses)
{
    auto s = patterned_sector(10, 2, kSubmodeAudio | kSubmodeForm2);
    // In Form 2 a stored code of zero means that none was recorded, so the sector passes although
    // its data would give another value.
    platform::le_put_u32(s.data() + 2348, 0);
    EXPECT_EQ(sector_check(s.data()), SectorCheck::Ok);
}

TEST(SectorEcc, RegeneratesDroppedParity)
{
    auto s = patterned_sector(777, 1, 0);
    sector_finish_mode1(s.data());
    std::vector<uint8_t> stripped = s;
    // Q directly follows P, so one call clears both. Comparing whole sectors afterwards also shows
    // that nothing outside the parity was changed.
    std::memset(stripped.data() + kSectorEccPOffset, 0, kSectorEccPSize + kSectorEccQSize);
    sector_ecc_generate(stripped.data(), SectorEccAddress::AsStored);
    EXPECT_EQ(stripped, s);
}

}  // namespace
