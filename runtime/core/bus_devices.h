// The devices behind the bus's I/O window: each attaches its register handlers when it is
// initialised, and the I/O decode (memory_io.cpp) reaches them through this table. Until a device
// attaches it is not there: its reads answer 0, its writes are dropped, the serial port holds no
// I_MASK bit and the GPU takes no word. Main thread only.
#pragma once

#include <cstdint>

// SPUCNT and its interrupt enable: the interrupt controller's SPU sample event reads them.
inline constexpr uint32_t kSpuCntAddr = 0x1F801DAA;
inline constexpr uint16_t kSpuCntIrqEnable = 1u << 6;

// A device's registers at their physical addresses, as the bus's lanes reach them.
struct PsxBusRegisters {
    uint32_t (*read)(uint32_t addr);
    void (*write)(uint32_t addr, uint32_t value);
};

// The DMA controller; write_masked is the byte and halfword store: value already shifted into its
// lane, mask the lane.
struct PsxBusDma {
    PsxBusRegisters regs;
    void (*write_masked)(uint32_t addr, uint32_t value, uint32_t mask);
};

// The serial port; tick brings it current before an I_STAT read, and its memory card protocol may
// hold I_MASK bit 7 and is told of every I_MASK change.
struct PsxBusSio {
    PsxBusRegisters regs;
    void (*tick)(uint32_t cycles);
    int (*card_should_hold_imask_bit7)();
    void (*card_handoff_on_imask)(uint32_t old_mask, uint32_t new_mask);
};

// The GPU's two ports; a GP0 word is preceded by the address it came from.
struct PsxBusGpu {
    uint32_t (*read_gpuread)();
    uint32_t (*read_gpustat)();
    void (*set_gp0_source)(uint32_t address);
    void (*write_gp0)(uint32_t word);
    void (*write_gp1)(uint32_t word);
};

struct PsxBusDevices {
    PsxBusDma dma;
    PsxBusRegisters timers;
    PsxBusRegisters cdrom;
    PsxBusGpu gpu;
    PsxBusRegisters mdec;
    PsxBusRegisters spu;
    PsxBusSio sio;
};
extern PsxBusDevices g_bus_devices;

// Each device's attach, called from its start-up; the record is copied.
void memory_attach_dma(const PsxBusDma& dma);
void memory_attach_timers(const PsxBusRegisters& timers);
void memory_attach_cdrom(const PsxBusRegisters& cdrom);
void memory_attach_gpu(const PsxBusGpu& gpu);
void memory_attach_mdec(const PsxBusRegisters& mdec);
void memory_attach_spu(const PsxBusRegisters& spu);
void memory_attach_sio(const PsxBusSio& sio);
