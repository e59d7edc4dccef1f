#include "runtime/disc/sector_ecc.h"

#include <array>
#include <cstring>

#include "platform/byte_io.h"

namespace {

constexpr uint32_t kEdcPolynomialReflected = 0xD8018001u;  // 0x8001801B, bit-reversed
constexpr unsigned kGfPrimitive = 0x11D;                   // x^8 + x^4 + x^3 + x^2 + 1

constexpr std::array<uint32_t, 256> make_edc_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ kEdcPolynomialReflected : c >> 1;
        table[n] = c;
    }
    return table;
}

struct GfTables {
    std::array<uint8_t, 256> times_alpha{};          // x * a
    std::array<uint8_t, 256> over_one_plus_alpha{};  // x / (1 + a)
};

constexpr GfTables make_gf_tables()
{
    GfTables t;
    for (unsigned x = 0; x < 256; ++x) {
        const unsigned doubled = (x & 0x80) ? (x << 1) ^ kGfPrimitive : x << 1;
        t.times_alpha[x] = uint8_t(doubled);
        t.over_one_plus_alpha[x ^ doubled] = uint8_t(x);
    }
    return t;
}

constexpr std::array<uint32_t, 256> kEdcTable = make_edc_table();
constexpr GfTables kGf = make_gf_tables();

// The ECC area from byte 12 is 1118 16-bit words in 26 rows of 43; the low and high bytes of the
// words form two independent planes. P codes run down the 43 columns over rows 0-23 and add rows 24-25;
// Q codes run along the 26 diagonals over all 26 rows, wrapping at the end of the area.
constexpr size_t kEccRowWords = 43;
constexpr size_t kEccRows = 26;
constexpr size_t kEccDataRows = 24;
constexpr size_t kEccAreaWords = kEccRowWords * kEccRows;

struct EccCode {
    size_t codewords;      // per byte plane
    size_t symbols;        // data symbols per codeword
    size_t start_step;     // words between the first symbols of neighbouring codewords
    size_t symbol_step;    // words between the symbols of one codeword
    size_t parity_offset;  // sector offset of the first parity byte
};

constexpr EccCode kEccP = {kEccRowWords, kEccDataRows, 1, kEccRowWords, kSectorEccPOffset};
constexpr EccCode kEccQ = {kEccRows, kEccRowWords, kEccRowWords, kEccRowWords + 1, kSectorEccQOffset};

// Each codeword gets two parity symbols p0, p1 so that the plain sum and the sum weighted by
// a^(n-1-i) of all n symbols are both zero. Both byte planes of a word are coded in one pass.
void ecc_encode(uint8_t* sector, const EccCode& code)
{
    const uint8_t* area = sector + kSectorHeaderOffset;
    const size_t plane_parity = 2 * code.codewords;
    for (size_t c = 0; c < code.codewords; ++c) {
        uint8_t sum_lo = 0, sum_hi = 0, horner_lo = 0, horner_hi = 0;
        size_t word = c * code.start_step;
        for (size_t k = 0; k < code.symbols; ++k) {
            const uint8_t lo = area[2 * word], hi = area[2 * word + 1];
            sum_lo ^= lo;
            sum_hi ^= hi;
            horner_lo = kGf.times_alpha[horner_lo ^ lo];
            horner_hi = kGf.times_alpha[horner_hi ^ hi];
            // A step is shorter than the area, so one wrap is enough.
            word += code.symbol_step;
            if (word >= kEccAreaWords)
                word -= kEccAreaWords;
        }
        const uint8_t p0_lo = kGf.over_one_plus_alpha[kGf.times_alpha[horner_lo] ^ sum_lo];
        const uint8_t p0_hi = kGf.over_one_plus_alpha[kGf.times_alpha[horner_hi] ^ sum_hi];
        sector[code.parity_offset + 2 * c] = p0_lo;
        sector[code.parity_offset + 2 * c + 1] = p0_hi;
        sector[code.parity_offset + plane_parity + 2 * c] = uint8_t(p0_lo ^ sum_lo);
        sector[code.parity_offset + plane_parity + 2 * c + 1] = uint8_t(p0_hi ^ sum_hi);
    }
}

void store_edc(uint8_t* sector, size_t from, size_t edc_offset)
{
    platform::le_put_u32(sector + edc_offset, sector_edc_compute(sector + from, edc_offset - from));
}

bool is_form2(const uint8_t* sector) { return (sector[kSectorSubheaderSubmode] & kSubmodeForm2) != 0; }

}  // namespace

