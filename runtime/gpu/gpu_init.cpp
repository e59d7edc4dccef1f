// The GPU's power-on: attaches its ports to the memory bus and its vblank work to the interrupt
// controller, then resets it with VRAM cleared.
#include "runtime/core/bus_devices.h"
#include "runtime/core/device_events.h"
#include "runtime/gpu/gpu.h"

void gpu_init()
{
    memory_attach_gpu({.read_gpuread = gpu_read_gpuread,
                       .read_gpustat = gpu_read_gpustat,
                       .set_gp0_source = gpu_set_gp0_source,
                       .write_gp0 = gpu_write_gp0,
                       .write_gp1 = gpu_write_gp1});
    psx_attach_gpu_vblank_events({.tick = gpu_vblank_tick,
                                  .flush_present = gpu_vblank_flush_present,
                                  .clear_deferred_present = gpu_vblank_clear_deferred_present,
                                  .present_pending = gpu_vblank_present_pending,
                                  .video_standard_is_pal = gpu_video_standard_is_pal});
    gpu_reset_state(1);
}
