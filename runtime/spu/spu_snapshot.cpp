// Snapshot section 9, written and read field by field (runs of halfwords as blocks). A restore puts
// every position back into the range the SPU keeps it in while running, so a damaged section cannot
// send it outside SPU RAM.
#include "runtime/spu/spu_cd_audio_internal.h"
#include "runtime/spu/spu_snapshot.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/byte_io.h"
#include "runtime/core/psx_clock.h"
#include "runtime/disc/crc32.h"
#include "runtime/spu/spu_cd_audio.h"
#include "runtime/spu/spu_state.h"
#include "runtime/spu/spu_timing.h"

namespace {

inline constexpr size_t kRegsBytes = kSpuRegCount * 2;
inline constexpr size_t kVoiceBytes = 106;
inline constexpr size_t kVoicesBytes = kVoiceBytes * kSpuVoices;
inline constexpr size_t kGlobalsOffset = kRegsBytes + kVoicesBytes;
inline constexpr size_t kGlobalsBytes = 64;
static_assert(kGlobalsOffset + kGlobalsBytes == kSpuSnapshotBytes);

// Runs of 16-bit values travel as little-endian halfwords one after another: the bytes the host
// keeps them in, so a run is one block copy.
static_assert(std::endian::native == std::endian::little);

template <class T>
void put_halfwords(uint8_t* p, const T* v, size_t n)
{
    static_assert(sizeof(T) == 2);
    std::memcpy(p, v, 2 * n);
}

template <class T>
void get_halfwords(T* v, const uint8_t* p, size_t n)
{
    static_assert(sizeof(T) == 2);
    std::memcpy(v, p, 2 * n);
}

// Field-by-field writer and reader over a fixed buffer, sharing one description of the layout.
struct Writer {
    uint8_t* p;
    void u8(uint8_t v) { *p++ = v; }
    void u16(uint16_t v) { platform::le_put_u16(p, v), p += 2; }
    void u32(uint32_t v) { platform::le_put_u32(p, v), p += 4; }
    template <class T>
    void halfwords(const T* v, size_t n) { put_halfwords(p, v, n), p += 2 * n; }
};

struct Reader {
    const uint8_t* p;
    void u8(uint8_t& v) { v = *p++; }
    void u16(uint16_t& v) { v = platform::le_get_u16(p), p += 2; }
    void u32(uint32_t& v) { v = platform::le_get_u32(p), p += 4; }
    template <class T>
    void halfwords(T* v, size_t n) { get_halfwords(v, p, n), p += 2 * n; }
};

// Signed fields travel as their unsigned bit patterns.
template <class IO> void i16(IO& io, int16_t& v);
template <> void i16(Writer& w, int16_t& v) { w.u16(uint16_t(v)); }
template <> void i16(Reader& r, int16_t& v) { uint16_t u; r.u16(u), v = int16_t(u); }
template <class IO> void i32(IO& io, int32_t& v);
template <> void i32(Writer& w, int32_t& v) { w.u32(uint32_t(v)); }
template <> void i32(Reader& r, int32_t& v) { uint32_t u; r.u32(u), v = int32_t(u); }

template <class IO>
void sweep(IO& io, SpuSweep& s)
{
    i16(io, s.level);
    i32(io, s.counter);
}

template <class IO>
void section(IO& io, SpuState& s)
{
    io.halfwords(s.regs, kSpuRegCount);
    for (int n = 0; n < kSpuVoices; ++n) {
        SpuVoice& v = s.voices[n];
        i32(io, v.on);
        io.u32(v.cur_addr);
        io.u32(v.repeat_addr);
        io.halfwords(v.window + kSpuTailSamples, kSpuBlockSamples);
        io.halfwords(v.window, kSpuTailSamples);
        io.u32(v.sample_index);
        io.u32(v.phase);
        i16(io, v.hist_last);
        i16(io, v.hist_prev);
        io.u8(v.block_flags);
        io.u16(v.env_level);
        i32(io, v.env_counter);
        io.u8(v.env_phase);
        sweep(io, s.voice_sweep[n][0]);
        sweep(io, s.voice_sweep[n][1]);
    }
    io.u32(s.transfer_addr);
    io.u32(s.key_on_count);
    io.u32(s.endx);
    io.u32(s.kon_latch);
    io.u32(s.koff_latch);
    io.u8(s.irq_flag);
    io.u16(s.noise_lfsr);
    i32(io, s.noise_timer);
    io.u32(s.rev_cur);
    io.u8(s.rev_phase);
    i32(io, s.rev_in_hold_l);
    i32(io, s.rev_in_hold_r);
    i32(io, s.rev_out_l);
    i32(io, s.rev_out_r);
    io.u32(s.capture_pos);
    sweep(io, s.main_sweep[0]);
    sweep(io, s.main_sweep[1]);
}

uint8_t s_digest_scratch[kSpuSnapshotBytes];

}  // namespace

