// The host fibers the BIOS thread scheduler runs guest threads on (one native stack per thread).
#pragma once

#include <cstddef>

#include "platform/fiber.h"

using PsxFiber = platform::Fiber;

// Makes the emulation thread a fiber (or returns its fiber when it already is one); null on failure.
inline PsxFiber* psx_fiber_convert_thread() { return platform::fiber_convert_thread(); }
inline PsxFiber* psx_fiber_current() { return platform::fiber_current(); }
inline PsxFiber* psx_fiber_create(size_t stack_bytes, void (*entry)(void*), void* parameter)
{
    return platform::fiber_create(stack_bytes, entry, parameter);
}
inline void psx_fiber_switch(PsxFiber* fiber) { platform::fiber_switch(fiber); }
inline void psx_fiber_destroy(PsxFiber* fiber) { platform::fiber_destroy(fiber); }
