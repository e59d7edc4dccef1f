// The per-frame recorder: once a frame it keeps the CPU, interrupt, display and pad state with the
// bytes at the four snapshot addresses in the frame history, a copy of the display and of VRAM in
// the display ring, and a fingerprint of the frame. Nothing in this program calls it; a developer
// build that does gets the records the frame commands read.
#include <cstdio>
#include <cstdlib>

#include "platform/env_switch.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/sio/sio.h"
#include "runtime/sio/sio_diag.h"

namespace {

inline constexpr size_t kDisplayCopy = size_t(kDbgDisplayMaxW) * kDbgDisplayMaxH;
inline constexpr size_t kVramCopy = size_t(kDbgVramW) * kDbgVramH;
inline constexpr size_t kSlotPixels = kDisplayCopy + kVramCopy;

// 64 slots of a display copy and a VRAM copy (16-bit pixels), reserved on first use.
uint16_t* s_display_pixels = nullptr;

void record_display(uint64_t frame)
{
    static platform::EnvSwitch s_switch("PSX_DISPLAY_RING");
    if (!s_switch.on(true))
        return;
    if (s_display_pixels == nullptr) {
        s_display_pixels = static_cast<uint16_t*>(std::calloc(kDbgDisplayRing * kSlotPixels, sizeof(uint16_t)));
        if (s_display_pixels == nullptr)
            return;
        g_dbg_display_pixels = true;
    }
    DbgDisplaySlot& slot = g_dbg_display_ring[frame % kDbgDisplayRing];
    slot.frame = frame;
    slot.valid = 0;
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled != 0 || d.width <= 0 || d.height <= 0)
        return;
    slot.width = d.width < kDbgDisplayMaxW ? d.width : kDbgDisplayMaxW;
    slot.height = d.height < kDbgDisplayMaxH ? d.height : kDbgDisplayMaxH;
    slot.depth24 = d.depth24;
    uint16_t* pixels = s_display_pixels + (frame % kDbgDisplayRing) * kSlotPixels;
    for (int y = 0; y < slot.height; ++y)
        for (int x = 0; x < slot.width; ++x)
            pixels[size_t(y) * kDbgDisplayMaxW + size_t(x)] = gpu_vram_peek(d.start_x + x, d.start_y + y);
    uint16_t* vram = pixels + kDisplayCopy;
    for (int y = 0; y < kDbgVramH; ++y)
        for (int x = 0; x < kDbgVramW; ++x)
            vram[size_t(y) * kDbgVramW + size_t(x)] = gpu_vram_peek(x, y);
    slot.valid = 1;
}

}  // namespace

const uint16_t* dbg_display_slot_pixels(int slot)
{
    return s_display_pixels == nullptr ? nullptr : s_display_pixels + size_t(slot % kDbgDisplayRing) * kSlotPixels;
}

const uint16_t* dbg_display_slot_vram(int slot)
{
    const uint16_t* pixels = dbg_display_slot_pixels(slot);
    return pixels == nullptr ? nullptr : pixels + kDisplayCopy;
}

uint32_t debug_server_record_frame()
{
    if (debug_server_fmv_quiet()) {
        ++g_dbg.history_count;
        ++s_frame_count;
        return g_dbg_fp_head;
    }
    if (g_dbg.frame_history == nullptr || debug_cpu_ptr == nullptr)
        return 0;
    const uint64_t frame = s_frame_count;
    const CPUState& cpu = *debug_cpu_ptr;
    DbgFrameRecord& f = g_dbg.frame_history[frame % kDbgFrameHistory];
    f = DbgFrameRecord{};
    f.frame = frame;
    f.verify = -1;
    for (int i = 0; i < 32; ++i)
        f.gpr[i] = cpu.gpr[i];
    f.hi = cpu.hi;
    f.lo = cpu.lo;
    f.sr = cpu.cop0[kPsxCop0Sr];
    f.cause = cpu.cop0[kPsxCop0Cause];
    f.epc = cpu.cop0[kPsxCop0Epc];
    f.i_stat = i_stat;
    f.i_mask = i_mask;
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    f.disp_x = d.start_x;
    f.disp_y = d.start_y;
    f.disp_w = d.width;
    f.disp_h = d.height;
    f.disp_off = d.disabled;
    f.pad_buttons = uint32_t(sio_get_pad_buttons());
    f.sio_stat = sio_peek_stat();
    f.sio_ctrl = sio_peek_ctrl();
    f.dispatch_count = 0;
    f.dispatch_total = frame;
    std::snprintf(f.func, sizeof f.func, "%s", "(no tracking)");
    for (int s = 0; s < kDbgSnapshotSlots; ++s) {
        f.snapshot_addr[s] = g_dbg.snapshot_addr[s];
        if (g_dbg.snapshot_active[s] == 0 || g_dbg.snapshot_addr[s] == 0)
            continue;
        for (uint32_t i = 0; i < sizeof f.snapshot_bytes[s]; ++i)
            f.snapshot_bytes[s][i] = uint8_t(psx_read_byte(g_dbg.snapshot_addr[s] + i));
    }
    record_display(frame);
    g_dbg.history_count = s_frame_count = frame + 1;
    // The hashes and counts are the module's own words; nothing else updates them.
    g_dbg_fp_ring[g_dbg_fp_head] = {frame + 1, kDbgFingerprintSeed, kDbgFingerprintSeed, 0, kDbgFingerprintSeed, 0,
                                    kDbgFingerprintSeed, 0, psx_get_cycle_count()};
    ++g_dbg_fp_total;
    g_dbg_fp_head = (g_dbg_fp_head + 1) % kDbgFingerprints;
    return g_dbg_fp_head;
}
