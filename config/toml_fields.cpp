/*
 * Turns TOML values and whole files into the forms the configuration readers need, and throws on
 * bad input. The hex getters look a key up with member and pass what they find to hex_value, so
 * one place decides what a hex field may hold. parse_file loads all the bytes, checks them as
 * UTF-8 and only then gives that same text to the library; parse_description wraps it and rewords
 * two kinds of failure. No state is kept between calls.
 */
#include "config/toml_fields.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "config/parse_hex.h"

namespace CorvaneV4::toml_fields {

namespace {

// A document that is not UTF-8; reported like a syntax error.
struct InvalidUtf8 : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bytes of the sequence that `lead` starts and the smallest code point it may encode; 0 for a byte
// that cannot start one.
int sequence_length(unsigned char lead, uint32_t* min_code)
{
    if (lead < 0x80) {
        *min_code = 0;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        *min_code = 0x80;
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        *min_code = 0x800;
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        *min_code = 0x10000;
        return 4;
    }
    // Continuation bytes (0x80 to 0xBF) and 0xF8 to 0xFF end here, with min_code left as it was.
    return 0;
}

constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr uint32_t kSurrogateFirst = 0xD800;
constexpr uint32_t kSurrogateLast = 0xDFFF;

// The offset of the first byte that breaks UTF-8 (overlong forms, surrogates and code points
// beyond U+10FFFF included), or npos.
size_t invalid_utf8_offset(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        uint32_t min_code = 0;
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int length = sequence_length(lead, &min_code);
        if (length == 0 || text.size() - i < size_t(length))
            return i;
        // The shift leaves only the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths
        // 2, 3 and 4. For C3 A9 that is 0x03, and the loop then makes it 0xE9.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return i;
            code = (code << 6) | (next & 0x3F);
        }
        // C0 80 decodes to 0, below the 0x80 minimum for two bytes, so it is refused as overlong.
        // Leads 0xF5 to 0xF7 pass sequence_length and are stopped here by the upper limit.
        if (code < min_code || code > kMaxCodePoint || (code >= kSurrogateFirst && code <= kSurrogateLast))
            return i;
        i += size_t(length);
    }
    return std::string_view::npos;
}

}  // namespace

uint32_t hex_value(const toml::value& value, std::string_view field)
{
    // Hex fields must be quoted in the file: a bare 0x1000 is a TOML integer, and as_string throws
    // on it.
    return parse_hex(value.as_string().str, field);
}

uint32_t get_hex(const toml::value& table, const std::string& key, std::string_view field, uint32_t fallback)
{
    const toml::value* v = member(table, key);
    return v ? hex_value(*v, field) : fallback;
}

std::vector<uint32_t> get_hex_list(const toml::value& table, const std::string& key, std::string_view field)
{
    std::vector<uint32_t> out;
    const toml::value* v = member(table, key);
    if (!v)
        return out;
    for (const toml::value& element : v->as_array())
        out.push_back(hex_value(element, field));
    return out;
}

toml::value parse_file(const std::filesystem::path& path)
{
    std::error_code ec;
    std::ifstream in;
    if (!std::filesystem::is_directory(path, ec))
        in.open(path, std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("toml::parse: file open error -> " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    const size_t bad = invalid_utf8_offset(text);
    if (bad != std::string_view::npos)
        throw InvalidUtf8("not UTF-8 text (byte " + std::to_string(bad) + ")");
    std::istringstream stream(text);
    return toml::parse(stream, path.string());
}

toml::value parse_description(const std::filesystem::path& path)
{
    try {
        // A file that cannot be opened raises a plain runtime_error, which neither handler
        // matches, so it keeps its own message.
        return parse_file(path);
    } catch (const toml::syntax_error& e) {
        fail("TOML syntax error in {}: {}", path.string(), e.what());
    } catch (const InvalidUtf8& e) {
        fail("TOML syntax error in {}: {}", path.string(), e.what());
    }
}

std::filesystem::path resolve_path(const std::filesystem::path& project_root, const std::string& text)
{
    // When the text is itself an absolute path, operator/ discards project_root and the text
    // stands alone.
    return std::filesystem::absolute(project_root / std::filesystem::path(text));
}

std::string lowercase(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace CorvaneV4::toml_fields
