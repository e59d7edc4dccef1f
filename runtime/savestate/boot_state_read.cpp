// Loading a container in two phases. First every record is bound-checked, inflated and checked for
// the size its id needs, and the presence of the required sections tested; nothing is applied until
// all of that passed. Then the sections are applied in file order; should a device still refuse its
// payload, the machine is put back from a copy taken just before, so a failed load changes nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gte/gte.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/boot_state_cpu.h"
#include "runtime/savestate/boot_state_internal.h"
#include "runtime/savestate/boot_state_records.h"
#include "runtime/savestate/boot_state_writer.h"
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

// The size a section's id needs; device sections are checked by their reader.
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
    default: return true;  // a device checks its own section's size when it reads it
    }
}

bool apply_vram(const uint8_t* payload)
{
    // The pixels are little-endian like the host; a payload at an odd address is copied first.
    if ((reinterpret_cast<uintptr_t>(payload) & 1) == 0) {
        gr_vram_transfer_in(0, 0, kVramWidth, kVramHeight, reinterpret_cast<const uint16_t*>(payload));
    } else {
        auto* aligned = static_cast<uint16_t*>(std::malloc(kVramBytes));
        if (aligned == nullptr)
            return false;
        std::memcpy(aligned, payload, kVramBytes);
        gr_vram_transfer_in(0, 0, kVramWidth, kVramHeight, aligned);
        std::free(aligned);
    }
    boot_state_vram_mirror_after_load(payload);
    return true;
}

bool apply_section(const BootStateRecord& r, CPUState* cpu, LoadTiming* timing)
{
    const auto t0 = Clock::now();
    double* bucket = &timing->other;
    bool ok = true;
    const uint8_t* p = r.payload;
    switch (r.id) {
    case kSectionCpu:
        boot_state_cpu_read(p, cpu);
        gte_canonicalize_cpu_state(cpu);
        break;
    case kSectionRam:
        std::memcpy(memory_get_ram_ptr(), p, kPsxRamSize);
        psx_kernel_bless_note_range(0, kPsxRamSize);
        bucket = &timing->ram;
        break;
    case kSectionScratchpad: std::memcpy(memory_get_scratchpad_ptr(), p, kPsxScratchpadSize); break;
    case kSectionInterrupts:
        i_stat = platform::le_get_u32(p);
        i_mask = platform::le_get_u32(p + 4);
        interrupts_set_cycles_since_vblank(r.size == kInterruptsBytes ? platform::le_get_u32(p + 8) : 0);
        break;
    case kSectionTimers: ok = timers_section_load(p, r.size); break;
    case kSectionCycles: psx_cycle_count = platform::le_get_u64(p); break;
    case kSectionVram:
        ok = apply_vram(p);
        bucket = &timing->vram;
        break;
    case kSectionSpuRam:
        if (r.size != 0)
            std::memcpy(spu_get_ram_ptr(), p, r.size);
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
    case kSectionScheduler: ok = psx_scheduler_snapshot_read(p, uint32_t(r.size), cpu) != 0; break;
    default: {
        const BootStateDeviceSection* dev = boot_state_device_section(r.id);
        if (dev != nullptr)
            ok = dev->read(p, r.size) != 0;
        break;
    }
    }
    *bucket += ms_since(t0);
    return ok;
}

void free_records(std::vector<BootStateRecord>* records)
{
    for (BootStateRecord& r : *records)
        std::free(r.inflated);
    records->clear();
}

// Phase one: every record read, inflated and size-checked, and the required sections present.
bool gather_records(const uint8_t* data, size_t size, const BootStateHeader& h, std::vector<BootStateRecord>* records,
                    LoadTiming* timing)
{
    size_t pos = kBootStateHeaderBytes;
    uint32_t mask = 0;
    for (uint32_t i = 0; i < h.section_count; i++) {
        BootStateRecord r{};
        const BootStateRecordResult res = boot_state_next_record(data, size, &pos, h.version, &r, &timing->inflate);
        if (res != BootStateRecordResult::kOk) {
            std::fprintf(stderr, "boot_state: reject — section %u of %u is %s\n", i + 1, h.section_count,
                         res == BootStateRecordResult::kTruncated ? "truncated"
                         : res == BootStateRecordResult::kBadLength ? "longer than the container"
                                                                     : "badly compressed");
            return false;
        }
        records->push_back(r);
        if (!size_fits(r.id, r.size)) {
            std::fprintf(stderr, "boot_state: reject — section %u has %zu bytes\n", r.id, r.size);
            return false;
        }
        if (r.id <= kMaskableIds)
            mask |= 1u << r.id;
    }
    if ((mask & kBootStateRequiredMask) != kBootStateRequiredMask) {
        std::fprintf(stderr, "boot_state: reject — sections missing (mask=%05X want %05X)\n", mask & kBootStateRequiredMask,
                     kBootStateRequiredMask);
        return false;
    }
    return true;
}

