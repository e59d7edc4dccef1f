// The pieces of the run report, in the order they are written; each appends to the report text.
#pragma once

#include <cstdint>

#include "platform/crash_signals.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/safe_text.h"

void crash_report_header(SafeText& t, const char* reason, const char* exit_origin);
void crash_report_fault(SafeText& t, const platform::FaultInfo& fault);
void crash_report_cpu(SafeText& t, const CPUState* cpu);
void crash_report_peeks(SafeText& t, const CPUState* cpu);
void crash_report_overlay_and_recent(SafeText& t);
// The fragments other modules format, with the host's stack profile when a writer is registered;
// the ones that allocate are left out inside a signal handler.
void crash_report_fragments(SafeText& t, bool in_signal, int (*stack_profile)(char* buf, int size));
void crash_report_native_stack(SafeText& t, uintptr_t start_sp);
void crash_report_tails(SafeText& t);

// The UTC time as "%Y-%m-%dT%H:%M:%SZ", computed without the C library's time-zone state.
void crash_report_utc_timestamp(SafeText& t, int64_t seconds);

// The classification of one stack slot: whether the bytes before v hold an x86-64 call.
bool crash_report_is_return_address(const uint8_t* code_end);
