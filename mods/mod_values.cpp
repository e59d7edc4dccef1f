/*
 * Checks and converts the short texts a mod is described with, and turns bytes and numbers back
 * into text. Parsers fill an output or return a value, and report failure through false, an empty
 * optional or an invalid version. Encoding names, widths and limits sit in one table that both
 * name parsing and the range check read. Digests are written through hex_bytes, which gives the
 * form valid_sha256 accepts. The tables are constant, and no call depends on an earlier one.
 */
#include "mods/mod_values.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "runtime/disc/sha256.h"

namespace CorvaneV4 {

namespace {

constexpr const char* kHexDigits = "0123456789abcdef";

struct EncodingInfo {
    const char* text;
    ModValueEncoding value;
    uint64_t width;
    uint64_t max;
};

// Parsing, width and limit lookups read the same rows, so a new encoding needs its row here. The
// first row is also what encoding_info falls back on, so its place matters. The last row is 8
// bytes wide because its 32-bit value is spread over two 4-byte instructions.
constexpr std::array<EncodingInfo, 4> kEncodings{{
    {"u8", ModValueEncoding::u8, 1, 0xFF},
    {"u16le", ModValueEncoding::u16le, 2, 0xFFFF},
    {"u32le", ModValueEncoding::u32le, 4, 0xFFFFFFFF},
    {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32, 8, 0xFFFFFFFF},
}};

struct PredicateInfo {
    const char* text;
    ModIntegerPredicateOp value;
};

constexpr std::array<PredicateInfo, 6> kPredicates{{
    {"eq", ModIntegerPredicateOp::eq},
    {"ne", ModIntegerPredicateOp::ne},
    {"lt", ModIntegerPredicateOp::lt},
    {"le", ModIntegerPredicateOp::le},
    {"gt", ModIntegerPredicateOp::gt},
    {"ge", ModIntegerPredicateOp::ge},
}};

// MIPS primary opcodes of the two instructions whose immediates carry a 32-bit value.
constexpr uint32_t kOpcodeLui = 15;
constexpr uint32_t kOpcodeOri = 13;

bool is_hex_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_digits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A run of digits as a non-negative 64-bit signed value; false when it does not fit.
bool parse_digits(std::string_view text, int64_t& out)
{
    if (!is_digits(text))
        return false;
    int64_t value = 0;
    for (char c : text) {
        const int64_t digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. With value
        // 922337203685477580 the limit for digit 7 is that same number and passes, giving the
        // 64-bit maximum; for digit 8 the limit is one lower and the text is refused.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

const EncodingInfo& encoding_info(ModValueEncoding encoding)
{
    for (const EncodingInfo& info : kEncodings)
        if (info.value == encoding)
            return info;
    return kEncodings[0];
}

}  // namespace

bool valid_id(std::string_view text)
{
    if (text.empty() || text.size() > kModMaxIdLength || text.front() == '.' || text.back() == '.')
        return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Uppercase digits are refused, so equal digests are equal texts and can be compared as strings.
bool valid_sha256(std::string_view text)
{
    if (text.size() != 2 * kPsxSha256DigestSize)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool parse_hex_bytes(std::string_view text, std::vector<uint8_t>& out)
{
    std::string digits;
    for (char c : text)
        if (c != '_' && !is_hex_space(c))
            digits.push_back(c);
    // Separators are gone by now, so pairs may straddle them: "1 2_3 4" gives 0x12 and 0x34. An
    // even count keeps digits[i + 1] in range below.
    if (digits.size() % 2 != 0)
        return false;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int high = hex_value(digits[i]);
        const int low = hex_value(digits[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(uint8_t(high * 16 + low));
    }
    out = std::move(bytes);
    return true;
}

bool parse_canonical_int64(std::string_view text, int64_t& out)
{
    const std::string copy(text);
    if (copy.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it, so an older ERANGE would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(copy.c_str(), &end, 10);
    if (end == copy.c_str() || errno == ERANGE || *end != '\0')
        return false;
    out = value;
    // strtoll also takes blanks, "+" and leading zeros; writing the number back exposes them, as
    // "007" returns as "7". A NUL inside the text fails too, because the lengths differ. out is
    // already written here, so callers must go by the result.
    return copy == std::to_string(value);
}

SemanticVersion parse_semver(std::string_view text)
{
    SemanticVersion result;
    std::string_view core = text;
    const size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        core = text.substr(0, dash);
        result.prerelease = std::string(text.substr(dash + 1));
        if (result.prerelease.find_first_of("/\\") != std::string::npos)
            return SemanticVersion{};
    }
    int64_t* numbers[3] = {&result.major, &result.minor, &result.patch};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t dot = core.find('.', start);
        const bool last = i == 2;
        if (last != (dot == std::string_view::npos))
            return SemanticVersion{};
        const std::string_view part = core.substr(start, last ? std::string_view::npos : dot - start);
        if (!parse_digits(part, *numbers[i]))
            return SemanticVersion{};
        start = dot + 1;
    }
    result.valid = true;
    return result;
}

bool valid_option_value(const ModOption& option, std::string_view text)
{
    switch (option.type) {
    case ModOptionType::boolean:
        return text == "true" || text == "false";
    case ModOptionType::choice:
        for (const ModChoice& choice : option.choices)
            if (choice.value == text)
                return true;
        return false;
    case ModOptionType::integer: {
        int64_t value = 0;
        if (!parse_canonical_int64(text, value) || value < option.min || value > option.max || option.step < 1)
            return false;
        // min <= value here, so the unsigned difference is exact.
        const uint64_t difference = uint64_t(value) - uint64_t(option.min);
        // Steps count from min, not from zero: with min 1 and step 2, "3" is accepted and "4" is
        // not. The test above has already ruled out a zero divisor.
        return difference % uint64_t(option.step) == 0;
    }
    }
    return false;
}

bool holds_control_byte(std::string_view text)
{
    constexpr unsigned char kFirstPrintable = 0x20;
    constexpr unsigned char kDelete = 0x7F;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control bytes, refusing non-ASCII text.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < kFirstPrintable || static_cast<unsigned char>(c) == kDelete)
            return true;
    return false;
}

bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Both ends are held against the limits before adding, because the sums below must not
    // overflow.
    if (addend > 0 && (option.min > kMax - addend || option.max > kMax - addend))
        return false;
    if (addend < 0 && (option.min < kMin - addend || option.max < kMin - addend))
        return false;
    if (option.min + addend < 0)
        return false;
    // For u8 with max 250, addend 5 gives 255 and fits, addend 6 gives 256 and does not. A
    // negative sum would become a huge unsigned number and fail as well.
    return uint64_t(option.max + addend) <= encoding_max(encoding);
}

bool linked_lui_ori(uint32_t w0, uint32_t w1)
{
    // The top six bits are the opcode, followed by five bits each for rs and rt. 0x3C048001 and
    // 0x34841234 pass: LUI into register 4, then ORI of register 4 into itself, which together
    // load 0x80011234. Register 0 is refused because it discards writes.
    const uint32_t lui_rs = (w0 >> 21) & 31;
    const uint32_t rt = (w0 >> 16) & 31;
    if ((w0 >> 26) != kOpcodeLui || lui_rs != 0 || rt == 0)
        return false;
    return (w1 >> 26) == kOpcodeOri && ((w1 >> 21) & 31) == rt && ((w1 >> 16) & 31) == rt;
}

uint64_t encoding_width(ModValueEncoding encoding) { return encoding_info(encoding).width; }
uint64_t encoding_max(ModValueEncoding encoding) { return encoding_info(encoding).max; }

std::optional<ModValueEncoding> parse_value_encoding(std::string_view text)
{
    for (const EncodingInfo& info : kEncodings)
        if (text == info.text)
            return info.value;
    return std::nullopt;
}

std::optional<ModIntegerPredicateOp> parse_integer_predicate_op(std::string_view text)
{
    for (const PredicateInfo& info : kPredicates)
        if (text == info.text)
            return info.value;
    return std::nullopt;
}

// Judges the name and does not return the folded form. "a/./b/../c" folds to a and c and passes;
// "a/../../b" fails at the second "..", and "a/.." fails at the end because nothing is left.
bool safe_archive_name(std::string_view text)
{
    if (text.empty() || text.size() > kModMaxArchiveNameLength)
        return false;
    if (text[0] == '/' || text[0] == '\\')
        return false;
    const char first = text[0];
    if (text.size() >= 2 && text[1] == ':' && ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
        return false;

    // Lexical normalisation: "." parts vanish, a name followed by ".." folds away. An empty part
    // (a doubled or trailing separator) or a ".." that cannot fold makes the name unsafe.
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t sep = text.find_first_of("/\\", start);
        const std::string_view part = text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        if (part.empty())
            return false;
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (part != ".") {
            parts.push_back(part);
        }
        if (sep == std::string_view::npos)
            break;
        start = sep + 1;
    }
    return !parts.empty();
}

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error)
{
    auto fail = [&](const std::string& sentence) {
        if (error)
            *error = sentence;
        return false;
    };
    std::error_code ec;
    // A directory is ruled out first because some platforms let fopen open one. The overload with
    // ec reports trouble without throwing.
    FILE* f = std::filesystem::is_directory(path, ec) ? nullptr : std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return fail("cannot open " + path.string());
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    // A failed seek or tell leaves -1 and takes this exit too. The limit is applied before the
    // buffer is allocated.
    if (length < 0 || uint64_t(length) > kModMaxFileSize) {
        std::fclose(f);
        return fail("archive is too large");
    }
    std::vector<uint8_t> data(static_cast<size_t>(length));
    // An empty file succeeds with no bytes; a read shorter than the measured length is a failure.
    const bool read_ok = std::fseek(f, 0, SEEK_SET) == 0 &&
                         (data.empty() || std::fread(data.data(), 1, data.size(), f) == data.size());
    std::fclose(f);
    if (!read_ok)
        return fail("cannot read " + path.string());
    bytes = std::move(data);
    return true;
}

std::string sha256_text(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> digest(kPsxSha256DigestSize);
    psx_sha256_compute(data, size, digest.data());
    return hex_bytes(digest);
}

std::string fingerprint_text(const std::string& text)
{
    return sha256_text(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string hex_bytes(const std::vector<uint8_t>& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text.push_back(kHexDigits[b >> 4]);
        text.push_back(kHexDigits[b & 15]);
    }
    return text;
}

std::string hex_u64(uint64_t value)
{
    // Sixteen digits for the largest 64-bit value and the terminating NUL.
    char buffer[17];
    std::snprintf(buffer, sizeof(buffer), "%llx", static_cast<unsigned long long>(value));
    return buffer;
}

}  // namespace CorvaneV4
