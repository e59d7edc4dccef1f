// The container writer's sink and its section writer.
#pragma once

#include <cstddef>
#include <cstdint>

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
