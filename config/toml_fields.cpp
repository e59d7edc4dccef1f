#include "config/toml_fields.h"

#include <cctype>

#include "config/parse_hex.h"

namespace CorvaneV4::toml_fields {

uint32_t hex_value(const toml::value& value, std::string_view field)
{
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
    if (std::filesystem::is_directory(path, ec))
        throw std::runtime_error("toml::parse: file open error -> " + path.string());
    return toml::parse(path);
}

toml::value parse_description(const std::filesystem::path& path)
{
    try {
        return parse_file(path);
    } catch (const toml::syntax_error& e) {
        fail("TOML syntax error in {}: {}", path.string(), e.what());
    }
}

std::filesystem::path resolve_path(const std::filesystem::path& project_root, const std::string& text)
{
    return std::filesystem::absolute(project_root / std::filesystem::path(text));
}

std::string lowercase(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace CorvaneV4::toml_fields
