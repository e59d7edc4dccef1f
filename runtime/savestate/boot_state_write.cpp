// Writing a container: the header, then the 20 sections of the machine in their fixed order, each
// compressed with zlib level 1 from 256 bytes on unless the sink is raw, and, unless the sink is raw,
// the integrity section behind them.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "platform/stream_copy.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/boot_state_cpu.h"
#include "runtime/savestate/boot_state_internal.h"
#include "runtime/savestate/boot_state_writer.h"
#include "runtime/spu/spu.h"
#include "runtime/timers/timers.h"

namespace {

constexpr size_t kFirstGrowth = 256u << 10;
constexpr size_t kCompressedFirstAllocation = 2u << 20;
constexpr size_t kRawFirstAllocation = 5u << 20;
constexpr int kCompressLevel = 1;
constexpr size_t kRawLengthWord = 4;
constexpr size_t kInterruptsBytes = 12;
constexpr size_t kCyclesBytes = 8;
// Payloads this large (RAM, VRAM, SPU RAM) are streamed into the container: a snapshot is read
// again only by a later load, and the copy should not push the machine's own data out of the caches.
constexpr size_t kStreamFrom = 64u << 10;

// Room for n more bytes behind the used ones.
bool sink_reserve(BootStateSink* sink, size_t n)
{
    if (sink->used + n <= sink->capacity)
        return true;
    size_t cap = sink->capacity == 0 ? kFirstGrowth : sink->capacity;
    while (cap < sink->used + n) {
        if (cap > SIZE_MAX / 2)
            return false;
        cap *= 2;
    }
    auto* grown = static_cast<uint8_t*>(std::realloc(sink->data, cap));
    if (grown == nullptr)
        return false;
    sink->data = grown;
    sink->capacity = cap;
    return true;
}

bool sink_write(BootStateSink* sink, const void* bytes, size_t n)
{
    if (n == 0)
        return true;
    if (!sink_reserve(sink, n))
        return false;
    if (n >= kStreamFrom)
        platform::copy_streaming(sink->data + sink->used, bytes, n);
    else
        std::memcpy(sink->data + sink->used, bytes, n);
    sink->used += n;
    return true;
}

void put_record(uint8_t* rec, uint32_t id, uint32_t compressed, uint64_t length)
{
    platform::le_put_u32(rec, id & 0xFF);
    platform::le_put_u32(rec + 4, compressed);
    platform::le_put_u64(rec + 8, length);
}

bool write_record(BootStateSink* sink, uint32_t id, uint32_t compressed, uint64_t length)
{
    uint8_t rec[kBootStateRecordBytes];
    put_record(rec, id, compressed, length);
    return sink_write(sink, rec, sizeof rec);
}

// Compressed form, deflated straight into the sink behind its record, when it applies and succeeds;
// false only when the sink failed.
bool write_compressed(BootStateSink* sink, uint32_t id, const uint8_t* payload, size_t length, bool* written)
{
    *written = false;
    const uLong bound = compressBound(uLong(length));
    if (!sink_reserve(sink, kBootStateRecordBytes + kRawLengthWord + bound))
        return false;
    uint8_t* rec = sink->data + sink->used;
    uint8_t* block = rec + kBootStateRecordBytes;
    uLongf out_len = bound;
    if (compress2(block + kRawLengthWord, &out_len, payload, uLong(length), kCompressLevel) != Z_OK)
        return true;
    platform::le_put_u32(block, uint32_t(length));
    put_record(rec, id, 1, kRawLengthWord + out_len);
    sink->used += kBootStateRecordBytes + kRawLengthWord + out_len;
    *written = true;
    return true;
}

bool write_header(BootStateSink* sink, uint32_t bios_checksum, uint32_t entry_pc)
{
    uint8_t h[kBootStateHeaderBytes];
    const uint32_t sections = sink->raw ? kBootStateRawSectionCount : kBootStateSectionCount;
    const uint32_t words[] = {kBootStateMagic, kBootStateVersion, bios_checksum, entry_pc, kBootStateCodegenHash,
                              uint32_t(kBootStateAbiTag), kBootStateCodegenVersion, sections, 0};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; i++)
        platform::le_put_u32(h + 4 * i, words[i]);
    return sink_write(sink, h, sizeof h);
}

