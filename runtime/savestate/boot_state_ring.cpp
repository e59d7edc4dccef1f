// Ring snapshots. A ring snapshot is a head (the form's magic, a serial, a table of pages) and behind
// it the snapshot's skeleton: the raw container of the machine with its RAM, VRAM and SPU RAM
// records left empty. The pages hold those three memories 4 KiB at a time; a page is shared by every
// snapshot whose memory held the same bytes there, and goes back to the pool with the last one
// holding it. The pool counts the holders of its pages side by side, so that a snapshot holding
// 896 pages touches a few KiB of counts rather than a line of every page.
// The module keeps the base: the pages of the machine as the last ring snapshot saw it (or the last
// one loaded made it). A new snapshot takes a fresh page only where its memory was written since
// (the bus's and the SPU's written pages, the GPU's dirty rows), and the base's page everywhere else.
// A load of a plain container goes through here too, since it leaves the machine with no base.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/byte_io.h"
#include "platform/stream_copy.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/boot_state_internal.h"
#include "runtime/savestate/boot_state_writer.h"
#include "runtime/spu/spu.h"

namespace {

constexpr uint32_t kPage = kWrittenPageBytes;
constexpr uint32_t kVramPages = uint32_t(kVramBytes / kPage);
constexpr uint32_t kVramRowBytes = kVramWidth * 2;
constexpr uint32_t kVramRowsPerPage = kPage / kVramRowBytes;
constexpr uint32_t kRamFirst = 0;
constexpr uint32_t kVramFirst = kRamFirst + kPsxRamPages;
constexpr uint32_t kSpuFirst = kVramFirst + kVramPages;
constexpr uint32_t kPages = kSpuFirst + kSpuRamPages;
constexpr size_t kSkeletonFirstAllocation = 256u << 10;
constexpr size_t kCacheLine = 64;
constexpr size_t kMagicBytes = 4;

static_assert(kVramBytes % kPage == 0 && kVramRowsPerPage * kVramRowBytes == kPage);

// The pages by number, how many snapshots (and the base) hold each, and the numbers free for reuse
// (a free number may have lost its bytes at a reset).
constexpr uint32_t kNoPage = UINT32_MAX;
struct PagePool {
    std::vector<uint8_t*> bytes;
    std::vector<uint32_t> holders;
    std::vector<uint32_t> free;
};
PagePool s_pool;

uint32_t page_new(const uint8_t* from)
{
    uint32_t page = kNoPage;
    if (!s_pool.free.empty()) {
        page = s_pool.free.back();
    } else {
        s_pool.bytes.push_back(nullptr);
        s_pool.holders.push_back(0);
        page = uint32_t(s_pool.bytes.size() - 1);
        s_pool.free.push_back(page);
    }
    uint8_t*& bytes = s_pool.bytes[page];
    if (bytes == nullptr)
        bytes = static_cast<uint8_t*>(std::aligned_alloc(kCacheLine, kPage));
    if (bytes == nullptr)
        return kNoPage;
    s_pool.free.pop_back();
    // Read again only by a load: around the caches, as a raw snapshot's copy goes.
    platform::copy_streaming(bytes, from, kPage);
    s_pool.holders[page] = 1;
    return page;
}

void page_hold(uint32_t page) { ++s_pool.holders[page]; }

void page_release(uint32_t page)
{
    if (page != kNoPage && --s_pool.holders[page] == 0)
        s_pool.free.push_back(page);
}

const uint8_t* page_bytes(uint32_t page) { return s_pool.bytes[page]; }

struct RingSnapshot {
    uint32_t magic;
    uint64_t serial;
    size_t skeleton_bytes;
    uint32_t pages[kPages];
};
constexpr size_t kHeadBytes = (sizeof(RingSnapshot) + kCacheLine - 1) & ~(kCacheLine - 1);

const RingSnapshot* ring_snapshot(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < kHeadBytes || platform::le_get_u32(data) != kBootStateRingMagic)
        return nullptr;
    const auto* snap = reinterpret_cast<const RingSnapshot*>(data);
    return snap->skeleton_bytes == size - kHeadBytes ? snap : nullptr;
}

const uint8_t* skeleton_of(const RingSnapshot* snap) { return reinterpret_cast<const uint8_t*>(snap) + kHeadBytes; }

struct Base {
    bool valid;
    uint32_t pages[kPages];  // held; kNoPage before the first snapshot
};
Base s_base = [] {
    Base b{};
    std::fill(std::begin(b.pages), std::end(b.pages), kNoPage);
    return b;
}();
uint64_t s_serial = 0;

void release_base()
{
    for (uint32_t& page : s_base.pages) {
        page_release(page);
        page = kNoPage;
    }
    s_base.valid = false;
}

inline bool bit(const uint64_t* bits, uint32_t i) { return ((bits[i / 64] >> (i % 64)) & 1) != 0; }

