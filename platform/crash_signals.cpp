/*
 * Handles fatal and termination signals, and gives a crash handler data it can read without
 * allocating. install_fatal_signals copies the memory map and the module list into static arrays
 * before it installs a handler; readable_region, module_for_code and main_module then only consult
 * those arrays, so mappings and libraries added later are not seen. A fatal signal passes through
 * fault_from_context to the installed function and ends in reraise_default. Separately,
 * capture_thread_stack and on_capture_signal hand a stack over between threads through
 * s_capture_state.
 */
#include "platform/crash_signals.h"
#include "platform/host_clock.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/resource.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {
namespace {

inline constexpr int kMaxRegions = 4096;
inline constexpr int kMaxModules = 256;
inline constexpr size_t kPathChars = 512;
inline constexpr size_t kAltStackSize = 256 * 1024;
inline constexpr size_t kMapsChunk = 4096;
inline constexpr int kPrimeFrames = 4;
inline constexpr int kCaptureFrames = 128;
inline constexpr long kCaptureStepNs = 1000000;
inline constexpr uint64_t kNsPerMs = 1000000;
// The page-fault error code's write bit (x86-64).
inline constexpr uint64_t kPageFaultWriteBit = 2;

struct Region {
    uintptr_t lo, hi;
    bool readable;
};
Region s_regions[kMaxRegions];
int s_region_count = 0;

ModuleRange s_modules[kMaxModules];
char s_module_paths[kMaxModules][kPathChars];
int s_module_count = 0;
int s_main_module = -1;

// The handler needs this separate stack when the fault is an overflow of the thread's own stack,
// which leaves no room for a signal frame.
alignas(16) unsigned char s_alt_stack[kAltStackSize];
FatalSignalFn s_fatal_fn = nullptr;
SoftExitFn s_soft_fn = nullptr;

// Installed in this order: the abort first, then the faults.
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSoftSignals[] = {SIGINT, SIGTERM};

// The capture of another thread's stack: the requester fills the target, the target's handler
// answers with its frames.
std::atomic<int> s_capture_state{0};  // 0 idle, 1 requested, 2 answered
void* s_capture_frames[kCaptureFrames];
int s_capture_count = 0;
// A function because SIGRTMIN is not a compile-time constant in glibc, which keeps the first
// real-time signals for itself.
int capture_signal() { return SIGRTMIN + 1; }

// Advances p to the first character that is not a lowercase hex digit, so add_map_line can test
// the separator there: 7f00-8000 yields 0x7f00 and leaves p on the '-'.
uintptr_t parse_hex(const char*& p)
{
    uintptr_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + uintptr_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + uintptr_t(c - 'a' + 10);
        else
            return v;
    }
}

// One line of /proc/self/maps: "lo-hi perms offset dev inode   path".
void add_map_line(const char* line, uintptr_t stack_limit)
{
    if (s_region_count >= kMaxRegions)
        return;
    const char* p = line;
    Region r{};
    r.lo = parse_hex(p);
    if (*p++ != '-')
        return;
    r.hi = parse_hex(p);
    if (*p++ != ' ')
        return;
    r.readable = p[0] == 'r';
    // The kernel lists only the part of the main stack mapped so far. With an 8 MiB limit and a
    // region of 0x21000 bytes, lo moves down to hi - 0x800000, so stack reached after the snapshot
    // still counts as readable.
    if (std::strstr(line, "[stack]") != nullptr && r.hi - r.lo < stack_limit)
        r.lo = r.hi - stack_limit;
    s_regions[s_region_count++] = r;
}

void snapshot_maps()
{
    s_region_count = 0;
    rlimit lim{};
    // 8 MiB stands in when the limit is infinite or cannot be read.
    uintptr_t stack_limit = 8u << 20;
    if (getrlimit(RLIMIT_STACK, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        stack_limit = uintptr_t(lim.rlim_cur);
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char chunk[kMapsChunk];
    char line[kMapsChunk];
    size_t line_len = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // A read can end in the middle of a line, so line and line_len carry over to the next
        // chunk. An overlong line loses only its end, while the range and permissions stand at its
        // start.
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                line[line_len] = '\0';
                add_map_line(line, stack_limit);
                line_len = 0;
            } else if (line_len + 1 < sizeof line) {
                line[line_len++] = chunk[i];
            }
        }
    }
    ::close(fd);
}

