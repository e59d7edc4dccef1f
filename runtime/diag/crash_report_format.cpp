/*
 * Turns the state of the process at its end into the JSON text of the run report. Each
 * crash_report function appends one or more members of a single root object to the caller's
 * SafeText and leaves a trailing comma for the next. The header must therefore come first, since
 * it opens the object, and the tails last, since they close it. Guest state comes from plain
 * globals and small getters, and the native stack is read as raw memory after asking which region
 * is readable. Large scratch buffers are static, so one report is built at a time.
 */
#include <ctime>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/core/cop0_sr.h"
#include "runtime/core/dispatch.h"
#include "runtime/diag/crash_report_internal.h"
#include "runtime/diag/debug_server.h"
#include "runtime/diag/guest_peek.h"
#include "runtime/interp/interp_site_counters.h"
#include "runtime/overlay/overlay_autocompile.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/xprobe.h"
#include "runtime/overlay/overlay_loader_diag.h"

namespace {

inline constexpr size_t kReasonCut = 383;
inline constexpr size_t kDegradedCut = 639;
inline constexpr size_t kModuleCut = 519;
// The date and time are those of compiling this source, so a build that does not recompile it
// keeps the older stamp.
inline constexpr char kBuildText[] = "corvane " __DATE__ " " __TIME__;

// The fault scan looks at no more than 512 slots of 8 bytes, 4096 bytes from rsp, and stops sooner
// once 24 entries are written.
inline constexpr int kFaultScanSlots = 512;
inline constexpr int kFaultScanEntries = 24;
// Stack values up to this limit are passed over as small numbers before the costlier module
// lookup.
inline constexpr uintptr_t kSmallValueLimit = 0xFFFF;

// These bound the native stack section: the runs written, the distinct addresses counted, and the
// return addresses accepted before the walk stops.
inline constexpr int kMaxRuns = 256;
inline constexpr int kHistogramSlots = 24;
inline constexpr int kMaxFrames = 300000;
inline constexpr int kLongestCall = 7;

// Also the modulus for reading g_psx_recent_fn, so it has to agree with the length at which the
// writer wraps.
inline constexpr uint32_t kRecentFnCount = 64;
inline constexpr uint64_t kDispatchTailMax = 256;
inline constexpr uint64_t kUnknownTailMax = 50;

// In the MIPS status register bit 0 is the current interrupt enable, and the interrupt mask starts
// at bit 8, which puts mask bit 2 at bit 10.
inline constexpr uint32_t kSrIecBit = 1u << 0;
inline constexpr int kSrIm2Shift = 10;

// Appends one member of the ram_peeks object. The name is written without escaping, so it must
// hold no quotes or backslashes.
void peek_entry(SafeText& t, bool first, const char* name, const GuestPeek& p)
{
    if (!first)
        t.ch(',');
    t.ch('"').str(name).str("\":{\"addr\":").qword32(p.addr).str(",\"len\":").u64(p.len).str(",\"hex\":\"");
    t.hex_bytes(p.bytes, p.len).str("\"}");
}

// The scans read raw stack slots of frames that are not theirs, which the address sanitizer would
// take for overflows: this one read is exempt from it.
__attribute__((no_sanitize_address, noinline)) uintptr_t read_stack_slot(uintptr_t slot)
{
    // The caller must have found all 8 bytes readable through platform::readable_region first,
    // because nothing here catches a fault.
    return *reinterpret_cast<const uintptr_t*>(slot);
}

}  // namespace

