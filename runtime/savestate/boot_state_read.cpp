// Loading a container in two phases. First the stored bytes are checked against the integrity
// section, then every record is bound-checked, inflated and checked for the size its id needs, the presence of the required sections tested, and every payload that a
// device or the scheduler could refuse is put to that reader's check; nothing is applied until all
// of that passed. Then the sections are applied in file order, which can no longer fail part-way,
// so a refused load changes nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/byte_io.h"
#include "platform/changed_copy.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/gte/gte.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/boot_state_cpu.h"
#include "runtime/savestate/boot_state_internal.h"
#include "runtime/savestate/boot_state_records.h"
#include "runtime/spu/spu.h"
#include "runtime/timers/timers.h"

namespace {

constexpr size_t kRejectReasonBytes = 256;
constexpr size_t kInterruptsBytes = 12;
constexpr size_t kInterruptsBytesNoVblank = 8;
constexpr size_t kCyclesBytes = 8;
constexpr uint32_t kMaskableIds = 31;

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct LoadTiming {
    double inflate = 0, ram = 0, vram = 0, spu_ram = 0, other = 0;
};

// The bytes at `at` of a record's payload, contiguous or paged (a page holds what it holds from there).
const uint8_t* record_bytes(const BootStateRecord& r, size_t at)
{
    return r.pages != nullptr ? r.pages[at / kWrittenPageBytes] + at % kWrittenPageBytes : r.payload + at;
}

// A payload put in place page by page, but for the pages `held` says hold it already; each page
// that differed is noted as written.
void apply_pages(const BootStateRecord& r, uint8_t* dst, void (*note_written)(uint32_t offset, uint32_t len))
{
    for (size_t at = 0; at < r.size; at += kWrittenPageBytes) {
        const size_t page = at / kWrittenPageBytes;
        if (r.held != nullptr && ((r.held[page / 64] >> (page % 64)) & 1) != 0)
            continue;
        const size_t n = std::min<size_t>(r.size - at, kWrittenPageBytes);
        if (platform::copy_changed(dst + at, record_bytes(r, at), n))
            note_written(uint32_t(at), uint32_t(n));
    }
}

// A paged VRAM payload in one block (the renderer restores VRAM from one), reused by every load.
const uint8_t* vram_in_one_block(const BootStateRecord& r)
{
    static uint8_t* block = nullptr;
    if (r.pages == nullptr)
        return r.payload;
    if (block == nullptr)
        block = static_cast<uint8_t*>(std::malloc(kVramBytes));
    if (block == nullptr)
        return nullptr;
    for (size_t at = 0; at < r.size; at += kWrittenPageBytes)
        std::memcpy(block + at, record_bytes(r, at), std::min<size_t>(r.size - at, kWrittenPageBytes));
    return block;
}

// The size a section's id needs; a device section's size is left to the device's check.
bool size_fits(uint32_t id, size_t size)
{
    switch (id) {
    case kSectionCpu: return size == kBootStateCpuBytes;
    case kSectionRam: return size == kPsxRamSize;
    case kSectionScratchpad: return size == kPsxScratchpadSize;
    case kSectionInterrupts: return size == kInterruptsBytes || size == kInterruptsBytesNoVblank;
    case kSectionTimers: return size == kTimersSectionSize;
    case kSectionCycles: return size == kCyclesBytes;
    case kSectionVram: return size == kVramBytes;
    case kSectionSpuRam: return size == spu_get_ram_bytes();
    case kSectionDirtyRam: return size % 4 == 0 && size / 4 <= kDirtyRamBitmapWords;
    case kSectionIcache: return size == size_t(kPsxIcacheWords) * 4;
    case kSectionScheduler: return size == kSchedulerSnapshotBytes;
    default: return true;  // check_all puts a device section's size to the device's check
    }
}

// Applies a record that passed every check; nothing here can refuse.
void apply_section(const BootStateRecord& r, CPUState* cpu, LoadTiming* timing)
{
    const auto t0 = Clock::now();
    double* bucket = &timing->other;
    const uint8_t* p = r.payload;
    switch (r.id) {
    case kSectionCpu:
        boot_state_cpu_read(p, cpu);
        gte_canonicalize_cpu_state(cpu);
        break;
    case kSectionRam:
        apply_pages(r, memory_get_ram_ptr(), memory_ram_written_note);
        dirty_ram_note_range_replaced(0, kPsxRamSize);
        bucket = &timing->ram;
        break;
    case kSectionScratchpad: std::memcpy(memory_get_scratchpad_ptr(), p, kPsxScratchpadSize); break;
    case kSectionInterrupts:
        i_stat = platform::le_get_u32(p);
        i_mask = platform::le_get_u32(p + 4);
        interrupts_set_cycles_since_vblank(r.size == kInterruptsBytes ? platform::le_get_u32(p + 8) : 0);
        break;
    case kSectionTimers: timers_section_load(p, r.size); break;
    case kSectionCycles: psx_cycle_count = platform::le_get_u64(p); break;
    case kSectionVram:
        boot_state_vram_load(p);  // in one block: accepted() saw to it
        bucket = &timing->vram;
        break;
    case kSectionSpuRam:
        apply_pages(r, spu_get_ram_ptr(), spu_ram_written_note);
        bucket = &timing->spu_ram;
        break;
    case kSectionDirtyRam: {
        uint32_t words[kDirtyRamBitmapWords];
        const uint32_t n = uint32_t(r.size / 4);
        for (uint32_t i = 0; i < n; i++)
            words[i] = platform::le_get_u32(p + 4 * i);
        dirty_ram_set_bitmap_words(words, n);
        break;
    }
    case kSectionIcache:
        for (uint32_t i = 0; i < kPsxIcacheWords; i++)
            g_psx_icache_tv[i] = platform::le_get_u32(p + 4 * i);
        break;
    case kSectionScheduler: psx_scheduler_snapshot_apply(p); break;
    default: {
        const BootStateDeviceSection* dev = boot_state_device_section(r.id);
        if (dev != nullptr)
            dev->apply(p, r.size);
        break;
    }
    }
    *bucket += ms_since(t0);
}

void free_records(std::vector<BootStateRecord>* records)
{
    for (BootStateRecord& r : *records)
        std::free(r.inflated);
    records->clear();
}

// The pages of a ring snapshot's empty RAM, VRAM or SPU RAM record, with its payload's size; null
// for any other record.
const uint8_t* const* paged_payload(const BootStatePagedSections* paged, const BootStateRecord& r, size_t* size,
                                   const uint64_t** held)
{
    if (paged == nullptr || r.size != 0)
        return nullptr;
    switch (r.id) {
    case kSectionRam: *size = kPsxRamSize; *held = paged->ram_held; return paged->ram;
    case kSectionVram: *size = kVramBytes; return paged->vram;
    case kSectionSpuRam: *size = spu_get_ram_bytes(); *held = paged->spu_ram_held; return paged->spu_ram;
    default: return nullptr;
    }
}

// Phase one: every record read, inflated and size-checked, nothing behind the last one, and the
// required sections present.
bool gather_records(const uint8_t* data, size_t size, const BootStateHeader& h, const BootStatePagedSections* paged,
                    std::vector<BootStateRecord>* records, LoadTiming* timing)
{
    size_t pos = kBootStateHeaderBytes;
    uint32_t mask = 0;
    for (uint32_t i = 0; i < h.section_count; i++) {
        BootStateRecord r{};
        const BootStateRecordResult res = boot_state_next_record(data, size, &pos, h.version, &r, &timing->inflate);
        if (res != BootStateRecordResult::kOk)
            return boot_state_reject(res == BootStateRecordResult::kTruncated ? "file cut short" : "file damaged",
                                     "section %u of %u is %s", i + 1, h.section_count,
                                     res == BootStateRecordResult::kTruncated   ? "truncated"
                                     : res == BootStateRecordResult::kBadLength ? "longer than the container"
                                                                                : "badly compressed");
        size_t paged_size = 0;
        const uint64_t* held = nullptr;
        if (const uint8_t* const* pages = paged_payload(paged, r, &paged_size, &held)) {
            r.pages = pages;
            r.size = paged_size;
            r.held = held;
        }
        records->push_back(r);
        if (!size_fits(r.id, r.size))
            return boot_state_reject(boot_state_section_notice(r.id, "damaged"), "section %u (%s) has %zu bytes", r.id, boot_state_section_name(r.id), r.size);
        if (r.id <= kMaskableIds)
            mask |= 1u << r.id;
    }
    // The records end the container: bytes behind the last one mean the file was damaged or
    // something was appended to it.
    if (pos != size)
        return boot_state_reject("file damaged", "%zu bytes past the last section", size - pos);
    for (uint32_t id = kSectionCpu; id <= kMaskableIds; id++)
        if ((kBootStateRequiredMask & ~mask & (1u << id)) != 0)
            return boot_state_reject(boot_state_section_notice(id, "missing"), "section %u (%s) is missing", id,
                                     boot_state_section_name(id));
    return true;
}

// A VRAM payload at an odd address gets an aligned copy of its own, so that applying it needs no
// allocation; a paged one is put in one block.
bool align_vram(BootStateRecord* r)
{
    if (r->pages != nullptr) {
        r->payload = vram_in_one_block(*r);
        r->pages = nullptr;
        return r->payload != nullptr;
    }
    if ((reinterpret_cast<uintptr_t>(r->payload) & 1) == 0)
        return true;
    auto* aligned = static_cast<uint8_t*>(std::malloc(r->size));
    if (aligned == nullptr)
        return false;
    std::memcpy(aligned, r->payload, r->size);
    std::free(r->inflated);
    r->payload = r->inflated = aligned;
    return true;
}

// Whether the record's reader will accept it, decided without changing the machine. ram is the RAM
// the machine will hold when the record is applied: the scheduler finds its thread in the kernel's
// table there.
bool accepted(BootStateRecord* r, const BootStateRecord& ram)
{
    switch (r->id) {
    case kSectionVram: return align_vram(r);
    case kSectionScheduler:
        return psx_scheduler_snapshot_check(r->payload, uint32_t(r->size),
                                            platform::le_get_u32(record_bytes(ram, kTcbTableBaseAddress)),
                                            platform::le_get_u32(record_bytes(ram, kTcbTableSizeAddress))) != 0;
    default: {
        const BootStateDeviceSection* dev = boot_state_device_section(r->id);
        return dev == nullptr || dev->check(r->payload, r->size) != 0;
    }
    }
}

// Each record put to its reader's check in file order, following the RAM the load will have put
// in place by then.
bool check_all(std::vector<BootStateRecord>* records)
{
    BootStateRecord ram{};
    ram.payload = memory_get_ram_ptr();
    ram.size = kPsxRamSize;
    for (BootStateRecord& r : *records) {
        if (!accepted(&r, ram))
            return boot_state_reject(boot_state_section_notice(r.id, "refused"), "section %u (%s) refused by its device", r.id,
                                     boot_state_section_name(r.id));
        if (r.id == kSectionRam)
            ram = r;
    }
    return true;
}

// What a header the checks refused means to the player: the first of another BIOS, another game or
// another build that applies.
const char* header_notice(const uint8_t* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc)
{
    BootStateHeader h{};
    if (!boot_state_parse_header(data, size, &h))
        return size > kBootStateMaxBytes ? "file too large" : "file cut short";
    if (h.magic != kBootStateMagic)
        return "not a savestate";
    if (h.bios_checksum != bios_checksum)
        return "saved with another BIOS";
    if (h.entry_pc != entry_pc)
        return "saved in another game";
    return "saved by another build";
}

}  // namespace

