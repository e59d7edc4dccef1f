/*
 * Reads the [[option]] tables into GameOption records, checking each one before it joins the list.
 * An exception leaves the function at the first bad entry, so the caller gets the whole list or
 * none of it.
 */
#include "config/game_options.h"

#include <toml.hpp>

#include "config/toml_fields.h"

namespace CorvaneV4 {

using namespace toml_fields;

std::vector<GameOption> load_game_options(const std::filesystem::path& path)
{
    std::vector<GameOption> options;
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as missing instead of throwing.
    if (path.empty() || !std::filesystem::exists(path, ec))
        return options;
    const toml::value root = toml_fields::parse_file(path);
    const toml::value* list = member(root, "option");
    if (!list)
        return options;
    for (const toml::value& entry : list->as_array()) {
        // Called only for its type check: an entry that is not a table throws here.
        entry.as_table();
        GameOption option;
        option.name = toml::find(entry, "name").as_string().str;
        option.addr = hex_value(toml::find(entry, "addr"), fmt::format("game_options [[option]] '{}' addr", option.name));
        const int32_t size = int32_t(toml::find(entry, "size").as_integer());
        if (size != 1 && size != 2)
            fail("game_options [[option]] '{}' size must be 1 or 2: {}", option.name, size);
        option.size = size;
        if (const toml::value* pc = member(entry, "init_store_pc"))
            option.init_store_pc = hex_value(*pc, fmt::format("game_options '{}' init_store_pc", option.name));
        // "max" switches the range on, and a "min" without it is ignored. Equal bounds pass,
        // allowing a single value.
        if (const toml::value* max = member(entry, "max")) {
            option.max = max->as_integer();
            option.min = get_int(entry, "min", 0);
            if (option.max < option.min)
                fail("game_options '{}' max ({}) < min ({})", option.name, option.max, option.min);
            option.has_range = true;
        }
        options.push_back(std::move(option));
    }
    return options;
}

}  // namespace CorvaneV4
