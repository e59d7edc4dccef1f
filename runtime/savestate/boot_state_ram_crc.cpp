// The CRC register over guest RAM, kept page by page: the CRC of each 4 KiB page on its own, run
// again only for the pages written since it was last asked for, and the 512 of them joined into the
// register over all of RAM. Joining is linear: the register after a page is the register before it
// advanced over as many zero bytes, XOR the page's own CRC from 0, and advancing over one page of
// zeros is a fixed linear map of the register, applied with four byte tables.
#include "runtime/core/memory.h"
#include "runtime/disc/crc32.h"
#include "runtime/savestate/boot_state.h"

namespace {

constexpr int kRegisterBits = 32;
constexpr int kTableBytes = 4;
constexpr int kByteValues = 256;
constexpr int kByteBits = 8;

// The register advanced over one page of zero bytes, by the register's bytes.
struct PageShift {
    uint32_t table[kTableBytes][kByteValues];

    PageShift()
    {
        static const uint8_t zeros[kWrittenPageBytes] = {};
        uint32_t basis[kRegisterBits];
        for (int bit = 0; bit < kRegisterBits; ++bit)
            basis[bit] = crc32_update(1u << bit, zeros, sizeof zeros);
        for (int k = 0; k < kTableBytes; ++k)
            for (int value = 0; value < kByteValues; ++value) {
                uint32_t shifted = 0;
                for (int bit = 0; bit < kByteBits; ++bit)
                    if ((value >> bit) & 1)
                        shifted ^= basis[k * kByteBits + bit];
                table[k][value] = shifted;
            }
    }

    uint32_t apply(uint32_t reg) const
    {
        return table[0][reg & 0xFF] ^ table[1][(reg >> 8) & 0xFF] ^ table[2][(reg >> 16) & 0xFF] ^ table[3][reg >> 24];
    }
};

struct RamCrc {
    bool valid = false;  // every page's CRC is known
    uint32_t page[kPsxRamPages] = {};
    uint32_t whole = 0;  // the register over all of RAM from the pages above
};
RamCrc s_ram_crc;

uint32_t page_crc(const uint8_t* ram, uint32_t page)
{
    return crc32_update(0, ram + size_t(page) * kWrittenPageBytes, kWrittenPageBytes);
}

}  // namespace

int boot_state_ram_crc_current(uint32_t* state)
{
    static const PageShift shift;
    const uint8_t* ram = memory_get_ram_ptr();
    uint64_t written[kPsxRamPageWords];
    memory_ram_written_take(kRamWrittenCrc, written);
    bool changed = !s_ram_crc.valid;
    if (changed) {
        for (uint32_t p = 0; p < kPsxRamPages; ++p)
            s_ram_crc.page[p] = page_crc(ram, p);
        s_ram_crc.valid = true;
    } else {
        for (uint32_t w = 0; w < kPsxRamPageWords; ++w)
            for (uint64_t bits = written[w]; bits != 0; bits &= bits - 1) {
                const uint32_t p = w * 64 + uint32_t(__builtin_ctzll(bits));
                s_ram_crc.page[p] = page_crc(ram, p);
                changed = true;
            }
    }
    if (changed) {
        uint32_t reg = kCrc32Start;
        for (uint32_t p = 0; p < kPsxRamPages; ++p)
            reg = shift.apply(reg) ^ s_ram_crc.page[p];
        s_ram_crc.whole = reg;
    }
    *state = s_ram_crc.whole;
    return 1;
}
