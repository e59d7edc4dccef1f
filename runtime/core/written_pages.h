// Which 4 KiB pages of a block of guest memory were written: the writers set one byte per page (a
// single store, no test), and each reader takes the pages written since it last took them, so that
// a copy or a CRC of the block can redo only those pages.
#pragma once

#include <cstdint>
#include <cstring>

inline constexpr uint32_t kWrittenPageShift = 12;
inline constexpr uint32_t kWrittenPageBytes = 1u << kWrittenPageShift;

template <uint32_t Pages, int Readers>
struct WrittenPages {
    static_assert(Pages % 64 == 0);
    static constexpr uint32_t kWords = Pages / 64;

    uint8_t written[Pages];
    uint64_t pending[Readers][kWords];

    void note(uint32_t offset) { written[(offset >> kWrittenPageShift) % Pages] = 1; }
    // Every page of [offset, offset + len) within the block.
    void note_range(uint32_t offset, uint32_t len)
    {
        if (len == 0)
            return;
        const uint64_t last = (uint64_t(offset) + len - 1) >> kWrittenPageShift;
        for (uint64_t page = offset >> kWrittenPageShift; page <= last && page < Pages; ++page)
            written[page] = 1;
    }
    void note_all() { std::memset(written, 1, sizeof written); }

    // The pages written since this reader last took them, one bit per page (bit p % 64 of word
    // p / 64); the reader's set is empty afterwards.
    void take(int reader, uint64_t out[kWords])
    {
        fold();
        for (uint32_t w = 0; w < kWords; ++w) {
            out[w] = pending[reader][w];
            pending[reader][w] = 0;
        }
    }

private:
    // The bytes the writers set, moved into every reader's set.
    void fold()
    {
        for (uint32_t w = 0; w < kWords; ++w) {
            uint64_t bits = 0;
            for (uint32_t b = 0; b < 64; ++b)
                bits |= uint64_t(written[w * 64 + b] != 0) << b;
            if (bits == 0)
                continue;
            std::memset(written + w * 64, 0, 64);
            for (int r = 0; r < Readers; ++r)
                pending[r][w] |= bits;
        }
    }
};
