// How much host stack the emulation thread has used: the distance from the base of the stack it
// runs on (the stack of the BIOS-thread fiber it runs on, or else the thread's own stack) to the
// current stack position. The interpreter's guard against deep host recursion reads it.
#pragma once

#include <cstddef>
#include <cstdint>

// The base (highest address) of the stack in use; 0 when it cannot be told.
uintptr_t psx_host_stack_base();

// Bytes between the base and position; 0 when the position does not lie below the base.
inline size_t psx_host_stack_used(uintptr_t position)
{
    const uintptr_t base = psx_host_stack_base();
    return position < base ? size_t(base - position) : 0;
}