int boot_state_load_paged(const uint8_t* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc,
                          const BootStatePagedSections* paged, CPUState* cpu)
{
    const auto t0 = Clock::now();
    boot_state_clear_reject();
    char reason[kRejectReasonBytes];
    if (!boot_state_check_buffer(data, size, bios_checksum, entry_pc, reason, sizeof reason)) {
        boot_state_reject(header_notice(data, size, bios_checksum, entry_pc), "%s", reason[0] != '\0' ? reason : "unknown");
        return 0;
    }
    if (cpu == nullptr)
        return 0;
    BootStateHeader h{};
    boot_state_parse_header(data, size, &h);
    if (!boot_state_integrity_verify(data, size, h.section_count))
        return 0;
    std::vector<BootStateRecord> records;
    records.reserve(kBootStateSectionCount);
    LoadTiming timing;
    if (!gather_records(data, size, h, paged, &records, &timing) || !check_all(&records)) {
        free_records(&records);
        return 0;
    }
    // Device state the container does not hold stays as the cycles owed to the devices leave it.
    psx_devices_catch_up_deferred();
    // The device extras follow the cycle count and the devices' own sections, and the boot progress
    // follows the extras, wherever the container put them.
    const BootStateRecord* extras = nullptr;
    const BootStateRecord* progress = nullptr;
    for (const BootStateRecord& r : records) {
        if (r.id == kSectionDeviceExtras)
            extras = &r;
        else if (r.id == kSectionBootProgress)
            progress = &r;
        else
            apply_section(r, cpu, &timing);
    }
    if (extras != nullptr)
        apply_section(*extras, cpu, &timing);
    else
        boot_state_extras_defaults();
    if (progress != nullptr)
        apply_section(*progress, cpu, &timing);
    free_records(&records);

    overlay_watch_invalidate_after_ram_restore();
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f apply_other=%.1f "
                 "total=%.1f ms (file=%zu)\n",
                 timing.inflate, timing.ram, timing.vram, timing.spu_ram, timing.other, ms_since(t0), size);
    return 1;
}

int boot_state_peek_cpu_context_buffer(const uint8_t* data, size_t size, uint32_t* pc, uint32_t* sp, uint32_t* ra)
{
    *pc = *sp = *ra = 0;
    BootStateHeader h{};
    if (!boot_state_parse_header(data, size, &h) || !boot_state_integrity_verify(data, size, h.section_count))
        return 0;
    size_t pos = kBootStateHeaderBytes;
    while (true) {
        BootStateRecord r{};
        const BootStateRecordResult res = boot_state_next_record(data, size, &pos, h.version, &r, nullptr);
        if (res == BootStateRecordResult::kTruncated || res == BootStateRecordResult::kBadLength)
            return 0;
        if (r.id != kSectionCpu) {
            std::free(r.inflated);
            continue;
        }
        const bool fits = res == BootStateRecordResult::kOk && r.size == kBootStateCpuBytes;
        if (fits) {
            *pc = platform::le_get_u32(r.payload + 4 * kCpuWordPc);
            *sp = platform::le_get_u32(r.payload + 4 * kPsxRegSp);
            *ra = platform::le_get_u32(r.payload + 4 * kPsxRegRa);
        }
        std::free(r.inflated);
        return fits ? 1 : 0;
    }
}