size_t spu_snapshot_bytes() { return kSpuSnapshotBytes; }

void spu_snapshot_write(uint8_t* buffer)
{
    if (buffer == nullptr)
        return;
    Writer w{buffer};
    section(w, g_spu);
}

int spu_snapshot_check(const uint8_t* buffer, size_t length) { return buffer != nullptr && length == kSpuSnapshotBytes; }

void spu_snapshot_apply(const uint8_t* buffer, size_t)
{
    SpuState restored = g_spu;  // the statistics are not part of the section
    Reader r{buffer};
    section(r, restored);
    restored.transfer_addr &= kSpuRamMask;
    restored.capture_pos &= kSpuCapturePosRange;
    restored.rev_cur &= kSpuEvenAddrMask;
    for (SpuVoice& v : restored.voices) {
        v.env_phase = std::min<uint8_t>(v.env_phase, kEnvRelease);
        v.env_level = uint16_t(std::min<int32_t>(v.env_level, kSpuEnvMax));  // the mixer takes it as 16-bit signed
    }
    g_spu = restored;
}

int spu_snapshot_read(const uint8_t* buffer, size_t length)
{
    if (!spu_snapshot_check(buffer, length))
        return 0;
    spu_snapshot_apply(buffer, length);
    return 1;
}

void spu_snapshot_part_digests(uint32_t out[3])
{
    spu_snapshot_write(s_digest_scratch);
    out[0] = crc32_compute(s_digest_scratch, kRegsBytes);
    out[1] = crc32_compute(s_digest_scratch + kRegsBytes, kVoicesBytes);
    out[2] = crc32_compute(s_digest_scratch + kGlobalsOffset, kGlobalsBytes);
}

namespace {

inline constexpr size_t kExtraHeadBytes = 12;
inline constexpr size_t kCdFrameBytes = 4;
// More cycles than this toward the next sample is no state a running machine keeps (the host
// renders at least once a frame).
inline constexpr uint64_t kMaxPendingCycles = 33868800;

// A frame travels as its left and then its right sample, so the waiting frames are one run of
// halfwords per run of the ring.
inline constexpr size_t kCdFrameSamples = 2;
static_assert(sizeof(g_spu_cd_frames[0]) == kCdFrameBytes);

}  // namespace

size_t spu_snapshot_extra_bytes() { return kExtraHeadBytes + kCdFrameBytes * size_t(g_spu_cd.frame_count); }

void spu_snapshot_extra_write(uint8_t* buffer)
{
    if (buffer == nullptr)
        return;
    platform::le_put_u64(buffer, spu_timing_pending(psx_cycle_count));
    platform::le_put_u32(buffer + 8, g_spu_cd.frame_count);
    // The waiting frames from the read position on, in at most two runs of the ring.
    uint8_t* p = buffer + kExtraHeadBytes;
    uint32_t at = g_spu_cd.read_pos, left = g_spu_cd.frame_count;
    while (left != 0) {
        const uint32_t run = std::min(left, kSpuCdRingFrames - at);
        put_halfwords(p, g_spu_cd_frames[at], kCdFrameSamples * run);
        p += kCdFrameBytes * size_t(run);
        left -= run;
        at = 0;
    }
}

int spu_snapshot_extra_check(const uint8_t* buffer, size_t length)
{
    if (buffer == nullptr || length < kExtraHeadBytes)
        return 0;
    const uint32_t frames = platform::le_get_u32(buffer + 8);
    return platform::le_get_u64(buffer) <= kMaxPendingCycles && frames <= kSpuCdRingFrames &&
           length == kExtraHeadBytes + kCdFrameBytes * size_t(frames);
}

void spu_snapshot_extra_apply(const uint8_t* buffer, size_t)
{
    spu_timing_restore(psx_cycle_count, platform::le_get_u64(buffer));
    const uint32_t frames = platform::le_get_u32(buffer + 8);
    get_halfwords(g_spu_cd_frames[0], buffer + kExtraHeadBytes, kCdFrameSamples * frames);
    // The counters are statistics of this process; only the waiting frames are state.
    g_spu_cd.read_pos = 0;
    g_spu_cd.write_pos = frames % kSpuCdRingFrames;
    g_spu_cd.frame_count = frames;
}

void spu_snapshot_extra_defaults()
{
    spu_cd_audio_reset();
    spu_timing_restore(psx_cycle_count, 0);
}
