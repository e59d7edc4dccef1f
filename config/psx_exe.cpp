/*
 * Turns the bytes of a PS-X EXE image into a header and payload that agree with each other and
 * with the console's RAM. A file is read whole and passed to the buffer parser, which decodes the
 * header, normalises its addresses, validates it, checks the total size, copies the payload and
 * then validates the pair. A separate step can afterwards shorten the payload to a bound from
 * static analysis. Failures travel as a false or empty result, with the reason in an optional
 * string.
 */
#include "config/psx_exe.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "config/mips_fields.h"
#include "platform/byte_io.h"

namespace Corvane {

namespace {

constexpr std::string_view kMagic = "PS-X EXE";
// The header plus one word of payload.
constexpr size_t kMinimumImageSize = kPsxExeHeaderSize + 4;
constexpr uint32_t kKseg0Base = 0x80000000u;
// The end of the whole 512 MiB segment, not of RAM; validate_header tests the RAM limit separately
// through kRamEnd.
constexpr uint32_t kKseg0Last = 0x9FFFFFFFu;
constexpr uint32_t kRamSize = 0x200000u;
constexpr uint32_t kRamEnd = kKseg0Base + kRamSize;
// Header words holding a RAM address written without segment bits lie in this range.
constexpr uint32_t kBareRamFirst = 1;
constexpr uint32_t kBareRamLast = kRamSize - 1;
constexpr uint32_t kPageSize = 0x1000u;

template <typename... Args>
bool fail(std::string* error, fmt::format_string<Args...> text, Args&&... args)
{
    // A null error is allowed and drops the text. The constant false result lets a check fail and
    // report in one return statement.
    if (error)
        *error = fmt::format(text, std::forward<Args>(args)...);
    return false;
}

// 0x00010000 becomes 0x80010000. Zero stays zero, so an unset field does not turn into an address,
// and a word that already has segment bits lies above the range and passes unchanged.
uint32_t normalise_word(uint32_t word)
{
    return (word >= kBareRamFirst && word <= kBareRamLast) ? (word | kKseg0Base) : word;
}

// Makes bare RAM addresses KSEG0 addresses, so everything downstream sees one form.
void normalise_header(PS1ExeHeader& h)
{
    for (uint32_t* word : {&h.initial_pc, &h.initial_gp, &h.load_address, &h.bss_start, &h.stack_base,
                           &h.stack_offset, &h.reserved_word})
        *word = normalise_word(*word);
}

bool in_kseg0(uint32_t address) { return address >= kKseg0Base && address <= kKseg0Last; }

// The sum is 32 bits wide. It cannot wrap once the load address is known to be in KSEG0 and the
// size to be at most 2 MiB, so validate_header tests both before calling this.
uint32_t end_of_code(const PS1ExeHeader& h) { return h.load_address + h.payload_size; }

}  // namespace

PS1ExeHeader read_ps1_exe_header(const uint8_t* bytes)
{
    // The reads below must stay in the order of the file layout, since each one advances the
    // reader. Two 8-byte fields, eleven words and 1988 reserved bytes add up to exactly 2048.
    platform::ByteReader in(bytes, kPsxExeHeaderSize);
    PS1ExeHeader h;
    in.bytes(h.magic.data(), h.magic.size());
    in.bytes(h.zero.data(), h.zero.size());
    h.initial_pc = in.u32();
    h.initial_gp = in.u32();
    h.load_address = in.u32();
    h.payload_size = in.u32();
    h.data_start = in.u32();
    h.data_size = in.u32();
    h.bss_start = in.u32();
    h.bss_size = in.u32();
    h.stack_base = in.u32();
    h.stack_offset = in.u32();
    h.reserved_word = in.u32();
    in.bytes(h.reserved.data(), h.reserved.size());
    return h;
}

bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string* error)
{
    // The field has no terminating NUL, so its length is given explicitly and all eight bytes take
    // part in the comparison.
    const std::string_view magic(reinterpret_cast<const char*>(h.magic.data()), h.magic.size());
    if (magic != kMagic) {
        // Cuts the text shown at the first NUL. When there is none, find returns npos and min
        // brings it back to the full eight bytes.
        const std::string_view shown = magic.substr(0, std::min(magic.find('\0'), magic.size()));
        return fail(error, "Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'", shown);
    }
    // Addresses are not normalised here: a direct caller that passes a bare load address such as
    // 0x00010000 is refused, while parse_buffer converts it beforehand.
    if (!in_kseg0(h.load_address))
        return fail(error, "Invalid load address 0x{:08X}. Must be in KSEG0 (0x80000000-0x9FFFFFFF)",
                    h.load_address);
    if (h.payload_size == 0)
        return fail(error, "Invalid file size: 0 bytes");
    if (h.payload_size > kRamSize)
        return fail(error, "Suspicious file size: {} bytes (> 2MB). PS1 only has 2MB RAM", h.payload_size);
    const uint32_t end = end_of_code(h);
    // A load address of 0x801FF000 with 0x2000 bytes ends at 0x80201000 and is refused; an end of
    // exactly 0x80200000 passes.
    if (end > kRamEnd)
        return fail(error, "Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x80200000)", h.load_address,
                    end);
    if (!in_kseg0(h.initial_pc))
        return fail(error, "Invalid entry point 0x{:08X}. Must be in KSEG0", h.initial_pc);
    // The end is exclusive: a load at 0x80010000 with 0x800 bytes does not contain 0x80010800.
    // Such an image still parses, but apply_static_analysis_bound refuses it later.
    if (h.initial_pc < h.load_address || h.initial_pc >= end) {
        // Overlay-loading games start outside their first image; that is allowed, but worth noting.
        fail(error,
             "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may indicate "
             "overlay-based loading.",
             h.initial_pc, h.load_address, end);
    }
    return true;
}