// Works in integers only. For 0 seconds, z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp
// 10, which gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
void crash_report_utc_timestamp(SafeText& t, int64_t seconds)
{
    // Days to civil date (proleptic Gregorian), the algorithm of the era of 400 years.
    const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    // Days were rounded toward minus infinity, so this lies in 0 to 86399 even before 1970: -1
    // second gives day -1 and 86399, which is 23:59:59.
    const int64_t secs = seconds - days * 86400;
    // Shifts the origin to 1 March of year 0. With years starting in March the leap day falls at
    // the end of a year and does not disturb the month lengths before it.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0 to February as 11, and each five months from March span 153
    // days. January and February belong to the next civil year, hence the 1 added to the year
    // below.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // Writes exactly two digits, which holds for values from 0 to 99.
    auto two = [&t](int64_t v) { t.ch(char('0' + v / 10)).ch(char('0' + v % 10)); };
    t.i64(year).ch('-');
    two(month);
    t.ch('-');
    two(day);
    t.ch('T');
    two(secs / 3600);
    t.ch(':');
    two(secs / 60 % 60);
    t.ch(':');
    two(secs % 60);
    t.ch('Z');
}

void crash_report_header(SafeText& t, const char* reason, const char* exit_origin)
{
    t.str("{\n");
    t.key(2, "reason").ch('"');
    // A null or empty reason still yields a readable value.
    if (reason == nullptr || reason[0] == '\0')
        t.str("(unknown)");
    else
        t.escaped(reason, kReasonCut, false);
    t.str("\",\n");
    t.key(2, "exit_origin").ch('"').escaped(exit_origin, kReasonCut, false).str("\",\n");
    const char* degraded = autocompile_degraded_reason();
    // The flag and the text below come from one call to autocompile_degraded_reason, so they
    // cannot disagree within a report.
    t.line_u64(2, "autocompile_degraded", degraded != nullptr ? 1 : 0);
    t.key(2, "autocompile_degraded_reason").ch('"').escaped(degraded != nullptr ? degraded : "", kDegradedCut, true).str("\",\n");
    t.key(2, "build").ch('"').str(kBuildText).str("\",\n");
    t.key(2, "timestamp").ch('"');
    timespec now{};
    // If the clock cannot be read, the timestamp stays an empty string and the document remains
    // valid JSON.
    if (clock_gettime(CLOCK_REALTIME, &now) == 0)
        crash_report_utc_timestamp(t, int64_t(now.tv_sec));
    t.str("\",\n");
    t.line_u64(2, "frame", s_frame_count);
    t.line_i64(2, "dispatch_depth", g_psx_dispatch_depth);
    t.line_word(2, "last_func_addr", g_debug_current_func_addr);
    t.line_word(2, "last_store_pc", g_debug_last_store_pc);
    t.str("  \"interp_unsupported\": {\n");
    t.line_u64(4, "midblock_count", g_dirty_ram_unsupported_midblock);
    t.line_word(4, "pc", g_dirty_ram_last_unsupported_pc);
    t.line_word(4, "insn", g_dirty_ram_last_unsupported_insn);
    t.key(4, "reason").ch('"');
    const char* unsupported = g_dirty_ram_last_unsupported_reason;
    t.escaped(unsupported != nullptr && unsupported[0] != '\0' ? unsupported : "(none)", kReasonCut, false);
    t.str("\",\n");
    t.line_word(4, "block_entry", g_dirty_ram_last_unsupported_entry);
    t.line_word(4, "entry_ra", g_dirty_ram_last_unsupported_entry_ra);
    t.line_word(4, "entry_sp", g_dirty_ram_last_unsupported_entry_sp);
    // The last member of the nested object is written by hand, because no comma may follow it.
    t.key(4, "insns_into_block").u64(uint32_t(g_dirty_ram_last_unsupported_insns)).str("\n  },\n");
}

