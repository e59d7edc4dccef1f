#include "platform/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define CORVANE_FIBER_ASAN 1
#else
#define CORVANE_FIBER_ASAN 0
#endif

namespace platform {

struct Fiber {
    ucontext_t context{};
    void* mapping = nullptr;  // guard page and stack; null for a converted thread
    size_t mapping_bytes = 0;
    void (*entry)(void*) = nullptr;
    void* parameter = nullptr;
    // The usable stack, which the address sanitizer is told about at every switch. A converted
    // thread's stack becomes known at the first switch away from it.
    const void* stack_bottom = nullptr;
    size_t stack_bytes = 0;
};

namespace {

thread_local Fiber* t_current = nullptr;
thread_local Fiber t_thread_fiber;
thread_local Fiber* t_switch_from = nullptr;

size_t page_size() { return size_t(::sysconf(_SC_PAGESIZE)); }

// Completes the sanitizer's side of a switch on arrival; learns the stack we came from.
void arrived(void* fake_stack)
{
#if CORVANE_FIBER_ASAN
    const void* from_bottom = nullptr;
    size_t from_bytes = 0;
    __sanitizer_finish_switch_fiber(fake_stack, &from_bottom, &from_bytes);
    if (t_switch_from != nullptr && t_switch_from->mapping == nullptr) {
        t_switch_from->stack_bottom = from_bottom;
        t_switch_from->stack_bytes = from_bytes;
    }
#else
    (void)fake_stack;
#endif
}

// makecontext passes int arguments only: the fiber pointer travels as two halves.
void trampoline(unsigned int low, unsigned int high)
{
    Fiber* self = reinterpret_cast<Fiber*>((uintptr_t(high) << 32) | uintptr_t(low));
    arrived(nullptr);
    self->entry(self->parameter);
    std::fprintf(stderr, "corvane: a fiber's entry returned\n");
    std::abort();
}

}  // namespace

Fiber* fiber_convert_thread()
{
    if (t_current == nullptr)
        t_current = &t_thread_fiber;
    return t_current;
}

Fiber* fiber_current() { return t_current; }

Fiber* fiber_create(size_t stack_bytes, void (*entry)(void*), void* parameter)
{
    if (entry == nullptr || stack_bytes == 0)
        return nullptr;
    const size_t page = page_size();
    const size_t usable = (stack_bytes + page - 1) / page * page;
    const size_t total = usable + page;
    void* mapping = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    // The lowest page stays inaccessible: a stack overflow faults instead of corrupting memory.
    if (::mprotect(mapping, page, PROT_NONE) != 0) {
        ::munmap(mapping, total);
        return nullptr;
    }
    Fiber* fiber = new Fiber;
    fiber->mapping = mapping;
    fiber->mapping_bytes = total;
    fiber->entry = entry;
    fiber->parameter = parameter;
    fiber->stack_bottom = static_cast<char*>(mapping) + page;
    fiber->stack_bytes = usable;
    if (::getcontext(&fiber->context) != 0) {
        fiber_destroy(fiber);
        return nullptr;
    }
    fiber->context.uc_stack.ss_sp = static_cast<char*>(mapping) + page;
    fiber->context.uc_stack.ss_size = usable;
    fiber->context.uc_link = nullptr;
    const uintptr_t self = reinterpret_cast<uintptr_t>(fiber);
    ::makecontext(&fiber->context, reinterpret_cast<void (*)()>(trampoline), 2, unsigned(self & 0xFFFFFFFFu),
                  unsigned(self >> 32));
    return fiber;
}

void fiber_switch(Fiber* to)
{
    Fiber* from = t_current;
    if (to == nullptr || from == nullptr || to == from)
        return;
    t_current = to;
    t_switch_from = from;
#if CORVANE_FIBER_ASAN
    void* fake_stack = nullptr;
    __sanitizer_start_switch_fiber(&fake_stack, to->stack_bottom, to->stack_bytes);
    ::swapcontext(&from->context, &to->context);
    arrived(fake_stack);
#else
    ::swapcontext(&from->context, &to->context);
#endif
}

uintptr_t fiber_stack_top(const Fiber* fiber)
{
    if (fiber == nullptr || fiber->mapping == nullptr)
        return 0;
    return reinterpret_cast<uintptr_t>(fiber->stack_bottom) + fiber->stack_bytes;
}

void fiber_destroy(Fiber* fiber)
{
    if (fiber == nullptr || fiber->mapping == nullptr || fiber == t_current)
        return;
    ::munmap(fiber->mapping, fiber->mapping_bytes);
    delete fiber;
}

}  // namespace platform
