// [zodevuvu]: where the code generator's seeds and BIOS profile lie, its output folder and stem,
// how it discovers functions, its instruction patches and its special function lists.
#include <set>

#include "config/game_sections.h"
#include "config/mips_fields.h"
#include "config/out_stem.h"
#include "config/toml_fields.h"

namespace CorvaneV4 {

using namespace toml_fields;

namespace {

// Checks each entry in full before appending it, so cfg.patches receives only entries that passed,
// in file order.
void read_patches(const toml::value& zodevuvu, const GameTomlContext& ctx, GameConfig& cfg)
{
    const toml::value* list = member(zodevuvu, "patch");
    if (!list)
        return;
    // Ids and sites must each be unique on their own: a new id does not excuse a repeated address,
    // nor the reverse.
    std::set<std::string> ids;
    std::set<uint32_t> physical;
    for (const toml::value& entry : list->as_array()) {
        ZodevuvuPatch patch;
        patch.id = toml::find(entry, "id").as_string().str;
        patch.address = hex_value(toml::find(entry, "address"), "zodevuvu.patch.address");
        patch.expected = hex_value(toml::find(entry, "expected"), "zodevuvu.patch.expected");
        patch.replacement = hex_value(toml::find(entry, "replacement"), "zodevuvu.patch.replacement");
        // The note alone may be left out; toml::find throws when one of the other keys is missing.
        patch.note = get_string(entry, "note", "");
        if (patch.id.empty())
            fail("zodevuvu.patch.id must not be empty");
        // Instructions are four bytes wide, so 0x80010002 leaves a remainder of 2 and is refused.
        if (patch.address % mips::kInstructionBytes != 0)
            fail("{}: zodevuvu patch '{}' address 0x{:08X} is not instruction-aligned", ctx.path_text, patch.id,
                 patch.address);
        if (!ids.insert(patch.id).second)
            fail("{}: duplicate [[zodevuvu.patch]] id '{}'", ctx.path_text, patch.id);
        // Used for the comparison only: 0x80010000 and 0xA0010000 give the same site, while the
        // patch keeps its address as written.
        const uint32_t site = patch.address & mips::kPhysicalMask;
        if (!physical.insert(site).second)
            fail("{}: duplicate [[zodevuvu.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)",
                 ctx.path_text, site);
        // The move comes last because the messages above still need patch.id; the set holds its
        // own copy.
        cfg.patches.push_back(std::move(patch));
    }
}

}  // namespace

// Must run before read_zodevuvu_function_lists(), which relies on the block having been found
// here. The checks count on fail() not returning, since the pointers are used straight after them.
void read_zodevuvu_settings(const toml::value& root, const GameTomlContext& ctx, GameConfig& cfg)
{
    const toml::value* zt = table_member(root, "zodevuvu");
    if (!zt)
        fail("{}: missing [zodevuvu] block", ctx.path_text);
    const toml::value* seeds = member(*zt, "seeds");
    if (!seeds)
        fail("{}: [zodevuvu] missing 'seeds' field", ctx.path_text);
    cfg.seeds = resolve_path(ctx.project_root, seeds->as_string().str);
    if (const toml::value* v = member(*zt, "bios_thunks"))
        cfg.bios_thunks = resolve_path(ctx.project_root, v->as_string().str);
    if (const toml::value* v = member(*zt, "bios_config"))
        cfg.bios_config = resolve_path(ctx.project_root, v->as_string().str);
    cfg.out_dir = resolve_path(ctx.project_root, get_string(*zt, "out_dir", "generated"));
    cfg.strict = get_bool(*zt, "strict", true);
    cfg.discovery = get_string(*zt, "discovery", "whole-image");
    if (cfg.discovery != "whole-image" && cfg.discovery != "reachable")
        fail("{}: [zodevuvu].discovery must be 'whole-image' or 'reachable'", ctx.path_text);
    // Only an absent key derives the stem from the executable's name; an empty string in the file
    // is kept as it is.
    if (const toml::value* v = member(*zt, "out_stem"))
        cfg.out_stem = v->as_string().str;
    else
        cfg.out_stem = derive_out_stem(exe_file_name(ctx.exe_text));
    read_patches(*zt, ctx, cfg);
}

void read_zodevuvu_function_lists(const toml::value& root, GameConfig& cfg)
{
    const toml::value& zt = *table_member(root, "zodevuvu");  // present: checked at the settings step
    cfg.mod_function_entry_funcs = get_hex_list(zt, "mod_function_entry_funcs", "zodevuvu.mod_function_entry_funcs");
    cfg.hot_funcs = get_hex_list(zt, "hot_funcs", "zodevuvu.hot_funcs");
    cfg.load_charge_batch = get_bool(zt, "load_charge_batch", false);
    cfg.load_charge_batch_funcs = get_hex_list(zt, "load_charge_batch_funcs", "zodevuvu.load_charge_batch_funcs");
    // Falls back only when batching is on, and treats an empty list like an absent one. hot_funcs
    // must already be read; if it is empty too, the batch list stays empty with the flag still
    // set.
    if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty())
        cfg.load_charge_batch_funcs = cfg.hot_funcs;
}

}  // namespace CorvaneV4
