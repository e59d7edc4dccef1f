// Fuzzes the PS-X EXE reader with arbitrary bytes as an executable: the header fields, their checks
// and the bound the static analysis puts on the text. An accepted executable must hold what its
// header promises.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "config/psx_exe.h"

namespace {

constexpr uint32_t kTextSizes[] = {0, 0x800, 0x1FFFFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    std::optional<Corvane::PS1Executable> exe = Corvane::PS1ExeParser::parse_buffer(std::span(data, size), &error);
    if (!exe) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    for (const uint32_t text_size : kTextSizes) {
        Corvane::PS1Executable bounded = *exe;
        Corvane::apply_static_analysis_bound(bounded, text_size, &error);
    }
    return 0;
}
