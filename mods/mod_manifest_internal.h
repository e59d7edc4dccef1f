// The manifest reader's pieces: TOML look-ups with the reader's strict and lenient rules, and the
// readers of the change arrays. Every check throws a runtime error carrying its sentence.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <toml.hpp>

#include "config/toml_fields.h"

#include "mods/mod_package.h"

namespace CorvaneV4::manifest {

[[noreturn]] inline void fail(const std::string& sentence) { throw std::runtime_error(sentence); }

inline void check(bool ok, const char* sentence)
{
    if (!ok)
        fail(sentence);
}

using toml_fields::member;

inline bool has(const toml::value& table, const std::string& key) { return member(table, key) != nullptr; }

// Required keys: a missing key or a wrong type raises the library's error.
inline std::string required_string(const toml::value& table, const std::string& key)
{
    return toml::find(table, key).as_string().str;
}
inline int64_t required_int(const toml::value& table, const std::string& key) { return toml::find(table, key).as_integer(); }
inline bool required_bool(const toml::value& table, const std::string& key) { return toml::find(table, key).as_boolean(); }

// Optional keys: absent gives the fallback, a wrong type still fails.
inline std::string optional_string(const toml::value& table, const std::string& key, const std::string& fallback = {})
{
    return toml_fields::get_string(table, key, fallback);
}

// Lenient keys: absent or of another type gives the fallback.
inline std::string lenient_string(const toml::value& table, const std::string& key, const std::string& fallback = {})
{
    const toml::value* v = member(table, key);
    return v && v->is_string() ? v->as_string().str : fallback;
}
inline int64_t lenient_int(const toml::value& table, const std::string& key, int64_t fallback)
{
    return toml_fields::get_int_lenient(table, key, fallback);
}
inline bool lenient_bool(const toml::value& table, const std::string& key, bool fallback)
{
    const toml::value* v = member(table, key);
    return v && v->is_boolean() ? v->as_boolean() : fallback;
}

// The tables of an array key (empty when absent); an element that is no table raises the library's error.
inline std::vector<const toml::value*> tables(const toml::value& table, const std::string& key)
{
    std::vector<const toml::value*> out;
    const toml::value* v = member(table, key);
    if (!v)
        return out;
    for (const toml::value& element : v->as_array()) {
        element.as_table();
        out.push_back(&element);
    }
    return out;
}

// The first key of a sub-table outside `allowed`, reported after `what`.
inline void check_keys(const toml::value& table, std::initializer_list<const char*> allowed, const std::string& what)
{
    for (const auto& [key, value] : table.as_table()) {
        bool known = false;
        for (const char* name : allowed)
            known = known || key == name;
        if (!known)
            fail(what + key);
    }
}

// The integer option of `feature` with id `option`, or null.
inline const ModOption* integer_option(const ModPackage& package, const std::string& feature,
                                       const std::string& option)
{
    const ModOption* o = find_option(package, feature, option);
    return o && o->type == ModOptionType::integer ? o : nullptr;
}

// Reads when_option, when_value and when into `conditions`; `name` starts the sentences.
void read_conditions(const toml::value& entry, const ModPackage& package, const std::string& feature,
                     ModConditions& conditions, const std::string& name);

void read_patches(const toml::value& root, ModPackage& out, bool legacy);
void read_overlays(const toml::value& root, ModPackage& out, bool legacy);
void read_plugins(const toml::value& root, ModPackage& out, bool legacy);
void read_derived_discs(const toml::value& root, ModPackage& out, bool legacy);

}  // namespace CorvaneV4::manifest