bool apply_all(const std::vector<BootStateRecord>& records, CPUState* cpu, LoadTiming* timing)
{
    for (const BootStateRecord& r : records)
        if (!apply_section(r, cpu, timing)) {
            std::fprintf(stderr, "boot_state: reject — section %u refused by its device\n", r.id);
            return false;
        }
    return true;
}

// Puts the machine back from the copy taken before the apply.
void restore_backup(const uint8_t* backup, size_t size, const CPUState& cpu_before, CPUState* cpu)
{
    BootStateHeader h{};
    std::vector<BootStateRecord> records;
    LoadTiming ignored;
    if (!boot_state_parse_header(backup, size, &h) || !gather_records(backup, size, h, &records, &ignored) ||
        !apply_all(records, cpu, &ignored))
        std::fprintf(stderr, "boot_state: restoring the machine after a refused load failed\n");
    free_records(&records);
    *cpu = cpu_before;
}

}  // namespace

int boot_state_load_buffer(const uint8_t* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu)
{
    const auto t0 = Clock::now();
    char reason[kRejectReasonBytes];
    if (!boot_state_check_buffer(data, size, bios_checksum, entry_pc, reason, sizeof reason)) {
        std::fprintf(stderr, "boot_state: reject — %s\n", reason[0] != '\0' ? reason : "unknown");
        return 0;
    }
    if (cpu == nullptr)
        return 0;
    BootStateHeader h{};
    boot_state_parse_header(data, size, &h);
    std::vector<BootStateRecord> records;
    records.reserve(kBootStateSectionCount);
    LoadTiming timing;
    if (!gather_records(data, size, h, &records, &timing)) {
        free_records(&records);
        return 0;
    }

    // The copy a refusing device is undone from: raw, with VRAM read back whole.
    uint8_t* backup = nullptr;
    size_t backup_size = 0;
    if (!boot_state_save_to_block(cpu, h.bios_checksum, h.entry_pc, true, false, &backup, &backup_size)) {
        std::fprintf(stderr, "boot_state: reject — no memory for the machine's copy\n");
        free_records(&records);
        return 0;
    }
    const CPUState cpu_before = *cpu;
    const bool ok = apply_all(records, cpu, &timing);
    free_records(&records);
    if (!ok)
        restore_backup(backup, backup_size, cpu_before, cpu);
    std::free(backup);
    if (!ok)
        return 0;

    overlay_watch_invalidate_after_ram_restore();
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f apply_other=%.1f "
                 "total=%.1f ms (file=%zu)\n",
                 timing.inflate, timing.ram, timing.vram, timing.spu_ram, timing.other, ms_since(t0), size);
    return 1;
}

int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu)
{
    std::vector<uint8_t> bytes;
    int64_t found = 0;
    const int rc = boot_state_read_file(path, &bytes, &found);
    if (rc == 0) {
        std::fprintf(stderr, "boot_state: reject — missing %s\n", path != nullptr ? path : "(null)");
        return 0;
    }
    if (rc < 0) {
        std::fprintf(stderr, "boot_state: reject — bad size %ld for %s\n", long(found), path);
        return 0;
    }
    return boot_state_load_buffer(bytes.data(), bytes.size(), bios_checksum, entry_pc, cpu);
}

int boot_state_peek_cpu_context_buffer(const uint8_t* data, size_t size, uint32_t* pc, uint32_t* sp, uint32_t* ra)
{
    *pc = *sp = *ra = 0;
    BootStateHeader h{};
    if (!boot_state_parse_header(data, size, &h))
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

int boot_state_peek_cpu_context(const char* path, uint32_t* pc, uint32_t* sp, uint32_t* ra)
{
    *pc = *sp = *ra = 0;
    std::vector<uint8_t> bytes;
    int64_t found = 0;
    if (boot_state_read_file(path, &bytes, &found) <= 0)
        return 0;
    return boot_state_peek_cpu_context_buffer(bytes.data(), bytes.size(), pc, sp, ra);
}
