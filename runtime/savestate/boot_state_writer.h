// The container writer's sink, shared by the buffer forms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu_state.h"

// A growable memory block (doubling from 256 KiB); raw turns compression off; vram_mirror sends VRAM
// through the incremental mirror when dirty tracking is on.
struct BootStateSink {
    uint8_t* data;
    size_t used;
    size_t capacity;
    bool raw;
    bool vram_mirror;
};

bool boot_state_write_section(BootStateSink* sink, uint32_t id, const uint8_t* payload, size_t length);
// The header and all sections; false at the first failed write or allocation.
bool boot_state_write_container(BootStateSink* sink, const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
// A new malloc'd container of the whole machine; 0 (and null, 0) on failure.
int boot_state_save_to_block(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, bool raw, bool vram_mirror,
                             uint8_t** data, size_t* size);
