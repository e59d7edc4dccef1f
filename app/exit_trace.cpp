/*
 * Formats the final CPU registers, the recent calls and the stack words as JSON and writes them to
 * a file. write_exit_trace fetches the call count and ring, exit_trace_text builds the whole text
 * in memory, and exit_trace_peek_word supplies each stack value.
 */
#include "app/exit_trace.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "runtime/core/memory.h"

namespace {

inline constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
inline constexpr uint32_t kRamMirrorEnd = 0x00800000;  // RAM and its three mirrors

void append(std::string* out, const char* fmt, auto... args)
{
    // Each formatted piece must fit in 255 characters: snprintf cuts the rest without notice,
    // which would leave broken JSON.
    char line[256];
    std::snprintf(line, sizeof line, fmt, args...);
    *out += line;
}

}  // namespace

uint32_t exit_trace_peek_word(uint32_t address)
{
    // Segment bits and the low two bits are dropped, so 0x80010007 reads the word at 0x00010004.
    const uint32_t phys = address & kPhysicalMask & ~3u;
    if (phys < kRamMirrorEnd)
        return platform::le_get_u32(memory_get_ram_ptr() + (phys & kPsxRamOffsetMask));
    if (phys >= kPsxScratchpadBase && phys <= kPsxScratchpadEnd)
        return platform::le_get_u32(memory_get_scratchpad_ptr() + (phys - kPsxScratchpadBase));
    return 0;
}

std::string exit_trace_text(const CPUState& cpu, uint64_t seq, const FnTraceEntry* ring)
{
    std::string out = "{\n";
    append(&out, "  \"final_pc\": \"0x%08X\",\n", cpu.pc);
    append(&out, "  \"final_ra\": \"0x%08X\",\n", cpu.gpr[kPsxRegRa]);
    append(&out, "  \"final_sp\": \"0x%08X\",\n", cpu.gpr[kPsxRegSp]);
    append(&out, "  \"fntrace_seq\": %" PRIu64 ",\n", seq);
    out += "  \"tail\": [\n";
    const uint64_t n = ring != nullptr ? std::min<uint64_t>(seq, kExitTraceTailMax) : 0;
    for (uint64_t i = 0; i < n; ++i) {
        // Runs from the oldest kept call to the newest: with seq at 1000, the 128 entries are 872
        // to 999, each wrapped to its ring slot.
        const uint64_t s = seq - n + i;
        const FnTraceEntry& e = ring[s % kFnTraceRingSize];
        append(&out,
               "    {\"seq\":%" PRIu64
               ",\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
               s, e.frame, e.pc, e.ra, e.sp, e.a0, e.a1, i + 1 < n ? "," : "");
    }
    out += "  ],\n";
    out += "  \"stack\": [\n";
    // Below address 0 there is no stack: the window starts at 0 rather than wrapping to the top.
    const uint32_t sp = cpu.gpr[kPsxRegSp];
    // A stack pointer of 0x801FFF00 gives a window from 0x801FFEC0 to the word at 0x801FFF5C.
    const uint32_t first = (sp >= kExitTraceStackBelow ? sp - kExitTraceStackBelow : 0) & ~3u;
    for (uint32_t i = 0; i < kExitTraceStackWords; ++i) {
        const uint32_t addr = first + 4 * i;
        append(&out, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, exit_trace_peek_word(addr),
               i + 1 < kExitTraceStackWords ? "," : "");
    }
    out += "  ]\n";
    out += "}\n";
    return out;
}

bool write_exit_trace(const std::filesystem::path& path, const CPUState& cpu)
{
    std::string error;
    return platform::write_file_atomic(path, exit_trace_text(cpu, fntrace_seq(), fntrace_ring()), &error);
}