// Describes the faulting thread from the saved registers, then scans its stack for code addresses.
// The code member carries the signal number, and address repeats rip.
void crash_report_fault(SafeText& t, const platform::FaultInfo& f)
{
    t.str("  \"seh\": {\n");
    t.key(4, "code").str("\"0x").hex(uint32_t(f.signo), 8).str("\",\n");
    t.key(4, "address").str("\"0x").hex(f.rip, 1).str("\",\n");
    static const char* const kAccess[] = {"read", "write", "execute"};
    t.key(4, "access");
    // The access value indexes kAccess directly, so the platform's constants must run from 0 in
    // the order read, write, execute. For another value the fault address is reported as null, not
    // as a misleading number.
    if (f.access >= platform::kFaultRead && f.access <= platform::kFaultExecute) {
        t.ch('"').str(kAccess[f.access]).str("\",\n");
        t.line_hex(4, "fault_addr", f.fault_addr, 1);
    } else {
        t.str("\"?\",\n");
        t.key(4, "fault_addr").str("null,\n");
    }
    t.line_hex(4, "rip", f.rip, 1);
    t.line_hex(4, "rsp", f.rsp, 1);
    uintptr_t stack_lo = 0, stack_hi = 0;
    platform::readable_region(f.rsp, &stack_lo, &stack_hi);
    // The stack grows downward, so its base is the high end of the region and its limit the low
    // end.
    t.line_hex(4, "stack_base", stack_hi, 1);
    t.line_hex(4, "stack_limit", stack_lo, 1);
    t.line_u64(4, "thread_id", uint64_t(syscall(SYS_gettid)));
    t.key(4, "registers").str("{\"rax\":\"0x").hex(f.rax, 1).str("\",\"rcx\":\"0x").hex(f.rcx, 1);
    t.str("\",\"rdx\":\"0x").hex(f.rdx, 1).str("\",\"r8\":\"0x").hex(f.r8, 1).str("\",\"r9\":\"0x").hex(f.r9, 1);
    t.str("\"},\n");
    // There is no module when rip lies outside known code, as after a jump through a bad pointer.
    // The path is then empty and base and offset are 0. Otherwise the offset does not depend on
    // where the module was loaded.
    const platform::ModuleRange* m = platform::module_for_code(f.rip);
    t.key(4, "module").ch('"').escaped(m != nullptr ? m->path : "", kModuleCut, false).str("\",\n");
    t.line_hex(4, "module_base", m != nullptr ? m->base : 0, 1);
    t.line_hex(4, "module_offset", m != nullptr ? f.rip - m->base : 0, 1);

    t.str("    \"stack_scan\": [");
    uintptr_t lo = 0, hi = 0;
    int emitted = 0;
    // Rounds down to a multiple of 8, so an rsp ending in 0x34 starts the scan at 0x30.
    uintptr_t slot = f.rsp & ~uintptr_t(7);
    for (int i = 0; i < kFaultScanSlots && emitted < kFaultScanEntries; ++i, slot += 8) {
        // The bounds start at zero, which forces a lookup for the first slot. Later slots inside
        // the same region reuse it, and a slot past its end asks again or stops the scan.
        if (!(slot >= lo && slot + 8 <= hi) && !platform::readable_region(slot, &lo, &hi))
            break;
        // A region just found may still end in the middle of this slot.
        if (slot + 8 > hi)
            break;
        const uintptr_t v = read_stack_slot(slot);
        if (v <= kSmallValueLimit)
            continue;
        // Pointing into a module's code is enough here. The bytes before the address are not
        // tested, so function pointers and leftovers of finished calls are listed too.
        const platform::ModuleRange* code = platform::module_for_code(v);
        if (code == nullptr)
            continue;
        t.str(emitted == 0 ? "\n" : ",\n");
        t.str("      {\"module\": \"").escaped(platform::path_file_name(code->path), kModuleCut, false);
        t.str("\", \"offset\": \"0x").hex(v - code->base, 1).str("\"}");
        ++emitted;
    }
    t.str("\n    ]\n  },\n");
}

// A null cpu gives a null member, so the report can be made before a guest CPU exists.
void crash_report_cpu(SafeText& t, const CPUState* cpu)
{
    if (cpu == nullptr) {
        t.str("  \"cpu\": null,\n");
        return;
    }
    const uint32_t sr = cpu->cop0[kPsxCop0Sr];
    t.str("  \"cpu\": {\n");
    t.line_word(4, "pc", cpu->pc);
    t.line_word(4, "hi", cpu->hi);
    t.line_word(4, "lo", cpu->lo);
    t.line_word(4, "sr", sr);
    t.line_word(4, "cause", cpu->cop0[kPsxCop0Cause]);
    t.line_word(4, "epc", cpu->cop0[kPsxCop0Epc]);
    t.line_u64(4, "iec", sr & kSrIecBit);
    // With sr 0x00000401, for example, both iec and im2 are 1.
    t.line_u64(4, "im2", (sr >> kSrIm2Shift) & 1);
    t.key(4, "gpr").ch('[');
    for (int i = 0; i < kPsxGprCount; ++i) {
        if (i != 0)
            t.ch(',');
        t.qword32(cpu->gpr[i]);
    }
    t.str("]\n  },\n");
}