int add_module(dl_phdr_info* info, size_t, void*)
{
    // A nonzero result ends the walk of dl_iterate_phdr, so modules beyond the table's 256 entries
    // are left out.
    if (s_module_count >= kMaxModules)
        return 1;
    const int index = s_module_count;
    ModuleRange m{};
    m.base = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0)
            continue;
        m.text_lo = info->dlpi_addr + ph.p_vaddr;
        m.text_hi = m.text_lo + ph.p_memsz;
        break;
    }
    // A module without an executable segment is skipped; the count has not moved, so the next one
    // takes the same slot.
    if (m.text_hi == 0)
        return 0;
    char* path = s_module_paths[index];
    const char* name = info->dlpi_name;
    if (name == nullptr || name[0] == '\0') {
        // The program itself: the loader leaves its name empty.
        const ssize_t n = ::readlink("/proc/self/exe", path, kPathChars - 1);
        // readlink adds no terminator and returns -1 on failure. The size less one leaves room for
        // the NUL, and a failure leaves an empty path.
        path[n > 0 ? n : 0] = '\0';
        if (s_main_module < 0)
            s_main_module = index;
    } else {
        std::snprintf(path, kPathChars, "%s", name);
    }
    m.path = path;
    s_modules[index] = m;
    ++s_module_count;
    return 0;
}

void snapshot_modules()
{
    s_module_count = 0;
    s_main_module = -1;
    dl_iterate_phdr(add_module, nullptr);
}

void fault_from_context(int signo, siginfo_t* info, void* context, FaultInfo* f)
{
    *f = FaultInfo{};
    f->signo = signo;
    f->access = kFaultUnknown;
    const bool is_fault = signo == SIGSEGV || signo == SIGBUS || signo == SIGILL || signo == SIGFPE;
    // A signal sent by kill or raise carries no faulting address, so has_context and the registers
    // stay zero.
    if (context == nullptr || info == nullptr || !is_fault || info->si_code == SI_USER || info->si_code == SI_TKILL)
        return;
    const auto* uc = static_cast<const ucontext_t*>(context);
    const greg_t* g = uc->uc_mcontext.gregs;
    f->has_context = 1;
    f->fault_addr = reinterpret_cast<uintptr_t>(info->si_addr);
    f->rip = uintptr_t(g[REG_RIP]);
    f->rsp = uintptr_t(g[REG_RSP]);
    f->rax = uint64_t(g[REG_RAX]);
    f->rcx = uint64_t(g[REG_RCX]);
    f->rdx = uint64_t(g[REG_RDX]);
    f->r8 = uint64_t(g[REG_R8]);
    f->r9 = uint64_t(g[REG_R9]);
    if (signo == SIGSEGV || signo == SIGBUS) {
        // An address equal to rip means the instruction fetch itself failed. Otherwise the error
        // code decides: 6 has the write bit set, 4 does not and is a read.
        if (f->fault_addr == f->rip)
            f->access = kFaultExecute;
        else
            f->access = (uint64_t(g[REG_ERR]) & kPageFaultWriteBit) != 0 ? kFaultWrite : kFaultRead;
    }
}

void on_fatal_signal(int signo, siginfo_t* info, void* context)
{
    FaultInfo fault;
    fault_from_context(signo, info, context, &fault);
    if (s_fatal_fn != nullptr)
        s_fatal_fn(fault);
    // Returning from the handler after a fault would run the faulting instruction again, so the
    // process is ended here even when s_fatal_fn returns.
    reraise_default(signo);
}

void on_soft_signal(int signo)
{
    if (s_soft_fn != nullptr)
        s_soft_fn(signo);
}

void on_capture_signal(int)
{
    if (s_capture_state.load(std::memory_order_acquire) != 1)
        return;
    s_capture_count = backtrace(s_capture_frames, kCaptureFrames);
    // The release store publishes the frames and the count written above to the requester, whose
    // acquire load of 2 comes before its copy.
    s_capture_state.store(2, std::memory_order_release);
}

}  // namespace