// A zeroed buffer of n bytes (at least one) for a device's section. It lives as long as the program
// and only grows, so that a snapshot taken every frame allocates nothing for the devices.
uint8_t* device_scratch(size_t n)
{
    static uint8_t* data = nullptr;
    static size_t capacity = 0;
    const size_t need = n == 0 ? 1 : n;
    if (capacity < need) {
        auto* grown = static_cast<uint8_t*>(std::realloc(data, need));
        if (grown == nullptr)
            return nullptr;
        data = grown;
        capacity = need;
    }
    std::memset(data, 0, need);
    return data;
}

// A raw container's device section, written in place behind its record (zeroed first, as the
// scratch is), so that a section of waiting CD audio is not copied twice.
bool write_device_section_in_place(BootStateSink* sink, const BootStateDeviceSection& s, size_t n)
{
    if (!sink_reserve(sink, kBootStateRecordBytes + std::max<size_t>(n, 1)))
        return false;
    uint8_t* rec = sink->data + sink->used;
    uint8_t* payload = rec + kBootStateRecordBytes;
    std::memset(payload, 0, n);
    if (s.write(payload) == 0)
        return false;
    put_record(rec, s.id, 0, n);
    sink->used += kBootStateRecordBytes + n;
    return true;
}

bool write_device_section(BootStateSink* sink, const BootStateDeviceSection& s)
{
    const size_t n = s.bytes();
    if (sink->raw)
        return write_device_section_in_place(sink, s, n);
    uint8_t* buf = device_scratch(n);
    return buf != nullptr && s.write(buf) != 0 && boot_state_write_section(sink, s.id, buf, n);
}

bool write_vram(BootStateSink* sink)
{
    if (sink->paged)
        return write_record(sink, kSectionVram, 0, 0);
    if (sink->vram_mirror && gpu_vram_dirty_tracking()) {
        const uint16_t* mirror = boot_state_vram_mirror_update();
        return boot_state_write_section(sink, kSectionVram, reinterpret_cast<const uint8_t*>(mirror), kVramBytes);
    }
    auto* vram = static_cast<uint16_t*>(std::malloc(kVramBytes));
    if (vram == nullptr)
        return false;
    gr_vram_transfer_out(0, 0, kVramWidth, kVramHeight, vram);
    const bool ok = boot_state_write_section(sink, kSectionVram, reinterpret_cast<const uint8_t*>(vram), kVramBytes);
    std::free(vram);
    return ok;
}

const BootStateDeviceSection& device(uint32_t id) { return *boot_state_device_section(id); }

// The CRCs of everything written so far, stored as they are (never compressed), so a loader can
// check the stored bytes before it inflates any. Raw containers stay in memory and go without: the
// ring writes one every frame, and the transfer between peers has a checksum of its own.
bool write_integrity(BootStateSink* sink)
{
    if (sink->raw)
        return true;
    const std::vector<uint8_t> payload = boot_state_integrity_payload(sink->data, sink->used, kBootStateRawSectionCount);
    return !payload.empty() && write_record(sink, kSectionIntegrity, 0, payload.size()) &&
           sink_write(sink, payload.data(), payload.size());
}

// Guest memory of a section a paged sink leaves empty.
bool write_memory(BootStateSink* sink, uint32_t id, const uint8_t* payload, size_t length)
{
    return sink->paged ? write_record(sink, id, 0, 0) : boot_state_write_section(sink, id, payload, length);
}

}  // namespace

