// The freeze dump: the sampled values, the heartbeat ring, the device sections, the main thread's
// native stack and the guest CPU. Written with open and write from static buffers, so the fatal
// path may call it from a signal handler.
#include <atomic>
#include <cstdio>
#include <time.h>

#include "platform/atomic_file.h"
#include "platform/crash_signals.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/diag/debug_server.h"
#include "runtime/diag/freeze_internal.h"
#include "runtime/diag/guest_peek.h"

namespace {

inline constexpr size_t kDumpBuffer = 64 * 1024;
inline constexpr size_t kNameChars = 128;
// Room for the words around the dump's name in the line that reports it.
inline constexpr size_t kSaidExtra = 64;
inline constexpr int kStackFrames = 128;
inline constexpr int kStackSamples = 8;
inline constexpr int kSampleGapMs = 2;
// The main thread stops only while its handler copies its frames; the wait is for the handler to be
// scheduled at all, which on a busy machine can take far longer than the walk itself.
inline constexpr int kCaptureTimeoutMs = 2000;
inline constexpr size_t kSymbolCut = 510;
inline constexpr uint32_t kSrIecBit = 1u << 0;
inline constexpr int kSrIm2Shift = 10;

std::atomic<int> s_dump_in_progress{0};
char s_dump_buf[kDumpBuffer];
pthread_t s_main_thread{};
std::atomic<bool> s_have_main_thread{false};
const int* s_present_slow = nullptr;
const int* s_present_vsync_off = nullptr;

// The caps the sections are written with, in the "caps" object's order.
struct SectionCap {
    const char* name;
    uint32_t cap;
};
constexpr SectionCap kCaps[] = {{"wtrace_all", 262144}, {"wtrace", 65536},      {"frames", 3600},
                                {"sio_pc", 65536},      {"thread", 65536},      {"restore", 65536},
                                {"fn_entry", 65536},    {"dirty_block", 262144}, {"dma_trace", 2048},
                                {"mdec_trace", 1024},   {"irq_trace", 2048}};


void format_dump_header(SafeText& t, const FreezeValues& v, uint32_t kind)
{
    freeze_format_identity(t, v);
    freeze_format_exceptions(t, v);
    freeze_format_port_and_ram(t, v);
    freeze_format_server_and_bails(t);
    t.line_u64(2, "present_slow_count", s_present_slow != nullptr ? uint32_t(*s_present_slow) : 0);
    t.line_i64(2, "present_vsync_disabled", s_present_vsync_off != nullptr ? *s_present_vsync_off : 0);
    t.line_u64(2, "wedge_kind", kind);
    t.key(2, "wedge_kind_name").ch('"').str(freeze_wedge_kind_name(kind)).str("\",\n");
    t.key(2, "caps").ch('{');
    for (size_t i = 0; i < sizeof kCaps / sizeof kCaps[0]; ++i)
        t.str(i == 0 ? "\"" : ",\"").str(kCaps[i].name).str("\":").u64(kCaps[i].cap);
    t.str("},\n");
}

// One walk of the main thread's stack as a JSON list ("[]" when it cannot be taken: no main thread
// known, or the writer is the main thread itself).
void main_stack_json(SafeText& t)
{
    static void* s_frames[kStackFrames];
    int n = 0;
    if (s_have_main_thread.load())
        n = platform::capture_thread_stack(s_main_thread, s_frames, kStackFrames, kCaptureTimeoutMs);
    t.ch('[');
    for (int i = 0; i < n; ++i) {
        const uintptr_t addr = reinterpret_cast<uintptr_t>(s_frames[i]);
        t.str(i == 0 ? "{\"depth\":" : ",{\"depth\":").u64(uint64_t(i)).str(",\"addr\":\"0x").hex(addr, 16).ch('"');
        platform::FrameSymbol sym{};
        if (platform::describe_frame(s_frames[i], &sym)) {
            if (sym.symbol != nullptr) {
                t.str(",\"symbol\":\"");
                for (size_t c = 0; c < kSymbolCut && sym.symbol[c] != '\0'; ++c) {
                    const char ch = sym.symbol[c];
                    t.ch(ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20 ? '_' : ch);
                }
                t.str("\",\"displacement\":").u64(sym.displacement);
            }
            if (sym.module != nullptr && sym.module[0] != '\0') {
                t.str(",\"module\":\"").escaped(sym.module, kSymbolCut, true).str("\",\"rva\":\"0x");
                t.hex(addr - sym.module_base, 1).ch('"');
            }
        }
        t.ch('}');
    }
    t.ch(']');
}

bool on_main_thread() { return s_have_main_thread.load() && pthread_equal(s_main_thread, pthread_self()); }

}  // namespace

void freeze_dump_set_main_thread(pthread_t thread)
{
    platform::install_stack_capture();
    s_main_thread = thread;
    s_have_main_thread = true;
}

void freeze_dump_set_present_counters(const int* slow_count, const int* vsync_disabled)
{
    s_present_slow = slow_count;
    s_present_vsync_off = vsync_disabled;
}

