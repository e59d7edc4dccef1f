// Snapshot section 15: the decoder's registers and tables, then the received parameter halfwords and
// the whole output buffer, little-endian and packed. A section is checked whole before anything is
// restored, so a refused one changes nothing.
#include <algorithm>
#include <cstring>

#include "platform/byte_io.h"
#include "runtime/core/psx_clock.h"
#include "runtime/mdec/mdec.h"
#include "runtime/mdec/mdec_state.h"

namespace {

// Saves and restores the decoder as one run of bytes, with walk_registers as the single field list
// for both directions. Writing takes the size from the live counts, then appends the colour decode
// age, the halfwords and the output bytes after the registers. Reading is split: the check
// validates and grows the buffers, and apply then copies without testing, so apply may only follow
// a check that passed on the same bytes. The colour age also has an extras part with its own
// write, check and apply.
inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kReservedBytes = 8;
inline constexpr uint32_t kMaxInputHalfwords = 0x400000;
inline constexpr uint32_t kMaxOutputBytes = 0x800000;
// Written in place of an age when there was no colour decode. Apply maps it back to kAgeUnknown,
// so an age of exactly 1000 cycles also reads back as none.
inline constexpr uint64_t kAgeNone = 1000;
inline constexpr uint64_t kMaxAge = uint64_t(1) << 40;
// These offsets must follow walk_registers, as the check reads the fields directly. After the
// version, twelve words end at 52, the reserved bytes at 60, eight flags at 68 and 256 table bytes
// at 324; a field added or moved there shifts them.
inline constexpr uint32_t kOffInputCount = 324;
inline constexpr uint32_t kOffOutputSize = 328;
inline constexpr uint32_t kOffOutputPos = 48;
inline constexpr uint32_t kOffExpected = 8;
inline constexpr uint32_t kOffDepth = 62;

// Every fixed field in file order, for writing (Io = Put) or reading (Io = Get).
struct Put {
    uint8_t* p;
    void u8(uint8_t& v) { *p++ = v; }
    void u32(uint32_t& v)
    {
        platform::le_put_u32(p, v);
        p += 4;
    }
    void i16(int16_t& v)
    {
        platform::le_put_u16(p, uint16_t(v));
        p += 2;
    }
    void skip(uint32_t n)
    {
        std::fill(p, p + n, uint8_t(0));
        p += n;
    }
};
struct Get {
    const uint8_t* p;
    void u8(uint8_t& v) { v = *p++; }
    void u32(uint32_t& v)
    {
        v = platform::le_get_u32(p);
        p += 4;
    }
    void i16(int16_t& v)
    {
        v = int16_t(platform::le_get_u16(p));
        p += 2;
    }
    void skip(uint32_t n) { p += n; }
};

template <typename Io>
void walk_registers(Io& io, MdecState& s)
{
    // On reading, this only takes the word and is dropped; the check has already compared it.
    uint32_t version = kVersion;
    io.u32(version);
    for (uint32_t* v : {&s.command, &s.expected_halfwords, &s.last_status, &s.decode_macroblocks, &s.decode_blocks,
                        &s.decode_stop_reason, &s.decode_input_pos, &s.decode_input_end, &s.dma_in_words,
                        &s.dma_out_words, &s.dma_read_underflows, &s.output_pos})
        io.u32(*v);
    io.skip(kReservedBytes);
    for (uint8_t* v : {&s.output_bit15, &s.output_signed, &s.output_depth, &s.current_block, &s.busy, &s.input_full,
                       &s.enable_dma_in, &s.enable_dma_out})
        io.u8(*v);
    for (uint8_t& v : s.quant_luma)
        io.u8(v);
    for (uint8_t& v : s.quant_chroma)
        io.u8(v);
    for (int16_t& v : s.scale_table)
        io.i16(v);
    io.u32(s.input_count);
    io.u32(s.output_size);
}

// The extras part's word for "no colour decode yet".
inline constexpr uint64_t kAgeUnknown = ~uint64_t(0);

// The cycle is rebuilt from the present clock, which must therefore be set first. At cycle 5000 an
// age of 1200 gives 3800; at cycle 500 it stops at 0 instead of wrapping.
void restore_color_age(uint64_t age)
{
    if (age == kAgeUnknown) {
        mdec_last_color_decode_cycle = kMdecNoColorDecode;
        return;
    }
    const uint64_t now = psx_get_cycle_count();
    mdec_last_color_decode_cycle = age < now ? now - age : 0;
}

uint64_t section_bytes(uint64_t input_count, uint64_t output_size)
{
    // Summed in 64 bits, so large counts read from a buffer cannot wrap and slip past the length
    // test.
    return kMdecSnapshotFixedBytes + 2 * input_count + output_size;
}

}  // namespace

