// Field readers shared by the configuration files. A key of the wrong TOML type raises the TOML
// library's own type error; an absent key gives the fallback.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <toml.hpp>

namespace CorvaneV4::toml_fields {

// The member `key` of a table, or null when it is absent.
inline const toml::value* member(const toml::value& table, const std::string& key)
{
    const auto& t = table.as_table();
    const auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

// The sub-table `key`, or null when it is absent.
inline const toml::value* table_member(const toml::value& table, const std::string& key)
{
    const toml::value* v = member(table, key);
    if (v)
        v->as_table();
    return v;
}

inline bool get_bool(const toml::value& table, const std::string& key, bool fallback)
{
    const toml::value* v = member(table, key);
    return v ? v->as_boolean() : fallback;
}

inline int64_t get_int(const toml::value& table, const std::string& key, int64_t fallback)
{
    const toml::value* v = member(table, key);
    return v ? v->as_integer() : fallback;
}

// An optional integer that also falls back when written with another TOML type.
inline int64_t get_int_lenient(const toml::value& table, const std::string& key, int64_t fallback)
{
    const toml::value* v = member(table, key);
    return v && v->is_integer() ? v->as_integer() : fallback;
}

inline std::string get_string(const toml::value& table, const std::string& key, const std::string& fallback)
{
    const toml::value* v = member(table, key);
    return v ? v->as_string().str : fallback;
}

uint32_t get_hex(const toml::value& table, const std::string& key, std::string_view field, uint32_t fallback);
uint32_t hex_value(const toml::value& value, std::string_view field);
// A hex list kept in file order; empty when absent.
std::vector<uint32_t> get_hex_list(const toml::value& table, const std::string& key, std::string_view field);

// Parses a whole TOML file. A folder in place of the file fails as a file that cannot be opened
// (the library would try to read it and fail on a bogus size). A file that is not valid UTF-8 is
// refused before the library sees it (TOML documents are UTF-8, and the library reads past the end
// of its buffer on some malformed sequences).
toml::value parse_file(const std::filesystem::path& path);
// The same for the description files, whose syntax errors read "TOML syntax error in {path}: {why}".
toml::value parse_description(const std::filesystem::path& path);

// A path of the file resolved against the project root and made absolute.
std::filesystem::path resolve_path(const std::filesystem::path& project_root, const std::string& text);

std::string lowercase(std::string text);

inline bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> text, Args&&... args)
{
    throw std::runtime_error(fmt::format(text, std::forward<Args>(args)...));
}

}  // namespace CorvaneV4::toml_fields
