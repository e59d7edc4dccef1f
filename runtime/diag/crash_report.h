// The post-mortem record of the process: the crash, fatal-halt and exit handlers and the run report
// "psx_last_run_report.json" in the working folder. Everything on the crash path is
// async-signal-safe.
#pragma once

#include "platform/crash_signals.h"
#include "runtime/core/fatal_halt.h"

// Installs the handlers, once, at the very start of main: SIGINT and SIGTERM ask for a soft exit,
// the fatal signals write the report and end the process by the signal, an at-exit handler writes
// the report of an ordinary exit, and a fatal halt writes the report and the fatal freeze dump.
void psx_crash_trace_install_handlers();

// The host's stack profile writer (the host registers it; the runtime cannot call the host). The
// report carries the profile when it is not made in a signal handler, since the writer allocates.
// Returns the length the text needs; a text that does not fit the report's buffer is left out.
using PsxStackProfileWriter = int (*)(char* buf, int size);
void psx_crash_trace_set_stack_profile(PsxStackProfileWriter writer);

// Builds and writes the run report. fault is null except from a fatal signal with a context.
void psx_crash_trace_dump(const char* reason, const platform::FaultInfo* fault);

// SIGINT and SIGTERM set this request; the host frame loop turns it into an ordinary exit. A second
// signal ends the process at once.
bool psx_soft_exit_requested();

// The handlers (installed by psx_crash_trace_install_handlers; exposed for tests).
void psx_soft_exit_handler(int signo);
void psx_signal_handler(const platform::FaultInfo& fault);
void psx_atexit_handler();