// The base's pages of one memory brought up to it: a fresh page where `written` says so.
template <typename Written>
bool refresh_region(uint32_t first, uint32_t count, const uint8_t* memory, Written written)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t& held = s_base.pages[first + i];
        const bool changed = written(i);
        if (held != kNoPage && !changed)
            continue;
        const uint32_t fresh = page_new(memory + size_t(i) * kPage);
        if (fresh == kNoPage)
            return false;
        page_release(held);
        held = fresh;
    }
    return true;
}

// The base brought up to the machine; false (and no base) when a page could not be had.
bool refresh_base()
{
    uint64_t ram[kPsxRamPageWords], spu[kSpuRamPageWords], rows[GPU_VRAM_DIRTY_WORDS];
    memory_ram_written_take(kRamWrittenRing, ram);
    spu_ram_written_take(spu);
    gpu_vram_dirty_take_ring(rows);
    const bool all = !s_base.valid;
    uint32_t rows_copied = 0;
    const auto vram_written = [&](uint32_t page) {
        bool any = all;
        for (uint32_t r = 0; r < kVramRowsPerPage; ++r)
            any = any || bit(rows, page * kVramRowsPerPage + r);
        rows_copied += any ? kVramRowsPerPage : 0;
        return any;
    };
    const bool ok =
        refresh_region(kRamFirst, kPsxRamPages, memory_get_ram_ptr(), [&](uint32_t p) { return all || bit(ram, p); }) &&
        refresh_region(kVramFirst, kVramPages, reinterpret_cast<const uint8_t*>(boot_state_vram_now()), vram_written) &&
        refresh_region(kSpuFirst, kSpuRamPages, spu_get_ram_ptr(), [&](uint32_t p) { return all || bit(spu, p); });
    if (!ok) {
        release_base();
        return false;
    }
    s_base.valid = true;
    boot_state_vram_note_copied(rows_copied, all ? 0 : 1);
    return true;
}

// After a ring snapshot was loaded the machine holds its pages: they become the base, and what the
// load wrote is no news to the next snapshot.
void adopt_base(const RingSnapshot* snap)
{
    uint64_t ram[kPsxRamPageWords], spu[kSpuRamPageWords], rows[GPU_VRAM_DIRTY_WORDS];
    memory_ram_written_take(kRamWrittenRing, ram);
    spu_ram_written_take(spu);
    gpu_vram_dirty_take_ring(rows);
    for (uint32_t i = 0; i < kPages; ++i) {
        page_hold(snap->pages[i]);
        page_release(s_base.pages[i]);
        s_base.pages[i] = snap->pages[i];
    }
    s_base.valid = true;
}

// The record's payload size when the skeleton left it empty for pages, else 0.
size_t paged_bytes(uint32_t id)
{
    switch (id) {
    case kSectionRam: return kPsxRamSize;
    case kSectionVram: return kVramBytes;
    case kSectionSpuRam: return spu_get_ram_bytes();
    default: return 0;
    }
}

uint32_t first_page_of(uint32_t id) { return id == kSectionRam ? kRamFirst : id == kSectionVram ? kVramFirst : kSpuFirst; }

// The last expansion of a ring snapshot into a container, by the snapshot's serial.
struct Expanded {
    uint64_t serial;
    uint8_t* data;
    size_t size;
    size_t capacity;
};
Expanded s_expanded;

bool expand(const RingSnapshot* snap)
{
    const size_t size = snap->skeleton_bytes + kPsxRamSize + kVramBytes + spu_get_ram_bytes();
    if (s_expanded.capacity < size) {
        auto* grown = static_cast<uint8_t*>(std::realloc(s_expanded.data, size));
        if (grown == nullptr)
            return false;
        s_expanded.data = grown;
        s_expanded.capacity = size;
    }
    const uint8_t* skeleton = skeleton_of(snap);
    uint8_t* out = s_expanded.data;
    std::memcpy(out, skeleton, kBootStateHeaderBytes);
    size_t in = kBootStateHeaderBytes, used = kBootStateHeaderBytes;
    while (in + kBootStateRecordBytes <= snap->skeleton_bytes) {
        const uint8_t* rec = skeleton + in;
        const uint32_t id = platform::le_get_u32(rec);
        const uint64_t length = platform::le_get_u64(rec + 8);
        const size_t paged = length == 0 ? paged_bytes(id) : 0;
        if (in + kBootStateRecordBytes + length > snap->skeleton_bytes || used + kBootStateRecordBytes + paged + length > size)
            return false;
        std::memcpy(out + used, rec, kBootStateRecordBytes);
        used += kBootStateRecordBytes;
        if (paged != 0) {
            platform::le_put_u64(out + used - kBootStateRecordBytes + 8, paged);
            const uint32_t* pages = snap->pages + first_page_of(id);
            for (size_t at = 0; at < paged; at += kPage)
                std::memcpy(out + used + at, page_bytes(pages[at / kPage]), std::min<size_t>(kPage, paged - at));
            used += paged;
        } else {
            std::memcpy(out + used, rec + kBootStateRecordBytes, size_t(length));
            used += size_t(length);
        }
        in += kBootStateRecordBytes + size_t(length);
    }
    if (used != size)
        return false;
    s_expanded.serial = snap->serial;
    s_expanded.size = size;
    return true;
}

}  // namespace

