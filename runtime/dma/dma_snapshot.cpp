// Snapshot section 12: registers, the three asynchronous records and the seven delayed completions,
// packed little-endian with no header.
#include "platform/byte_io.h"
#include "runtime/dma/dma.h"
#include "runtime/dma/dma_state.h"

namespace {

// Two flag bytes and four 32-bit fields: 2 + 4 * 4.
inline constexpr uint32_t kRecordBytes = 18;
inline constexpr uint32_t kDelayedBytes = 9;

// One pass over every field in file order, for writing (Io = Put) or reading (Io = Get).
struct Put {
    uint8_t* p;
    void u8(uint8_t& v) { *p++ = v; }
    void u32(uint32_t& v)
    {
        platform::le_put_u32(p, v);
        p += 4;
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
};

// Fields go one by one rather than as a struct copy, so compiler padding after the two flag bytes
// never enters the format.
template <typename Io>
void record(Io& io, DmaAsyncTransfer& r)
{
    io.u8(r.active);
    io.u8(r.started);
    io.u32(r.total_words);
    io.u32(r.remaining_words);
    io.u32(r.cycles_accum);
    io.u32(r.start_addr);
}

// The call order here is the file format. Writing and reading share it, so they cannot drift
// apart, but moving or adding a field changes the layout for both.
template <typename Io>
void walk(Io& io, DmaController& d)
{
    for (DmaChannelRegs& c : d.channels) {
        io.u32(c.madr);
        io.u32(c.bcr);
        io.u32(c.chcr);
    }
    io.u32(d.dpcr);
    io.u32(d.dicr);
    record(io, d.mdec_async[0]);
    record(io, d.mdec_async[1]);
    record(io, d.cdrom_async);
    for (DmaDelayedCompletion& e : d.delayed_complete) {
        io.u8(e.armed);
        io.u32(e.words);
        io.u32(e.cycles_left);
    }
}

// Ties the sizes to the published constant: 84 + 8 + 54 + 63 = 209 bytes. A field added to walk
// must be added to these terms as well, since the assertion does not see walk itself.
static_assert(kDmaChannelCount * 12 + 8 + 3 * kRecordBytes + kDmaChannelCount * kDelayedBytes == kDmaSnapshotBytes);

}  // namespace

uint32_t dma_snapshot_bytes() { return kDmaSnapshotBytes; }

uint32_t dma_snapshot_write(uint8_t* buffer)
{
    // A null buffer writes nothing, yet the size is still returned.
    if (buffer != nullptr) {
        Put io{buffer};
        walk(io, g_dma);
    }
    return kDmaSnapshotBytes;
}

int dma_snapshot_check(const uint8_t* buffer, uint32_t length) { return buffer != nullptr && length == kDmaSnapshotBytes; }

// Ignores the length and reads the full fixed size, so the caller must have run dma_snapshot_check
// first.
void dma_snapshot_apply(const uint8_t* buffer, uint32_t)
{
    Get io{buffer};
    walk(io, g_dma);
}

int dma_snapshot_read(const uint8_t* buffer, uint32_t length)
{
    if (!dma_snapshot_check(buffer, length))
        return 0;
    dma_snapshot_apply(buffer, length);
    return 1;
}
