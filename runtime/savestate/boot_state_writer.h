// The container writer's sink and its section writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu_state.h"

// A growable memory block (doubling from 256 KiB); raw turns compression off; vram_mirror sends VRAM
// through the incremental mirror when dirty tracking is on; paged leaves the RAM, VRAM and SPU RAM
// records empty (a ring snapshot keeps those in pages of its own). The container is written behind
// the bytes already used.
struct BootStateSink {
    uint8_t* data;
    size_t used;
    size_t capacity;
    bool raw;
    bool vram_mirror;
    bool paged;
};

bool boot_state_write_section(BootStateSink* sink, uint32_t id, const uint8_t* payload, size_t length);
// The header and all sections, the devices brought up to the cycle count first; false at the first
// failed write or allocation.
bool boot_state_write_container(BootStateSink* sink, const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
