// The devices' snapshot hooks in the container's one table form.
#include "runtime/cdrom/cdrom_snapshot.h"
#include "runtime/dma/dma.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/mdec/mdec.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/boot_state_internal.h"
#include "runtime/sio/sio.h"
#include "runtime/spu/spu_snapshot.h"

namespace {

size_t gpu_bytes() { return size_t(gpu_snapshot_bytes()); }
// The table wants a writer that returns 1 on success; this snapshot call yields no result that is
// used, so success is reported unconditionally. The SPU, GPU rules and CD-ROM writers do the same.
int gpu_write(uint8_t* out)
{
    gpu_snapshot_write(out);
    return 1;
}
int gpu_check(const uint8_t* in, size_t size) { return gpu_snapshot_check(in, uint32_t(size)); }
void gpu_apply(const uint8_t* in, size_t size) { gpu_snapshot_apply(in, uint32_t(size)); }

int spu_write(uint8_t* out)
{
    spu_snapshot_write(out);
    return 1;
}

size_t dma_bytes() { return dma_snapshot_bytes(); }
// The DMA writer returns how many bytes it wrote; anything but the announced size counts as a
// failed save.
int dma_write(uint8_t* out) { return dma_snapshot_write(out) == dma_snapshot_bytes() ? 1 : 0; }
int dma_check(const uint8_t* in, size_t size) { return dma_snapshot_check(in, uint32_t(size)); }
void dma_apply(const uint8_t* in, size_t size) { dma_snapshot_apply(in, uint32_t(size)); }

int sio_write(uint8_t* out) { return sio_snapshot_write(out); }

size_t gpu_rules_bytes() { return kGpuRulesSnapshotBytes; }
int gpu_rules_write(uint8_t* out)
{
    gpu_rules_snapshot_write(out);
    return 1;
}
int gpu_rules_check(const uint8_t* in, size_t size) { return gpu_rules_snapshot_check(in, uint32_t(size)); }
// Drops the size, as the rules block has the fixed length kGpuRulesSnapshotBytes; a wrong length
// has to be caught by gpu_rules_check before this runs.
void gpu_rules_apply(const uint8_t* in, size_t) { gpu_rules_snapshot_apply(in); }

size_t mdec_bytes() { return mdec_snapshot_bytes(); }
// The size is tested against zero first because a writer returning 0 for a size of 0 would
// otherwise pass the comparison as a success.
int mdec_write(uint8_t* out) { return mdec_snapshot_bytes() != 0 && mdec_snapshot_write(out) == mdec_snapshot_bytes(); }
int mdec_check(const uint8_t* in, size_t size) { return mdec_snapshot_check(in, uint32_t(size)); }
void mdec_apply(const uint8_t* in, size_t size) { mdec_snapshot_apply(in, uint32_t(size)); }

size_t cdrom_bytes() { return cdrom_snapshot_bytes(); }
int cdrom_write(uint8_t* out)
{
    cdrom_snapshot_write(out);
    return 1;
}

}  // namespace

// Each row gives the id, then size, write, check and apply, in that order. Hooks that already have
// the right signature stand here directly, the others through the adapters above. A new device
// needs a row and a higher kBootStateDeviceSectionCount: a count larger than the rows would leave
// zeroed entries with id 0 and null hooks.
const BootStateDeviceSection kBootStateDeviceSections[kBootStateDeviceSectionCount] = {
    {kSectionGpu, gpu_bytes, gpu_write, gpu_check, gpu_apply},
    {kSectionSpu, spu_snapshot_bytes, spu_write, spu_snapshot_check, spu_snapshot_apply},
    {kSectionCdrom, cdrom_bytes, cdrom_write, cdrom_snapshot_check, cdrom_snapshot_apply},
    {kSectionDma, dma_bytes, dma_write, dma_check, dma_apply},
    {kSectionSio, sio_snapshot_bytes, sio_write, sio_snapshot_check, sio_snapshot_apply},
    {kSectionMdec, mdec_bytes, mdec_write, mdec_check, mdec_apply},
    {kSectionGpuRules, gpu_rules_bytes, gpu_rules_write, gpu_rules_check, gpu_rules_apply},
    {kSectionDeviceExtras, boot_state_extras_bytes, boot_state_extras_write, boot_state_extras_check,
     boot_state_extras_apply},
    {kSectionBootProgress, boot_state_progress_bytes, boot_state_progress_write, boot_state_progress_check,
     boot_state_progress_apply},
};

// Searches by id, so the order of the rows does not matter here. Ids without a row, such as
// kSectionCpu, kSectionRam or kSectionVram, give null, which the caller must test before using a
// hook. The result points into the constant table and is never freed.
const BootStateDeviceSection* boot_state_device_section(uint32_t id)
{
    for (const BootStateDeviceSection& s : kBootStateDeviceSections)
        if (s.id == id)
            return &s;
    return nullptr;
}
