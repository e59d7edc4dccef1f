// The devices on guest time as the cycle counter, the interrupt controller and the idle skip see
// them: each device attaches its event functions when it is initialised, and the core calls them
// through this record. Until a device attaches it is not there: it moves nothing, raises no
// interrupt, counts as steady and holds no vblank back; the GPU is idle in NTSC with nothing to
// present. Main thread only; the entries are read on every device service.
#pragma once

#include <cstdint>

// The serial port: its pace on guest time, and what the vblank hold and the interrupt check ask of
// its memory card protocol.
struct PsxSioEvents {
    void (*advance)(uint32_t cycles);
    uint32_t (*cycles_to_irq)(uint32_t i_mask);
    bool (*irq_distance_steady)();
    uint32_t (*get_seq)();  // moves whenever the port makes progress
    int (*card_protocol_active)();
    void (*zib_card_unstick_pump)();
};

// The CD-ROM drive; additive_cycles is for how many cycles advances short of its next event add up,
// and the game's start, which the function trace sees, changes the drive's speed.
struct PsxCdromEvents {
    void (*advance)(uint32_t cycles);
    uint32_t (*cycles_to_irq)(uint32_t i_mask);
    bool (*irq_distance_steady)();
    uint32_t (*additive_cycles)();
    void (*notify_game_started)();
};

// The DMA controller: its next internal event regardless of I_MASK, whether that answer is steady
// and whether advances short of it add up, its next interrupt, raised or deliverable, and its
// CD-ROM channel as the drive sees it.
struct PsxDmaEvents {
    void (*advance)(uint32_t cycles);
    uint32_t (*cycles_to_internal_event)();
    bool (*internal_event_steady)();
    bool (*advance_adds_up)();
    uint32_t (*cycles_to_irq)(uint32_t i_mask);
    uint32_t (*cycles_to_deliverable_irq)(uint32_t i_mask);
    // 1 while a CD-ROM transfer into RAM is armed, started and enabled: the drive paces its sectors
    // by it and the exception record notes it.
    int (*cdrom_transfer_active)();
};

// The root counters.
struct PsxTimersEvents {
    void (*advance)(uint32_t cycles);
    uint32_t (*cycles_to_irq)(uint32_t i_mask);
    bool (*irq_distance_steady)();
};

// The GPU at vblank: the frame's tick, its deferred present, and the video standard that sets the
// vblank period.
struct PsxGpuVblankEvents {
    void (*tick)();
    void (*flush_present)();
    void (*clear_deferred_present)();
    int (*present_pending)();
    int (*video_standard_is_pal)();
};

struct PsxDeviceEvents {
    PsxSioEvents sio;
    PsxCdromEvents cdrom;
    PsxDmaEvents dma;
    PsxTimersEvents timers;
    PsxGpuVblankEvents gpu;
};
extern PsxDeviceEvents g_psx_device_events;

// Each device's attach, called from its start-up; the record is copied.
void psx_attach_sio_events(const PsxSioEvents& events);
void psx_attach_cdrom_events(const PsxCdromEvents& events);
void psx_attach_dma_events(const PsxDmaEvents& events);
void psx_attach_timers_events(const PsxTimersEvents& events);
void psx_attach_gpu_vblank_events(const PsxGpuVblankEvents& events);
