// The record of how the process ends, below the devices and the servers that write it: who began the
// exit, the first fatal reason, and the single exit path for fatal emulation errors. What a halt
// writes and how it waits belong to the modules above: the crash diagnostics hand in the writer of
// the run report and of the fatal freeze dump when they install their handlers, and a started debug
// server hands in its post-mortem serving. The halt itself calls no device and no debug command.
#pragma once

// The first fatal reason recorded (null until then); from then on an ordinary exit leaves the
// fatal report in place.
extern const char* g_psx_fatal_reason;

// Who began the exit ("sdl_window_close", "tcp_quit", a netplay reason...); "unknown" until set.
// The text must stay alive; null is ignored.
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin();

struct PsxFatalHooks {
    void (*run_report)(const char* reason) = nullptr;  // the run report, without a fault
    void (*fatal_dump)(const char* reason) = nullptr;  // the fatal freeze dump
};
void psx_fatal_set_hooks(const PsxFatalHooks& hooks);
// Serves the debug server until a client quits it, while it can serve (a halt inside a command
// cannot); null when no server was started.
using PsxPostMortemFn = void (*)();
void psx_fatal_set_post_mortem(PsxPostMortemFn serve);

// Writes the run report with this reason, when the crash diagnostics are installed.
void psx_fatal_run_report(const char* reason);

// Records the message as the fatal reason, writes the run report and the fatal freeze dump, and
// ends the process with status 1. A second call only exits.
[[noreturn]] void psx_fatal_halt(const char* message);
