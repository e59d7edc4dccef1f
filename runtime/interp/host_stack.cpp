/*
 * Finds the base of the stack in use: the current fiber's top when there is one, else the thread's
 * own, looked up once per thread.
 */
#include "runtime/interp/host_stack.h"

#include <pthread.h>

#include "platform/fiber.h"

namespace {

thread_local uintptr_t t_thread_base = 0;
thread_local bool t_thread_base_known = false;

uintptr_t thread_stack_base()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void* lowest = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &lowest, &size);
    pthread_attr_destroy(&attr);
    // The reported address is the lowest one, so 0x10000 with size 0x8000 gives 0x18000.
    return rc == 0 ? reinterpret_cast<uintptr_t>(lowest) + size : 0;
}

}  // namespace

uintptr_t psx_host_stack_base()
{
    const uintptr_t fiber_top = platform::fiber_stack_top(platform::fiber_current());
    if (fiber_top != 0)
        return fiber_top;
    if (!t_thread_base_known) {
        t_thread_base = thread_stack_base();
        // Set after a failed lookup too, so a 0 stays.
        t_thread_base_known = true;
    }
    return t_thread_base;
}