void crash_report_peeks(SafeText& t, const CPUState* cpu)
{
    GuestPeek peeks[kGuestPeekCount];
    guest_report_peeks(cpu, peeks);
    t.str("  \"ram_peeks\": {");
    for (int i = 0; i < kGuestPeekCount; ++i)
        peek_entry(t, i == 0, kGuestPeekNames[i], peeks[i]);
    // Passing false writes a comma first, which relies on at least one named peek before it.
    peek_entry(t, false, "scratchpad", guest_peek(kScratchpadBase, kScratchpadBytes));
    t.str("},\n");
}

void crash_report_overlay_and_recent(SafeText& t)
{
    // Plain reads of the loader's words: nothing here allocates or takes a lock.
    OverlayLoaderCrashView v{};
    overlay_loader_crash_view(&v);
    t.str("  \"overlay_loader\": {\n");
    t.line_word(4, "inprogress", v.inprogress);
    t.line_u64(4, "load_freeze", uint64_t(v.load_freeze));
    t.line_u64(4, "resimulating", uint64_t(v.resimulating));
    // Derived here and not read from the loader: loads are allowed only while neither the freeze
    // nor a resimulation is on.
    t.line_u64(4, "loads_allowed", v.load_freeze == 0 && v.resimulating == 0 ? 1 : 0);
    t.line_u64(4, "active", uint64_t(v.active));
    t.line_u64(4, "valid_count", uint64_t(v.valid_count));
    t.line_u64(4, "registered", uint64_t(v.registered));
    t.line_u64(4, "regions_checked", uint64_t(v.regions_checked));
    t.line_word(4, "last_crc", v.last_crc);
    // Values and names are paired by position, and the loop is bounded by the names, so both
    // arrays must change together.
    const uint64_t tail[] = {uint64_t(v.last_file_found), uint64_t(v.loads), v.invalidations, v.revalidations,
                             v.stale_blocked, v.disp_native, v.disp_interp};
    static const char* const kTail[] = {"last_file_found", "loads", "invalidations", "revalidations",
                                        "stale_blocked",   "disp_native", "disp_interp"};
    for (size_t i = 0; i < sizeof kTail / sizeof kTail[0]; ++i) {
        t.key(4, kTail[i]).u64(tail[i]);
        t.str(i + 1 < sizeof kTail / sizeof kTail[0] ? ",\n" : "\n");
    }
    t.str("  },\n");

    t.line_word(2, "recursion_func", g_psx_recursion_func);
    // The total is copied once so that count and indexes agree. With a total of 100, count is 64
    // and the slots run from 36 round to 35, oldest first.
    const uint32_t total = g_psx_recent_fn_i;
    const uint32_t count = total < kRecentFnCount ? total : kRecentFnCount;
    t.str("  \"recent_fn\": {\n");
    t.line_u64(4, "total", total);
    t.line_u64(4, "count", count);
    t.key(4, "addrs").ch('[');
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0)
            t.ch(',');
        t.qword32(g_psx_recent_fn[(total - count + i) % kRecentFnCount]);
    }
    t.str("]\n  },\n");
}

namespace {
inline constexpr size_t kXprobeBytes = 1u << 20;  // the most of the probe report a run report carries
}

