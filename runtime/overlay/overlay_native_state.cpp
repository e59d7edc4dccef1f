// The state of a native call shared by dispatch and the shadow diff, and its switches.
#include "runtime/overlay/overlay_native_state.h"

OverlayFlushFn s_flush_current = nullptr;
int s_native_exec = 1;
int s_suppress_irq = 0;
uint32_t s_irq_ratelimit = 0;
uint64_t s_irq_callcount = 0;
uint64_t s_irq_suppressed = 0;

void ovl_flush_store_hook(uint32_t, uint32_t)
{
    // The hook may fire with no library running, so null is a plain no-op.
    if (s_flush_current != nullptr)
        s_flush_current();
}

int overlay_loader_set_native_exec(int on) { return s_native_exec = on != 0 ? 1 : 0; }
int overlay_loader_native_exec() { return s_native_exec; }
int overlay_loader_get_native_exec() { return s_native_exec; }

int overlay_loader_set_irq_suppress(int on, int ratelimit)
{
    s_suppress_irq = on != 0 ? 1 : 0;
    // A negative limit becomes 0 here; converted directly it would wrap to a huge unsigned value.
    s_irq_ratelimit = ratelimit > 0 ? uint32_t(ratelimit) : 0;
    s_irq_callcount = 0;
    // Since each call zeroes this count, code that switches suppression temporarily must read the
    // count first and put it back with overlay_loader_restore_irq_suppressed after its last call
    // to this setter.
    s_irq_suppressed = 0;
    return s_suppress_irq;
}

void overlay_loader_restore_irq_suppressed(uint64_t suppressed) { s_irq_suppressed = suppressed; }

void overlay_loader_get_irq_suppress(int* on, int* ratelimit, uint64_t* suppressed)
{
    if (on != nullptr)
        *on = s_suppress_irq;
    if (ratelimit != nullptr)
        *ratelimit = int(s_irq_ratelimit);
    if (suppressed != nullptr)
        *suppressed = s_irq_suppressed;
}
