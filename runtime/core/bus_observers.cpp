/*
 * Sets or clears the given bits and leaves the others unchanged.
 */
#include "runtime/core/bus_observers.h"

uint32_t g_bus_observers = 0;

void memory_set_observer(uint32_t bit, bool on)
{
    if (on)
        g_bus_observers |= bit;
    else
        g_bus_observers &= ~bit;
}