void crash_report_fragments(SafeText& t, bool in_signal, int (*stack_profile)(char* buf, int size))
{
    // The interpreter's re-entry sites carry their own key lines. The host's stack profile and the
    // interpreter's probe report (both written with allocation) come only outside a signal handler;
    // the call-entry profile is fixed.
    static char s_reentry[0x2000];
    // The fragment buffers of 8, 24 and 48 KiB are static to keep them off the stack, which can be
    // small in a signal handler.
    const int sites = dirty_ram_re954_json(s_reentry, sizeof s_reentry);
    if (sites > 0)
        t.str(s_reentry, size_t(sites));
    static char s_stack[0x6000];
    const int stack = !in_signal && stack_profile != nullptr ? stack_profile(s_stack, int(sizeof s_stack)) : 0;
    // A length equal to the buffer size or above means the text was cut, and half a JSON value
    // would spoil the whole report.
    if (stack > 0 && stack < int(sizeof s_stack))
        t.str("  \"stack_profile\": ").str(s_stack, size_t(stack)).str(",\n");
    if (!in_signal) {
        const std::string xprobe = dirty_ram_xprobe_json();
        if (!xprobe.empty() && xprobe.size() < kXprobeBytes)
            t.str("  \"xprobe\": ").str(xprobe.data(), xprobe.size()).str(",\n");
    }
    static char s_ce_profile[0xC000];
    const int n = ce_profile_json(s_ce_profile, int(sizeof s_ce_profile));
    if (n > 0)
        t.str("  \"ce_profile\": ").str(s_ce_profile, size_t(n)).str(",\n");
}

// Reads up to six bytes before v, which the caller must know to be readable. A match is only
// likely to be a return address, since other bytes can look the same.
bool crash_report_is_return_address(const uint8_t* v)
{
    // A call with a 32-bit displacement is five bytes long, so its opcode stands five bytes back.
    if (v[-5] == 0xE8)
        return true;
    // A call through a pointer at a rip-relative address is two bytes and a 32-bit displacement,
    // six in all.
    if (v[-6] == 0xFF && v[-5] == 0x15)
        return true;
    if (v[-3] == 0xFF && ((v[-2] >= 0xD0 && v[-2] <= 0xD7) || (v[-2] >= 0x10 && v[-2] <= 0x17)))
        return true;
    return v[-4] == 0xFF && v[-3] >= 0x50 && v[-3] <= 0x57;
}

// Walks each aligned word from start_sp to the end of its region, without frame pointers or unwind
// data, and keeps those that look like return addresses into the main module. Leftovers of
// finished calls can therefore appear among the live ones.
void crash_report_native_stack(SafeText& t, uintptr_t start_sp)
{
    // Not cleared between calls: hist_used restarts at 0 and a slot is set before it is counted,
    // so old contents are never read.
    static uint32_t s_hist_rva[kHistogramSlots];
    static uint32_t s_hist_n[kHistogramSlots];
    const platform::ModuleRange* m = platform::main_module();
    t.str("  \"native_stack\": {\n");
    t.line_hex(4, "module_base", m != nullptr ? m->base : 0, 1);
    t.line_hex(4, "text_lo_rva", m != nullptr ? m->text_lo - m->base : 0, 1);
    t.line_hex(4, "text_hi_rva", m != nullptr ? m->text_hi - m->base : 0, 1);
    t.key(4, "frames").ch('[');
    int total = 0, runs = 0, hist_used = 0;
    uint32_t run_rva = 0;
    int run_n = 0;
    // Writes the pending run of equal neighbours, so A, A, B becomes A with n 2 and B with n 1.
    // Past the run limit it writes nothing, while the total and the histogram go on counting.
    auto emit_run = [&]() {
        if (run_n == 0 || runs >= kMaxRuns)
            return;
        t.str(runs == 0 ? "" : ",").str("{\"rva\":\"0x").hex(run_rva, 1).str("\",\"n\":").u64(uint64_t(run_n)).ch('}');
        ++runs;
    };
    uintptr_t lo = 0, hi = 0;
    if (m != nullptr && start_sp != 0 && platform::readable_region(start_sp, &lo, &hi)) {
        for (uintptr_t slot = start_sp & ~uintptr_t(7); slot + 8 <= hi && total < kMaxFrames; slot += 8) {
            const uintptr_t v = read_stack_slot(slot);
            // Leaving out the first bytes of the text keeps the look-back of the next test inside
            // the module's code.
            if (v < m->text_lo + kLongestCall || v >= m->text_hi)
                continue;
            if (!crash_report_is_return_address(reinterpret_cast<const uint8_t*>(v)))
                continue;
            const uint32_t rva = uint32_t(v - m->base);
            ++total;
            if (run_n > 0 && rva == run_rva) {
                ++run_n;
            } else {
                emit_run();
                run_rva = rva;
                run_n = 1;
            }
            // The table keeps the first distinct addresses met, not the most frequent. Once it is
            // full, a new address counts only in the total.
            int h = 0;
            while (h < hist_used && s_hist_rva[h] != rva)
                ++h;
            if (h < hist_used) {
                ++s_hist_n[h];
            } else if (hist_used < kHistogramSlots) {
                s_hist_rva[hist_used] = rva;
                s_hist_n[hist_used++] = 1;
            }
        }
        // The run in progress when the loop ends has not been written yet.
        emit_run();
    }
    t.str("],\n");
    t.line_u64(4, "total_frames", uint64_t(total));
    t.line_u64(4, "runs_emitted", uint64_t(runs));
    t.key(4, "histogram").ch('[');
    for (int h = 0; h < hist_used; ++h)
        t.str(h == 0 ? "" : ",").str("{\"rva\":\"0x").hex(s_hist_rva[h], 1).str("\",\"n\":").u64(s_hist_n[h]).ch('}');
    t.str("]\n  },\n");
}

