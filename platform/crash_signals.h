// The process's fatal-signal and termination-signal handling, and the views of its own memory that a
// crash handler may consult without allocating: a memory map taken when the handlers are installed,
// the loaded modules' executable ranges, and the native stack of another thread taken by a signal to
// it. Everything a handler calls here is async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace platform {

// What a fatal signal carries about the fault (has_context is 0 for a raised signal).
struct FaultInfo {
    int signo;
    int has_context;
    int access;  // kFaultRead, kFaultWrite, kFaultExecute, or kFaultUnknown
    uintptr_t fault_addr;
    uintptr_t rip, rsp;
    uint64_t rax, rcx, rdx, r8, r9;
};
inline constexpr int kFaultUnknown = -1;
inline constexpr int kFaultRead = 0;
inline constexpr int kFaultWrite = 1;
inline constexpr int kFaultExecute = 2;

using FatalSignalFn = void (*)(const FaultInfo& fault);
using SoftExitFn = void (*)(int signo);

// SIGINT and SIGTERM call fn (which must be async-signal-safe).
void install_soft_exit_signals(SoftExitFn fn);
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT call fn on an alternate signal stack of the calling
// thread. Takes the memory-map and module snapshots and primes backtrace() first, so the handler
// needs neither the loader nor malloc.
void install_fatal_signals(FatalSignalFn fn);
// Restores the default action of signo and raises it again (the process ends by it).
[[noreturn]] void reraise_default(int signo);

// The memory map as it was at install time. The main stack's region reaches down by the stack
// limit, where it may grow. False when addr lies in no readable region.
bool readable_region(uintptr_t addr, uintptr_t* lo, uintptr_t* hi);

// A loaded module's executable range.
struct ModuleRange {
    uintptr_t base;     // load address
    uintptr_t text_lo;  // executable segment
    uintptr_t text_hi;
    const char* path;   // full path (the program's own from /proc/self/exe)
};
// The module whose executable range holds addr, or null.
const ModuleRange* module_for_code(uintptr_t addr);
// The program itself (null before install).
const ModuleRange* main_module();
// The file name part of a path.
const char* path_file_name(const char* path);

// The current stack pointer, for scans that start in the caller.
uintptr_t current_stack_pointer();

// Makes the calling process answer stack captures (installs the capture signal's handler and
// primes backtrace()); once, before the first capture_thread_stack.
void install_stack_capture();
// Takes up to max return addresses of the thread's stack by a signal it handles itself; waits at
// most timeout_ms. Returns the count, 0 when the thread did not answer in time or is the caller.
// Not re-entrant: one capture at a time.
int capture_thread_stack(pthread_t thread, void** frames, int max, int timeout_ms);

// A frame's symbol and module through the dynamic loader (takes the loader's lock: not for signal
// handlers); false when nothing is known.
struct FrameSymbol {
    const char* symbol;  // null when unknown
    uintptr_t displacement;
    const char* module;  // null when unknown
    uintptr_t module_base;
};
bool describe_frame(const void* addr, FrameSymbol* out);

}  // namespace platform