uint32_t sector_edc_compute(const uint8_t* data, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = (crc >> 8) ^ kEdcTable[(crc ^ data[i]) & 0xFF];
    return crc;
}

void sector_ecc_generate(uint8_t* sector, SectorEccAddress address)
{
    uint8_t saved[kSectorHeaderSize];
    if (address == SectorEccAddress::Zeroed) {
        std::memcpy(saved, sector + kSectorHeaderOffset, kSectorHeaderSize);
        std::memset(sector + kSectorHeaderOffset, 0, kSectorHeaderSize);
    }
    ecc_encode(sector, kEccP);
    ecc_encode(sector, kEccQ);
    if (address == SectorEccAddress::Zeroed)
        std::memcpy(sector + kSectorHeaderOffset, saved, kSectorHeaderSize);
}

void sector_write_sync_header(uint8_t* sector, uint32_t lba, uint8_t mode)
{
    std::memcpy(sector, kSectorSync, kSectorSyncSize);
    const SectorMsf msf = sector_frames_to_msf(lba + kSectorLeadInFrames);
    sector[kSectorHeaderOffset] = sector_to_bcd(msf.minute);
    sector[kSectorHeaderOffset + 1] = sector_to_bcd(msf.second);
    sector[kSectorHeaderOffset + 2] = sector_to_bcd(msf.frame);
    sector[kSectorModeOffset] = mode;
}

void sector_finish_mode1(uint8_t* sector)
{
    store_edc(sector, 0, kSectorMode1EdcOffset);
    std::memset(sector + kSectorMode1ZeroOffset, 0, kSectorMode1ZeroSize);
    sector_ecc_generate(sector, SectorEccAddress::AsStored);
}

void sector_finish_mode2_form1(uint8_t* sector)
{
    store_edc(sector, kSectorSubheaderOffset, kSectorForm1EdcOffset);
    sector_ecc_generate(sector, SectorEccAddress::Zeroed);
}

void sector_finish_mode2_form2(uint8_t* sector)
{
    store_edc(sector, kSectorSubheaderOffset, kSectorForm2EdcOffset);
}

SectorCheck sector_check(const uint8_t* sector)
{
    if (std::memcmp(sector, kSectorSync, kSectorSyncSize) != 0)
        return SectorCheck::BadSync;
    const uint8_t mode = sector[kSectorModeOffset];
    if (mode != kSectorMode1 && mode != kSectorMode2)
        return SectorCheck::BadMode;
    const uint8_t* subheader = sector + kSectorSubheaderOffset;
    if (mode == kSectorMode2 && std::memcmp(subheader, subheader + kSectorSubheaderCopySize, kSectorSubheaderCopySize) != 0)
        return SectorCheck::BadSubheader;

    if (mode == kSectorMode2 && is_form2(sector)) {
        const uint32_t stored = platform::le_get_u32(sector + kSectorForm2EdcOffset);
        const uint32_t edc = sector_edc_compute(sector + kSectorSubheaderOffset,
                                                kSectorForm2EdcOffset - kSectorSubheaderOffset);
        return stored == 0 || stored == edc ? SectorCheck::Ok : SectorCheck::BadEdc;
    }

    const size_t from = mode == kSectorMode1 ? 0 : kSectorSubheaderOffset;
    const size_t edc_offset = mode == kSectorMode1 ? kSectorMode1EdcOffset : kSectorForm1EdcOffset;
    if (platform::le_get_u32(sector + edc_offset) != sector_edc_compute(sector + from, edc_offset - from))
        return SectorCheck::BadEdc;

    uint8_t copy[kSectorRawSize];
    std::memcpy(copy, sector, kSectorRawSize);
    sector_ecc_generate(copy, mode == kSectorMode1 ? SectorEccAddress::AsStored : SectorEccAddress::Zeroed);
    if (std::memcmp(copy + kSectorEccPOffset, sector + kSectorEccPOffset, kSectorEccPSize + kSectorEccQSize) != 0)
        return SectorCheck::BadEcc;
    return SectorCheck::Ok;
}

const char* sector_check_name(SectorCheck result)
{
    switch (result) {
    case SectorCheck::Ok: return "ok";
    case SectorCheck::BadSync: return "bad sync";
    case SectorCheck::BadMode: return "bad mode";
    case SectorCheck::BadSubheader: return "subheader copies differ";
    case SectorCheck::BadEdc: return "bad EDC";
    case SectorCheck::BadEcc: return "bad ECC";
    }
    return "unknown";
}