void hb_format_cpu_scratchpad(SafeText& t)
{
    const CPUState* cpu = debug_cpu_ptr;
    auto reg = [cpu](uint32_t CPUState::*field) { return cpu != nullptr ? cpu->*field : 0u; };
    const uint32_t sr = cpu != nullptr ? cpu->cop0[kPsxCop0Sr] : 0;
    t.str("  \"cpu\":{\"pc\":").qword32(reg(&CPUState::pc)).str(",\"hi\":").qword32(reg(&CPUState::hi));
    t.str(",\"lo\":").qword32(reg(&CPUState::lo)).str(",\"sr\":").qword32(sr);
    t.str(",\"cause\":").qword32(cpu != nullptr ? cpu->cop0[kPsxCop0Cause] : 0);
    t.str(",\"epc\":").qword32(cpu != nullptr ? cpu->cop0[kPsxCop0Epc] : 0);
    t.str(",\"iec\":").u64(sr & kSrIecBit).str(",\"im2\":").u64((sr >> kSrIm2Shift) & 1).str(",\"gpr\":[");
    for (int i = 0; i < kPsxGprCount; ++i)
        t.str(i == 0 ? "" : ",").qword32(cpu != nullptr ? cpu->gpr[i] : 0);
    t.str("]}");
    const GuestPeek pad = guest_peek(kScratchpadBase, kScratchpadBytes);
    t.str(",\n  \"scratchpad\":\"").hex_bytes(pad.bytes, pad.len).ch('"');
    GuestPeek peeks[kGuestPeekCount];
    guest_report_peeks(cpu, peeks);
    t.str(",\n  \"ram_peeks\":{");
    for (int i = 0; i < kGuestPeekCount; ++i) {
        t.str(i == 0 ? "\"" : ",\"").str(kGuestPeekNames[i]).str("\":{\"addr\":").qword32(peeks[i].addr);
        t.str(",\"len\":").u64(peeks[i].len).str(",\"hex\":\"").hex_bytes(peeks[i].bytes, peeks[i].len).str("\"}");
    }
    t.ch('}');
}

void freeze_dump_write(const FreezeValues& v, uint32_t kind, const FreezeWatch& watch)
{
    int idle = 0;
    if (!s_dump_in_progress.compare_exchange_strong(idle, 1))
        return;
    // Streamed through the atomic writer's temporary and put in place when whole and flushed, so a
    // reader never sees half a dump.
    char name[kNameChars];
    SafeText n(name, sizeof name - 1);
    n.str("psx_freeze_dump_").str(freeze_backend()).ch('_').i64(v.s.wall).str(".json");
    name[n.size()] = '\0';
    static platform::AtomicFileStream s_stream;
    if (!platform::atomic_stream_begin(&s_stream, name)) {
        s_dump_in_progress = 0;
        return;
    }
    SafeText t(s_dump_buf, kDumpBuffer);
    t.set_drain_fd(s_stream.fd);
    format_dump_header(t, v, kind);
    t.str("  \"heartbeat_ring\":[\n");
    for (int i = 0; i < watch.count; ++i) {
        freeze_format_sample(t, freeze_watch_sample(watch, i));
        t.str(i + 1 < watch.count ? ",\n" : "\n");
    }
    t.str("  ],\n");
    // Device and trace sections. The debug server's rings (write traces, frame history, function entries) exist only once it
    // runs, the serial PC trace and the thread and restore rings are never filled, and the
    // interpreter keeps no dirty-block log: all are empty lists.
    t.str("  \"dma_state\":");
    debug_server_freeze_dump_dma_state_json(t);
    t.str(",\n  \"dma_trace\":");
    debug_server_freeze_dump_dma_trace_json(t);
    t.str(",\n  \"mdec_state\":");
    debug_server_freeze_dump_mdec_state_json(t);
    t.str(",\n  \"mdec_trace\":");
    debug_server_freeze_dump_mdec_trace_json(t);
    t.str(",\n  \"irq_trace\":");
    debug_server_freeze_dump_irq_trace_json(t);
    t.str(",\n");
    static const char* const kEmpty[] = {"wtrace_all", "wtrace", "frame_history", "sio_pc_trace", "thread_trace",
                                         "restore_trace", "fn_entry", "dirty_block"};
    for (const char* section : kEmpty)
        t.str("  \"").str(section).str("\":[],\n");

    t.str("  \"main_stack\":");
    const bool walk_here = !on_main_thread();
    if (kind == kWedgeHardFreeze && walk_here) {
        main_stack_json(t);
        t.str(",\n  \"main_stack_samples\":[]");
    } else {
        t.str("[],\n  \"main_stack_samples\":[");
        if (walk_here && (kind == kWedgeReentryStorm || kind == kWedgeSlowFrames || kind == kWedgeSpinFreeze)) {
            const timespec gap{0, kSampleGapMs * 1000000L};
            for (int i = 0; i < kStackSamples; ++i) {
                if (i != 0)
                    t.ch(',');
                main_stack_json(t);
                nanosleep(&gap, nullptr);
            }
        }
        t.ch(']');
    }
    t.str("\n,\n");
    hb_format_cpu_scratchpad(t);
    t.str("\n}\n");
    t.flush();
    if (platform::atomic_stream_commit(&s_stream)) {
        // Said on standard error, so a dump never lands unnoticed; written straight to the descriptor,
        // as the fatal path may run in a signal handler.
        char said[kNameChars + kSaidExtra];
        SafeText m(said, sizeof said);
        m.str("corvane: freeze watch wrote ").str(name).str(" (").str(freeze_wedge_kind_name(kind)).str(")\n");
        safe_write_all(STDERR_FILENO, m.data(), m.size());
    }
    s_dump_in_progress = 0;
}