bool boot_state_write_container(BootStateSink* sink, const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc)
{
    // Devices are serviced lazily and may lag the cycle count; a load marks them serviced to the
    // saved count, so they are brought up to it before anything is written.
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    if (!write_header(sink, bios_checksum, entry_pc))
        return false;

    uint8_t cpu_words[kBootStateCpuBytes];
    boot_state_cpu_write(cpu, cpu_words);
    if (!boot_state_write_section(sink, kSectionCpu, cpu_words, sizeof cpu_words))
        return false;

    const uint8_t* ram = memory_get_ram_ptr();
    if (ram == nullptr || !write_memory(sink, kSectionRam, ram, kPsxRamSize))
        return false;

    uint8_t sched[kSchedulerSnapshotBytes];
    psx_scheduler_snapshot_write(sched, sizeof sched);
    if (!boot_state_write_section(sink, kSectionScheduler, sched, sizeof sched))
        return false;

    const uint8_t* scratch = memory_get_scratchpad_ptr();
    if (scratch == nullptr || !boot_state_write_section(sink, kSectionScratchpad, scratch, kPsxScratchpadSize))
        return false;

    uint8_t irq[kInterruptsBytes];
    platform::le_put_u32(irq, i_stat);
    platform::le_put_u32(irq + 4, i_mask);
    platform::le_put_u32(irq + 8, interrupts_get_cycles_since_vblank());
    if (!boot_state_write_section(sink, kSectionInterrupts, irq, sizeof irq))
        return false;

    uint8_t timers[kTimersSectionSize];
    timers_section_save(timers);
    if (!boot_state_write_section(sink, kSectionTimers, timers, sizeof timers))
        return false;

    uint8_t cycles[kCyclesBytes];
    platform::le_put_u64(cycles, psx_cycle_count);
    if (!boot_state_write_section(sink, kSectionCycles, cycles, sizeof cycles))
        return false;

    if (!write_device_section(sink, device(kSectionGpu)) || !write_vram(sink) || !write_device_section(sink, device(kSectionSpu)))
        return false;

    const uint8_t* spu_ram = spu_get_ram_ptr();
    const uint32_t spu_ram_bytes = spu_get_ram_bytes();
    if ((spu_ram == nullptr && spu_ram_bytes != 0) || !write_memory(sink, kSectionSpuRam, spu_ram, spu_ram_bytes))
        return false;

    for (uint32_t id : {kSectionCdrom, kSectionDma, kSectionSio, kSectionMdec, kSectionGpuRules})
        if (!write_device_section(sink, device(id)))
            return false;

    uint8_t tags[kPsxIcacheWords * 4];
    for (uint32_t i = 0; i < kPsxIcacheWords; i++)
        platform::le_put_u32(tags + 4 * i, g_psx_icache_tv[i]);
    if (!boot_state_write_section(sink, kSectionIcache, tags, sizeof tags))
        return false;

    const uint32_t dirty_words = dirty_ram_get_bitmap_word_count();
    uint8_t dirty[4 * kDirtyRamBitmapWords];
    if (dirty_words > kDirtyRamBitmapWords)
        return false;
    for (uint32_t i = 0; i < dirty_words; i++)
        platform::le_put_u32(dirty + 4 * i, dirty_ram_get_bitmap_word(i));
    if (!boot_state_write_section(sink, kSectionDirtyRam, dirty, 4 * size_t(dirty_words)))
        return false;
    return write_device_section(sink, device(kSectionDeviceExtras)) &&
           write_device_section(sink, device(kSectionBootProgress)) && write_integrity(sink);
}

namespace {

// A new malloc'd container of the whole machine; 0 (and null, 0) on failure.
int save_to_block(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, bool raw, bool vram_mirror, uint8_t** data,
                  size_t* size)
{
    *data = nullptr;
    *size = 0;
    BootStateSink sink{};
    sink.raw = raw;
    sink.vram_mirror = vram_mirror;
    sink.capacity = raw ? kRawFirstAllocation : kCompressedFirstAllocation;
    sink.data = static_cast<uint8_t*>(std::malloc(sink.capacity));
    if (sink.data == nullptr)
        return 0;
    if (!boot_state_write_container(&sink, cpu, bios_checksum, entry_pc)) {
        std::free(sink.data);
        return 0;
    }
    *data = sink.data;
    *size = sink.used;
    return 1;
}

}  // namespace

bool boot_state_write_section(BootStateSink* sink, uint32_t id, const uint8_t* payload, size_t length)
{
    if (!sink->raw && length >= kBootStateCompressFrom && length < (uint64_t(1) << 32)) {
        bool written = false;
        if (!write_compressed(sink, id, payload, length, &written))
            return false;
        if (written)
            return true;
    }
    return write_record(sink, id, 0, length) && sink_write(sink, payload, length);
}

int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data, size_t* size)
{
    return save_to_block(cpu, bios_checksum, entry_pc, false, false, data, size);
}

int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data, size_t* size)
{
    return save_to_block(cpu, bios_checksum, entry_pc, true, true, data, size);
}

int boot_state_save(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!boot_state_save_buffer(cpu, bios_checksum, entry_pc, &data, &size))
        return 0;
    std::string error;
    const bool ok = platform::write_file_atomic(path, data, size, &error);
    std::free(data);
    if (!ok)
        std::fprintf(stderr, "boot_state: write %s failed: %s\n", path, error.c_str());
    return ok ? 1 : 0;
}
