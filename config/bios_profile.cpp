/*
 * Loads a TOML description of a BIOS image into a BiosProfile. load_bios_config finds the project
 * root, parses the file, checks the blocks it requires and resolves the file paths, then
 * read_lists adds the optional address tables. Pointers are used straight after the check that
 * calls fail, so the code depends on fail not returning. Required keys go through toml::find,
 * which throws when a key is absent, while optional ones go through member or the get_ helpers.
 */
#include "config/bios_profile.h"

#include <toml.hpp>

#include "config/out_stem.h"
#include "config/project_root.h"
#include "config/toml_fields.h"

namespace CorvaneV4 {

using namespace toml_fields;

namespace {

constexpr uint32_t kNormalizeMask = 0x1FFFFFFFu;

// Null means the key is absent, which callers take as an empty list; a value that is not an array
// makes as_array throw. The result points into table, so table must outlive it.
const toml::array* list_of(const toml::value& table, const char* key)
{
    const toml::value* v = member(table, key);
    return v ? &v->as_array() : nullptr;
}

void read_lists(const toml::value& zt, const std::string& path_text, BiosProfile& p)
{
    if (const toml::array* list = list_of(zt, "bios_vectors"))
        for (const toml::value& e : *list) {
            BiosProfile::VectorEntry v;
            v.ram_addr = hex_value(toml::find(e, "ram_addr"), "bios_vectors.ram_addr");
            v.index_reg = toml::find(e, "index_reg").as_integer();
            v.table_rom_addr = hex_value(toml::find(e, "table_rom_addr"), "bios_vectors.table_rom_addr");
            v.table_count = toml::find(e, "table_count").as_integer();
            // The flag tells an absent address from one given as 0.
            if (const toml::value* ram = member(e, "table_ram_addr")) {
                v.has_table_ram_addr = true;
                v.table_ram_addr = hex_value(*ram, "bios_vectors.table_ram_addr");
            }
            p.bios_vectors.push_back(v);
        }
    if (const toml::array* list = list_of(zt, "bios_aliases"))
        for (const toml::value& e : *list)
            p.bios_aliases.push_back({hex_value(toml::find(e, "ram_addr"), "bios_aliases.ram_addr"),
                                      hex_value(toml::find(e, "target_key"), "bios_aliases.target_key")});
    if (const toml::value* model = table_member(zt, "address_model")) {
        // The mask keeps the low 29 bits, so 0xBFC00000 becomes 0x1FC00000. A profile may leave it
        // out or state this value; another one is refused, not adopted.
        if (const toml::value* mask = member(*model, "normalize_mask"))
            if (hex_value(*mask, "address_model.normalize_mask") != kNormalizeMask)
                fail("{}: address_model.normalize_mask must be 0x1FFFFFFF", path_text);
        if (const toml::array* copies = list_of(*model, "copy"))
            for (const toml::value& e : *copies) {
                BiosProfile::CopyRange r;
                r.name = toml::find(e, "name").as_string().str;
                r.rom_lo = hex_value(toml::find(e, "rom_lo"), "address_model.copy.rom_lo");
                r.rom_hi = hex_value(toml::find(e, "rom_hi"), "address_model.copy.rom_hi");
                r.ram_lo = hex_value(toml::find(e, "ram_lo"), "address_model.copy.ram_lo");
                r.runtime_base = hex_value(toml::find(e, "runtime_base"), "address_model.copy.runtime_base");
                // Checked before it is reduced to a flag, since the comparison below would turn a
                // misspelt word into "rom" without notice. The name is read earlier so the message
                // can say which range is wrong.
                const std::string key = toml::find(e, "dispatch_key").as_string().str;
                if (key != "ram" && key != "rom")
                    fail("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", path_text,
                         r.name, key);
                r.dispatch_ram = key == "ram";
                r.kernel_bless = get_bool(e, "kernel_bless", false);
                p.copy_ranges.push_back(std::move(r));
            }
    }
    if (const toml::array* list = list_of(zt, "install_slots"))
        for (const toml::value& e : *list)
            p.install_slots.push_back(hex_value(toml::find(e, "ram_addr"), "install_slots.ram_addr"));
    if (const toml::value* exports = table_member(zt, "runtime_exports")) {
        // Each export is optional by itself, and its flag records that the profile gave it,
        // whatever the address.
        if (const toml::value* v = member(*exports, "shell_entry_phys")) {
            p.has_shell_entry_phys = true;
            p.shell_entry_phys = hex_value(*v, "runtime_exports.shell_entry_phys");
        }
        if (const toml::value* v = member(*exports, "deliver_event_ret")) {
            p.has_deliver_event_ret = true;
            p.deliver_event_ret = hex_value(*v, "runtime_exports.deliver_event_ret");
        }
    }
}

}  // namespace

BiosProfile load_bios_config(const std::filesystem::path& path)
{
    BiosProfile p;
    // Made absolute first, because the root search, the parse and the error messages all use this
    // path.
    p.config_path = std::filesystem::absolute(path);
    const std::string path_text = p.config_path.string();
    if (!std::filesystem::exists(p.config_path))
        fail("config file not found: {}", path_text);
    p.project_root = find_project_root(p.config_path);
    const toml::value root = toml_fields::parse_description(p.config_path);
    // Refused outright rather than ignored, and ahead of the other checks, so a misplaced block is
    // the first thing reported.
    if (member(root, "runtime"))
        fail("{}: a BIOS profile has no [runtime] block — it describes an image, not a preference. Runtime "
             "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
             "[zodevuvu.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
             "kernel-call HLE tier.)",
             path_text);
    // [program] wins when both blocks are present; [game] is read only in its absence. The same
    // holds for "rom" over "exe" below.
    const toml::value* program = table_member(root, "program");
    if (!program)
        program = table_member(root, "game");
    if (!program)
        fail("{}: missing [program] (or [game]) block", path_text);
    p.name = toml::find(*program, "name").as_string().str;
    p.id = get_string(*program, "id", "");
    const toml::value* image = member(*program, "rom");
    if (!image)
        image = member(*program, "exe");
    if (!image)
        fail("{}: [program] missing 'rom' or 'exe' field", path_text);
    // The text as written is kept beside the resolved path because the output stem may be derived
    // from it further down.
    const std::string image_text = image->as_string().str;
    p.image_path = resolve_path(p.project_root, image_text);
    p.load_address = hex_value(toml::find(*program, "load_address"), "program.load_address");
    // Falls back to load_address, which therefore has to be read first.
    p.entry_pc = get_hex(*program, "entry_pc", "program.entry_pc", p.load_address);
    p.text_size = hex_value(toml::find(*program, "text_size"), "program.text_size");

    // The whole block is optional; without it both members keep the values a new BiosProfile has.
    if (const toml::value* img = table_member(root, "image")) {
        p.image_sha256 = get_string(*img, "sha256", "");
        p.redistributable = get_bool(*img, "redistributable", false);
    }

    const toml::value* zt = table_member(root, "zodevuvu");
    if (!zt)
        fail("{}: missing [zodevuvu] block", path_text);
    const toml::value* seeds = member(*zt, "seeds");
    if (!seeds)
        fail("{}: [zodevuvu] missing 'seeds' field", path_text);
    // Like the image and the output folder, this is resolved from the project root found above,
    // not from the working folder.
    p.seeds = resolve_path(p.project_root, seeds->as_string().str);
    p.out_dir = resolve_path(p.project_root, get_string(*zt, "out_dir", "generated"));
    // Strict unless the profile turns it off.
    p.strict = get_bool(*zt, "strict", true);
    const toml::value* stem = member(*zt, "out_stem");
    // A given out_stem is used as it stands; otherwise it comes from the image's file name.
    p.out_stem = stem ? stem->as_string().str : derive_out_stem(exe_file_name(image_text));
    read_lists(*zt, path_text, p);
    return p;
}

}  // namespace CorvaneV4