bool PS1Executable::validate(std::string* error) const
{
    // Checked again here so that the result also holds for an object that was filled or changed
    // outside parse_buffer.
    if (!PS1ExeParser::validate_header(header, error))
        return false;
    if (payload.size() != header.payload_size)
        return fail(error, "Code data size mismatch: header specifies {} bytes, got {}", header.payload_size,
                    payload.size());
    const uint32_t load = header.load_address;
    const uint32_t end = end_of_code(header);
    const uint32_t bss_end = header.bss_start + header.bss_size;
    // An empty BSS, or one that starts at or past the end of the payload, cannot touch loaded
    // bytes, so there is nothing to compare.
    if (header.bss_size == 0 || header.bss_start >= end)
        return true;
    if (header.bss_start < load)
        return fail(error, "BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                    header.bss_start, bss_end, load, end);
    // A BSS that starts inside the payload is zeroed at run time, so the file must hold only zeros from
    // there on, whatever the BSS size says.
    const auto first = payload.begin() + (header.bss_start - load);
    // With a load address of 0x80010000 and a BSS at 0x80010400, the scan starts at payload offset
    // 0x400. The checks above guarantee that this offset lies inside the payload.
    if (std::any_of(first, payload.end(), [](uint8_t b) { return b != 0; }))
        return fail(error, "BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                    header.bss_start, bss_end, load, end);
    return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path, std::string* error)
{
    // A folder opens as a stream on Linux but has no size to speak of: treat it as unopenable.
    std::error_code ec;
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, ec))
        in.open(path, std::ios::binary);
    if (!in.is_open()) {
        fail(error, "Failed to open file: {}", path.string());
        return std::nullopt;
    }
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // The size is tested before the buffer is allocated. On an error file_size returns a huge
    // value, so the message prints 0 instead.
    if (ec || size < kMinimumImageSize) {
        fail(error, "File too small: {} bytes (minimum 2052 bytes)", ec ? 0 : size);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A read that comes up short sets the stream's fail state, so a file that shrank after its
    // size was taken ends here.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
        fail(error, "Failed to read file");
        return std::nullopt;
    }
    return parse_buffer(bytes, error);
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(std::span<const uint8_t> bytes, std::string* error)
{
    if (bytes.size() < kMinimumImageSize) {
        fail(error, "Buffer too small: {} bytes (minimum 2052 bytes)", bytes.size());
        return std::nullopt;
    }
    PS1Executable exe;
    exe.header = read_ps1_exe_header(bytes.data());
    // Has to come before validation, which accepts KSEG0 addresses and no bare ones.
    normalise_header(exe.header);
    if (!validate_header(exe.header, error))
        return std::nullopt;
    const uint64_t expected_total = uint64_t(kPsxExeHeaderSize) + exe.header.payload_size;
    // The match is exact in both directions: a header with payload_size 0x800 needs 4096 bytes,
    // and trailing data is refused just like a truncated image.
    if (expected_total != bytes.size()) {
        fail(error, "File size mismatch: header specifies {} bytes total (2048 + {}), got {}", expected_total,
             exe.header.payload_size, bytes.size());
        return std::nullopt;
    }
    exe.payload.assign(bytes.begin() + kPsxExeHeaderSize, bytes.end());
    if (!exe.validate(error))
        return std::nullopt;
    return exe;
}

bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string* error)
{
    PS1ExeHeader& h = exe.header;
    if (text_size == 0)
        return fail(error, "game.text_size must be nonzero");
    if (text_size % CorvaneV4::mips::kInstructionBytes != 0)
        return fail(error, "game.text_size 0x{:X} is not instruction-aligned", text_size);
    // Added in 64 bits because text_size is unchecked so far: 0x80010000 + 0xFFFF0000 would wrap
    // to 0x80000000 in 32 bits and pass.
    if (uint64_t(h.load_address) + text_size > kRamEnd)
        return fail(error, "game.text_size 0x{:X} extends past PS1 RAM", text_size);
    // The smaller size counts, since a page-rounded text_size reaches past the payload and an
    // entry point there would have no bytes behind it.
    const uint64_t covered_end = uint64_t(h.load_address) + std::min(text_size, h.payload_size);
    if (h.initial_pc < h.load_address || h.initial_pc >= covered_end)
        return fail(error, "game.text_size 0x{:X} excludes entry_pc 0x{:08X}", text_size, h.initial_pc);
    // Tested before the page rule, so a bound equal to the full payload passes even when it is not
    // a multiple of 4 KiB.
    if (text_size == h.payload_size)
        return true;
    if (text_size < h.payload_size) {
        if (text_size % kPageSize != 0)
            return fail(error, "truncated game.text_size 0x{:X} must be 4 KiB page-aligned", text_size);
        if (exe.payload.size() != h.payload_size)
            return fail(error, "cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                        exe.payload.size(), h.payload_size);
        // Header and payload shrink together, which keeps the size comparison in
        // PS1Executable::validate true.
        h.payload_size = text_size;
        exe.payload.resize(text_size);
        return true;
    }
    // A payload of 0x1800 bytes rounds up to 0x2000. A text_size of 0x2000 is then accepted and
    // the executable stays as it is, with no padding added; 0x3000 is refused.
    const uint64_t page_rounded = (uint64_t(h.payload_size) + kPageSize - 1) / kPageSize * kPageSize;
    if (text_size == page_rounded)
        return true;
    return fail(error,
                "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical page-rounded "
                "reservation",
                text_size, h.payload_size);
}

}  // namespace Corvane
