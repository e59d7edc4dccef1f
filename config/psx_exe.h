// The console's executable format: a 2048-byte header followed by the payload that the BIOS copies
// into RAM. The parser validates an image against the 2 MiB of RAM; it never throws for bad input and
// reports the reason as one sentence in a caller-supplied string.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Corvane {

inline constexpr size_t kPsxExeHeaderSize = 2048;
inline constexpr size_t kPsxExeMagicSize = 8;
// Everything after the first word of the reserved area (0x03C up to the end of the header).
inline constexpr size_t kPsxExeReservedSize = 1988;

// The header, little-endian words at fixed offsets; kept field by field.
struct PS1ExeHeader {
    std::array<uint8_t, kPsxExeMagicSize> magic{};  // 0x000 "PS-X EXE"
    std::array<uint8_t, 8> zero{};                  // 0x008
    uint32_t initial_pc = 0;                        // 0x010
    uint32_t initial_gp = 0;                        // 0x014
    uint32_t load_address = 0;                      // 0x018
    uint32_t payload_size = 0;                      // 0x01C
    uint32_t data_start = 0;                        // 0x020
    uint32_t data_size = 0;                         // 0x024
    uint32_t bss_start = 0;                         // 0x028
    uint32_t bss_size = 0;                          // 0x02C
    uint32_t stack_base = 0;                        // 0x030
    uint32_t stack_offset = 0;                      // 0x034
    uint32_t reserved_word = 0;                     // 0x038, the stack default of game.toml
    std::array<uint8_t, kPsxExeReservedSize> reserved{};  // 0x03C, region marker text and padding
};

// Reads the header fields from the first kPsxExeHeaderSize bytes of `bytes`.
PS1ExeHeader read_ps1_exe_header(const uint8_t* bytes);

struct PS1Executable {
    PS1ExeHeader header;
    std::vector<uint8_t> payload;

    bool validate(std::string* error) const;
};

class PS1ExeParser {
public:
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path, std::string* error);
    static std::optional<PS1Executable> parse_buffer(std::span<const uint8_t> bytes, std::string* error);
    // May write a warning into `error` and still return true: judge success by the result alone.
    static bool validate_header(const PS1ExeHeader& header, std::string* error);
};

// Trims or confirms the executable's text size against a bound found by static analysis.
bool apply_static_analysis_bound(PS1Executable& executable, uint32_t text_size, std::string* error);

}  // namespace Corvane