int boot_state_save_ring(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data, size_t* size)
{
    *data = nullptr;
    *size = 0;
    BootStateSink sink{};
    sink.raw = true;
    sink.paged = true;
    sink.capacity = kHeadBytes + kSkeletonFirstAllocation;
    sink.data = static_cast<uint8_t*>(std::malloc(sink.capacity));
    sink.used = kHeadBytes;
    if (sink.data == nullptr)
        return 0;
    if (!boot_state_write_container(&sink, cpu, bios_checksum, entry_pc) || !refresh_base()) {
        std::free(sink.data);
        return 0;
    }
    // The ring keeps tens of these: no room beyond the skeleton.
    if (auto* fitted = static_cast<uint8_t*>(std::realloc(sink.data, sink.used)))
        sink.data = fitted;
    auto* snap = reinterpret_cast<RingSnapshot*>(sink.data);
    snap->magic = kBootStateRingMagic;
    snap->serial = ++s_serial;
    snap->skeleton_bytes = sink.used - kHeadBytes;
    for (uint32_t i = 0; i < kPages; ++i) {
        page_hold(s_base.pages[i]);
        snap->pages[i] = s_base.pages[i];
    }
    *data = sink.data;
    *size = sink.used;
    return 1;
}

int boot_state_load_buffer(const uint8_t* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu)
{
    if (!boot_state_load_paged(data, size, bios_checksum, entry_pc, nullptr, cpu))
        return 0;
    // The machine is now the container's: the ring's next snapshot shares no page with an earlier one.
    release_base();
    return 1;
}

int boot_state_load_ring(const uint8_t* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu)
{
    const RingSnapshot* snap = ring_snapshot(data, size);
    if (snap == nullptr)
        return boot_state_load_buffer(data, size, bios_checksum, entry_pc, cpu);
    // A page of RAM or SPU RAM that is the base's, unwritten since, already holds the snapshot's bytes.
    uint64_t ram[kPsxRamPageWords], spu[kSpuRamPageWords], rows[GPU_VRAM_DIRTY_WORDS];
    memory_ram_written_take(kRamWrittenRing, ram);
    spu_ram_written_take(spu);
    gpu_vram_dirty_take_ring(rows);
    uint64_t ram_held[kPsxRamPageWords] = {}, spu_held[kSpuRamPageWords] = {};
    const auto note_held = [snap](uint32_t first, uint32_t count, const uint64_t* written, uint64_t* held) {
        for (uint32_t i = 0; s_base.valid && i < count; ++i)
            if (snap->pages[first + i] == s_base.pages[first + i] && !bit(written, i))
                held[i / 64] |= uint64_t(1) << (i % 64);
    };
    note_held(kRamFirst, kPsxRamPages, ram, ram_held);
    note_held(kSpuFirst, kSpuRamPages, spu, spu_held);
    const uint8_t* bytes[kPages];
    for (uint32_t i = 0; i < kPages; ++i)
        bytes[i] = page_bytes(snap->pages[i]);
    const BootStatePagedSections paged{bytes + kRamFirst, bytes + kVramFirst, bytes + kSpuFirst, ram_held, spu_held};
    if (!boot_state_load_paged(skeleton_of(snap), snap->skeleton_bytes, bios_checksum, entry_pc, &paged, cpu)) {
        // The pages written since the base were taken above: the base can no longer tell them.
        release_base();
        return 0;
    }
    adopt_base(snap);
    return 1;
}

const uint8_t* boot_state_ring_container(const uint8_t* data, size_t size, size_t* container_size)
{
    *container_size = 0;
    const RingSnapshot* snap = ring_snapshot(data, size);
    if (snap == nullptr) {
        if (data == nullptr || size < kMagicBytes || platform::le_get_u32(data) != kBootStateMagic)
            return nullptr;
        *container_size = size;
        return data;
    }
    if (s_expanded.data == nullptr || s_expanded.serial != snap->serial || s_expanded.size == 0) {
        s_expanded.size = 0;
        if (!expand(snap)) {
            s_expanded.size = 0;
            return nullptr;
        }
    }
    *container_size = s_expanded.size;
    return s_expanded.data;
}

void boot_state_ring_free(uint8_t* data, size_t size)
{
    if (const RingSnapshot* snap = ring_snapshot(data, size))
        for (uint32_t page : snap->pages)
            page_release(page);
    std::free(data);
}

void boot_state_ring_reset()
{
    release_base();
    std::free(s_expanded.data);
    s_expanded = Expanded{};
    // The bytes of the pages no snapshot holds go back to the C heap; their numbers stay free.
    for (uint32_t page : s_pool.free) {
        std::free(s_pool.bytes[page]);
        s_pool.bytes[page] = nullptr;
    }
}
