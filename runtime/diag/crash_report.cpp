#include "runtime/diag/crash_report.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "runtime/diag/crash_report_internal.h"
#include "runtime/core/debug_words.h"
#include "runtime/diag/freeze_heartbeat.h"
#include "runtime/core/safe_text.h"

namespace {

inline constexpr size_t kReportBytes = 8u << 20;
inline constexpr char kReportFile[] = "psx_last_run_report.json";
inline constexpr size_t kSignalReasonChars = 64;
inline constexpr int kSoftExitStatus = 0;

char s_report[kReportBytes + 1];
char s_signal_reason[kSignalReasonChars];
volatile sig_atomic_t s_soft_exit = 0;
PsxStackProfileWriter s_stack_profile = nullptr;

// Through the atomic writer's signal-safe form, so the report on disk is always a whole document
// (the previous one or the new one), flushed before it replaces the old one.
void write_report(const SafeText& t) { platform::write_file_atomic_signal_safe(kReportFile, t.data(), t.size()); }

void write_fatal_report(const char* reason) { psx_crash_trace_dump(reason, nullptr); }

}  // namespace

void psx_crash_trace_dump(const char* reason, const platform::FaultInfo* fault)
{
    SafeText t(s_report, kReportBytes);
    crash_report_header(t, reason, psx_crash_trace_exit_origin());
    if (fault != nullptr && fault->has_context)
        crash_report_fault(t, *fault);
    crash_report_cpu(t, debug_cpu_ptr);
    crash_report_peeks(t, debug_cpu_ptr);
    crash_report_overlay_and_recent(t);
    crash_report_fragments(t, fault != nullptr, s_stack_profile);

    // The safe copy: if the stack walk below faults, this whole document stays on disk.
    const size_t mark = t.size();
    t.str("  \"native_stack\": null\n}\n");
    write_report(t);
    t.truncate(mark);

    crash_report_native_stack(t, fault != nullptr && fault->has_context ? fault->rsp : platform::current_stack_pointer());
    crash_report_tails(t);
    write_report(t);
}

void psx_crash_trace_set_stack_profile(PsxStackProfileWriter writer) { s_stack_profile = writer; }

bool psx_soft_exit_requested() { return s_soft_exit != 0; }

void psx_soft_exit_handler(int)
{
    if (s_soft_exit != 0)
        _exit(kSoftExitStatus);
    s_soft_exit = 1;
}

void psx_signal_handler(const platform::FaultInfo& fault)
{
    SafeText reason(s_signal_reason, sizeof s_signal_reason - 1);
    reason.str("signal_").i64(fault.signo);
    s_signal_reason[reason.size()] = '\0';
    psx_crash_trace_dump(s_signal_reason, &fault);
    if (g_psx_fatal_reason == nullptr)
        g_psx_fatal_reason = s_signal_reason;
    freeze_heartbeat_fatal_dump(s_signal_reason);
}

void psx_atexit_handler()
{
    if (g_psx_fatal_reason == nullptr)
        psx_crash_trace_dump("atexit", nullptr);
}

void psx_crash_trace_install_handlers()
{
    // Start-up runs once per process; a second call (a test that starts up again) adds no second
    // at-exit report.
    static bool s_installed = false;
    if (s_installed)
        return;
    s_installed = true;
    platform::install_soft_exit_signals(psx_soft_exit_handler);
    platform::install_fatal_signals(psx_signal_handler);
    std::atexit(psx_atexit_handler);
    psx_fatal_set_hooks({write_fatal_report, freeze_heartbeat_fatal_dump});
}