// Must be the last piece, since its final line closes the root object.
void crash_report_tails(SafeText& t)
{
    const uint64_t dispatch_total = crash_trace_dispatch_seq_get();
    const uint64_t dispatch_count = dispatch_total < kDispatchTailMax ? dispatch_total : kDispatchTailMax;
    t.str("  \"dispatch_tail\": {\n");
    t.line_u64(4, "total", dispatch_total);
    t.line_u64(4, "count", dispatch_count);
    t.key(4, "addrs").ch('[');
    // The getter takes sequence numbers, not slots. With a total of 300, count is 256 and the
    // entries are 44 to 299, oldest first.
    for (uint64_t i = 0; i < dispatch_count; ++i)
        t.str(i == 0 ? "" : ",").qword32(crash_trace_dispatch_ring_get(dispatch_total - dispatch_count + i));
    t.str("]\n  },\n");

    const uint64_t unknown_total = crash_trace_unknown_seq_get();
    // The count is the smallest of the total, the ring size and the tail limit, so no overwritten
    // record is asked for.
    uint64_t unknown_count = unknown_total < kUnknownDispatchRingSize ? unknown_total : kUnknownDispatchRingSize;
    if (unknown_count > kUnknownTailMax)
        unknown_count = kUnknownTailMax;
    t.str("  \"unknown_dispatch_tail\": {\n");
    t.line_u64(4, "total", unknown_total);
    t.line_u64(4, "count", unknown_count);
    t.key(4, "entries").ch('[');
    for (uint64_t i = 0; i < unknown_count; ++i) {
        UnknownDispatchRecord r{};
        crash_trace_unknown_get(&r, unknown_total - unknown_count + i);
        t.str(i == 0 ? "{\"seq\":" : ",{\"seq\":").u64(r.seq).str(",\"addr\":").qword32(r.addr);
        t.str(",\"phys\":").qword32(r.phys).str(",\"ra\":").qword32(r.ra).str(",\"a0\":").qword32(r.a0);
        t.str(",\"a1\":").qword32(r.a1).str(",\"frame\":").u64(r.frame).ch('}');
    }
    t.str("]\n  },\n");

    // The interpreter keeps no dirty-block log in this program, so its tail is empty.
    t.str("  \"dirty_block_tail\": {\n");
    t.line_u64(4, "total", 0);
    t.line_u64(4, "count", 0);
    t.key(4, "entries").str("[]\n  }\n}\n");
}