uint32_t mdec_snapshot_bytes()
{
    const uint64_t bytes = section_bytes(mdec.input_count, mdec.output_size);
    return bytes > 0xFFFFFFFFu ? 0 : uint32_t(bytes);
}

// A null buffer only asks for the size, and 0 means the size does not fit 32 bits. Otherwise
// buffer must have room for the returned number of bytes.
uint32_t mdec_snapshot_write(uint8_t* buffer)
{
    const uint32_t bytes = mdec_snapshot_bytes();
    if (buffer == nullptr || bytes == 0)
        return bytes;
    Put io{buffer};
    walk_registers(io, mdec);
    const int64_t age = mdec_color_age_cycles();
    platform::le_put_u64(io.p, age < 0 ? kAgeNone : uint64_t(age));
    io.p += 8;
    for (uint32_t i = 0; i < mdec.input_count; ++i)
        platform::le_put_u16(io.p + 2 * i, mdec.input_buffer[i]);
    io.p += 2 * mdec.input_count;
    if (mdec.output_size != 0)
        std::memcpy(io.p, mdec.output_buffer, mdec.output_size);
    return bytes;
}

int mdec_snapshot_check(const uint8_t* buffer, uint32_t length)
{
    // The length is tested before the version is read, so a short buffer is refused without being
    // touched.
    if (buffer == nullptr || length < kMdecSnapshotFixedBytes || platform::le_get_u32(buffer) != kVersion)
        return 0;
    const uint32_t n = platform::le_get_u32(buffer + kOffInputCount);
    const uint32_t m = platform::le_get_u32(buffer + kOffOutputSize);
    const uint32_t expected = platform::le_get_u32(buffer + kOffExpected);
    if (n > kMaxInputHalfwords || m > kMaxOutputBytes || m < platform::le_get_u32(buffer + kOffOutputPos) ||
        length < section_bytes(n, m) || expected > kMdecMaxExpectedHalfwords || buffer[kOffDepth] > kMdecDepth15)
        return 0;
    // The input buffer must hold what a later parameter write may append.
    const uint32_t input_needed = std::max(n, expected);
    // Growing here leaves apply with no step that can fail. A size of zero asks for no buffer.
    return (input_needed == 0 || mdec_grow_input(input_needed)) && (m == 0 || mdec_grow_output(m));
}

void mdec_snapshot_apply(const uint8_t* buffer, uint32_t)
{
    Get io{buffer};
    walk_registers(io, mdec);
    // Taken after the walk, which has just replaced both counts.
    const uint32_t n = mdec.input_count;
    const uint32_t m = mdec.output_size;
    const uint64_t age = std::min(platform::le_get_u64(io.p), kMaxAge);
    io.p += 8;
    restore_color_age(age == kAgeNone ? kAgeUnknown : age);
    for (uint32_t i = 0; i < n; ++i)
        mdec.input_buffer[i] = platform::le_get_u16(io.p + 2 * i);
    // With no output the buffer may be absent, and memcpy needs valid pointers even for zero
    // bytes.
    if (m != 0)
        std::memcpy(mdec.output_buffer, io.p + 2 * uint64_t(n), m);
}

int mdec_snapshot_read(const uint8_t* buffer, uint32_t length)
{
    if (!mdec_snapshot_check(buffer, length))
        return 0;
    mdec_snapshot_apply(buffer, length);
    return 1;
}

void mdec_snapshot_extra_write(uint8_t* buffer)
{
    if (buffer == nullptr)
        return;
    const int64_t age = mdec_color_age_cycles();
    platform::le_put_u64(buffer, age < 0 ? kAgeUnknown : uint64_t(age));
}

int mdec_snapshot_extra_check(const uint8_t* buffer, uint32_t length)
{
    if (buffer == nullptr || length != kMdecSnapshotExtraBytes)
        return 0;
    const uint64_t age = platform::le_get_u64(buffer);
    // The all-ones word lies far above kMaxAge, so it cannot be mistaken for an accepted age.
    return age == kAgeUnknown || age <= kMaxAge;
}

void mdec_snapshot_extra_apply(const uint8_t* buffer, uint32_t) { restore_color_age(platform::le_get_u64(buffer)); }
