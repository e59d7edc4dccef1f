// Host fibers: explicitly switched execution contexts on one thread, each created one with its own
// stack (ucontext on an mmap'd stack whose lowest page is a guard). A long jump never crosses from
// one fiber's stack to another's; code that must unwind on another fiber switches there first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct Fiber;

// Makes the calling thread a fiber, or returns its fiber when it already is one; null on failure.
Fiber* fiber_convert_thread();
// The running fiber; null while the thread has not been converted.
Fiber* fiber_current();
// A fiber that starts by calling entry(parameter) when first switched to; entry must not return.
// Null on failure.
Fiber* fiber_create(size_t stack_bytes, void (*entry)(void*), void* parameter);
// Suspends the running fiber and resumes `to`.
void fiber_switch(Fiber* to);
// The highest address of a created fiber's stack; 0 for null or a converted thread, whose stack
// is the thread's own.
uintptr_t fiber_stack_top(const Fiber* fiber);
// Frees a created fiber that is not running; nothing for null or for a converted thread.
void fiber_destroy(Fiber* fiber);

}  // namespace platform