void install_stack_capture()
{
    void* prime[kPrimeFrames];
    backtrace(prime, kPrimeFrames);
    struct sigaction sa{};
    sa.sa_handler = on_capture_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(capture_signal(), &sa, nullptr);
}

void install_soft_exit_signals(SoftExitFn fn)
{
    s_soft_fn = fn;
    struct sigaction sa{};
    sa.sa_handler = on_soft_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int signo : kSoftSignals)
        sigaction(signo, &sa, nullptr);
}

void install_fatal_signals(FatalSignalFn fn)
{
    snapshot_maps();
    snapshot_modules();
    // The first backtrace() loads the unwinder, which allocates: never let that happen in a handler.
    install_stack_capture();

    stack_t ss{};
    ss.ss_sp = s_alt_stack;
    ss.ss_size = sizeof s_alt_stack;
    sigaltstack(&ss, nullptr);

    // Set before the handlers go in, because a signal may arrive straight after sigaction.
    s_fatal_fn = fn;
    struct sigaction sa{};
    sa.sa_sigaction = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int signo : kFatalSignals)
        sigaction(signo, &sa, nullptr);
}

void reraise_default(int signo)
{
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, nullptr);
    // Inside its own handler signo is blocked, and raise would only leave it pending until the
    // handler returned.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signo);
    // Reached only if the raise did not end the process; the status follows the same 128 plus
    // signal convention.
    _exit(128 + signo);
}

bool readable_region(uintptr_t addr, uintptr_t* lo, uintptr_t* hi)
{
    for (int i = 0; i < s_region_count; ++i) {
        const Region& r = s_regions[i];
        if (addr >= r.lo && addr < r.hi && r.readable) {
            *lo = r.lo;
            *hi = r.hi;
            return true;
        }
    }
    return false;
}

const ModuleRange* module_for_code(uintptr_t addr)
{
    for (int i = 0; i < s_module_count; ++i)
        if (addr >= s_modules[i].text_lo && addr < s_modules[i].text_hi)
            return &s_modules[i];
    return nullptr;
}

const ModuleRange* main_module() { return s_main_module >= 0 ? &s_modules[s_main_module] : nullptr; }

const char* path_file_name(const char* path)
{
    if (path == nullptr)
        return "";
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

uintptr_t current_stack_pointer() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

int capture_thread_stack(pthread_t thread, void** frames, int max, int timeout_ms)
{
    if (pthread_equal(thread, pthread_self()))
        return 0;
    int idle = 0;
    // One request at a time owns the shared buffer; a second caller finds the state not idle and
    // gets 0 instead of waiting.
    if (!s_capture_state.compare_exchange_strong(idle, 1, std::memory_order_acq_rel))
        return 0;
    int count = 0;
    if (pthread_kill(thread, capture_signal()) == 0) {
        // The wait is measured on the monotonic clock, not in sleep steps: on a busy machine each
        // step may sleep far longer than asked, and the answer may take as long to be scheduled.
        const timespec step{0, kCaptureStepNs};
        const uint64_t deadline = monotonic_ns() + uint64_t(timeout_ms) * kNsPerMs;
        for (;;) {
            if (s_capture_state.load(std::memory_order_acquire) == 2) {
                count = s_capture_count < max ? s_capture_count : max;
                std::memcpy(frames, s_capture_frames, sizeof(void*) * size_t(count));
                break;
            }
            if (monotonic_ns() >= deadline)
                break;
            nanosleep(&step, nullptr);
        }
    }
    // A late answer after a time-out finds the state idle and writes nothing.
    s_capture_state.store(0, std::memory_order_release);
    return count;
}

bool describe_frame(const void* addr, FrameSymbol* out)
{
    *out = FrameSymbol{};
    Dl_info info{};
    if (dladdr(addr, &info) == 0)
        return false;
    out->symbol = info.dli_sname;
    // An address 0x1234 in a function that starts at 0x1200 gives 0x34. Without a symbol the
    // displacement stays 0, while the module may still be known.
    if (info.dli_saddr != nullptr)
        out->displacement = reinterpret_cast<uintptr_t>(addr) - reinterpret_cast<uintptr_t>(info.dli_saddr);
    out->module = info.dli_fname;
    out->module_base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    return out->symbol != nullptr || out->module != nullptr;
}

}  // namespace platform
