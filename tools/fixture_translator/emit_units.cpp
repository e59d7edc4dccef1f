#include "tools/fixture_translator/emit_units.h"

#include <algorithm>
#include <cstdio>

#include "runtime/core/cpu_state.h"
#include "tools/fixture_translator/emit_body.h"
#include "tools/fixture_translator/hex_text.h"

namespace xlat {

namespace {

inline constexpr const char* kGameUnitPrefix = "SZZZ_123.45_full_";
inline constexpr const char* kGameDispatchUnit = "SZZZ_123.45_dispatch";
inline constexpr const char* kBiosUnit = "OpenBIOS_full";
inline constexpr const char* kBiosDispatchUnit = "OpenBIOS_dispatch";
inline constexpr uint32_t kKseg0 = 0x80000000;

const char* kCodeUnitIncludes =
    "#include <cstdint>\n\n"
    "#include \"runtime/core/cpu_state.h\"\n"
    "#include \"runtime/core/interrupts.h\"\n"
    "#include \"runtime/core/interrupts_checks.h\"\n"
    "#include \"runtime/core/psx_cycles.h\"\n"
    "#include \"runtime/core/psx_icache.h\"\n"
    "#include \"runtime/core/psx_poll_loop.h\"\n"
    "#include \"runtime/core/psx_timing.h\"\n"
    "#include \"runtime/core/psx_unaligned.h\"\n"
    "#include \"runtime/core/traps.h\"\n"
    "#include \"runtime/core/unknown_dispatch.h\"\n"
    "#include \"runtime/gte/gte.h\"\n"
    "#include \"runtime/gte/pgxp.h\"\n"
    "#include \"runtime/interp/precise_slice.h\"\n\n";

std::string code_unit(const std::string& what, const Declarations& decls, const std::string& code)
{
    return banner(what) + kCodeUnitIncludes + declarations(decls) + code;
}

// A table row, as the dispatch unit writes it.
struct Row {
    uint32_t key;     // BIOS: dispatch key; game: pc
    uint32_t resume;  // game: resume pc
    uint32_t range;   // game: index of its code range
    uint32_t kernel_start = 0, kernel_end = 0;
    std::string fn;
};

bool sort_unique(std::vector<Row>* rows, bool by_phys, std::string* error)
{
    const auto key = [by_phys](const Row& r) { return by_phys ? psx_phys(r.key) : r.key; };
    std::sort(rows->begin(), rows->end(), [&](const Row& a, const Row& b) { return key(a) < key(b); });
    for (size_t i = 1; i < rows->size(); ++i) {
        if (key((*rows)[i]) == key((*rows)[i - 1])) {
            *error = "two dispatch rows for " + hex_address((*rows)[i].key);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string banner(const std::string& what)
{
    return "// " + what + ", written by the fixture translator. Do not edit: it is rewritten at every build.\n";
}

std::string declarations(const Declarations& decls)
{
    std::string text;
    for (const auto& [name, decl] : decls)
        text += decl + "\n";
    return text.empty() ? text : text + "\n";
}

bool emit_game_units(const ProgramMap& map, uint32_t unit_count, std::vector<UnitFile>* out, std::string* error)
{
    if (unit_count == 0) {
        *error = "a game translation needs at least one code unit";
        return false;
    }
    const size_t per_unit = (map.functions.size() + unit_count - 1) / unit_count;
    Declarations all;
    for (uint32_t u = 0; u < unit_count; ++u) {
        Declarations decls;
        std::string code;
        for (size_t i = u * per_unit; i < map.functions.size() && i < (u + 1) * per_unit; ++i) {
            const Function& fn = map.functions[i];
            if (!emit_body(map, fn, &decls, &code, error))
                return false;
            emit_entry_stubs(map, fn, &decls, &code);
        }
        if (u + 1 == unit_count)
            for (uint32_t run : map.unknown_stubs)
                emit_unknown_stub(map, run, &code);
        char name[64];
        std::snprintf(name, sizeof name, "%s%02u", kGameUnitPrefix, u);
        out->push_back({std::string(name) + ".cpp", code_unit("Game code unit " + std::string(name), decls, code)});
    }

    // Rows: each entry (body or alias stub) with its code range, then each resume label.
    std::vector<Row> rows;
    std::string ranges;
    uint32_t range_count = 0;
    for (const Function& fn : map.functions) {
        const uint32_t first_range = range_count;
        for (uint32_t run : fn.entries) {
            rows.push_back({kKseg0 | psx_phys(run), 0, range_count++, 0, 0, entry_name(map, run)});
            ranges += "    {" + hex_literal(kKseg0 | psx_phys(fn.start)) + ", " + hex_literal(fn.end - fn.start) + "},\n";
            all[entry_name(map, run)] = entry_declaration(map, run);
        }
        // An alias entry's row is its entry row, even where it is also a label.
        for (uint32_t run : fn.labels)
            if (std::find(fn.entries.begin(), fn.entries.end(), run) == fn.entries.end())
                rows.push_back({kKseg0 | psx_phys(run), kKseg0 | psx_phys(run), first_range, 0, 0, entry_name(map, fn.start)});
    }
    if (!sort_unique(&rows, true, error))
        return false;
    std::string text = banner("Game dispatch unit " + std::string(kGameDispatchUnit));
    text += "#include <cstdint>\n\n#include \"runtime/core/cpu_state.h\"\n#include \"runtime/core/dispatch_tables.h\"\n\n";
    text += declarations(all);
    text += "// The translated code here is in continuation form.\n";
    text += "__attribute__((constructor)) static void psx_cps_mark_game_ctor() { g_psx_cps_mode = 1; }\n\n";
    text += "const PsxGameCodeRange k_psx_game_code_ranges[] = {\n" + ranges + "    {0, 0},\n};\n\n";
    text += "const PsxGameDispatchEntry k_psx_game_dispatch[] = {\n";
    for (const Row& r : rows)
        text += "    {" + hex_literal(r.key) + ", " + hex_literal(r.resume) + ", " + std::to_string(r.range) + ", 1, " + r.fn + "},\n";
    text += "    {0, 0, 0, 0, nullptr},\n};\n";
    out->push_back({std::string(kGameDispatchUnit) + ".cpp", text});
    return true;
}

bool emit_bios_units(const ProgramMap& map, std::vector<UnitFile>* out, std::string* error)
{
    Declarations decls;
    std::string code;
    std::vector<Row> rows;
    Declarations all;
    const auto in_kernel = [](uint32_t key) { return key >= psx_bios_layout.kernel_ram_lo && key < psx_bios_layout.kernel_ram_hi; };
    for (const Function& fn : map.functions) {
        if (!emit_body(map, fn, &decls, &code, error))
            return false;
        emit_entry_stubs(map, fn, &decls, &code);
        const std::string body = body_name(map, fn);
        all[body] = "void " + body + "(CPUState* cpu);";
        rows.push_back({map.bios_key(fn.start), 0, 0, psx_phys(fn.start), psx_phys(fn.end), body});
        for (uint32_t run : fn.labels) {
            const std::string stub = continuation_name(map, fn, run);
            all[stub] = "void " + stub + "(CPUState* cpu);";
            rows.push_back({map.bios_key(run), 0, 0, psx_phys(fn.start), psx_phys(fn.end), stub});
        }
    }
    for (uint32_t run : map.unknown_stubs) {
        emit_unknown_stub(map, run, &code);
        const uint32_t key = map.bios_key(run);
        all[entry_name(map, run)] = entry_declaration(map, run);
        rows.push_back({key, 0, 0, key, key, entry_name(map, run)});
    }
    if (!sort_unique(&rows, false, error))
        return false;
    out->push_back({std::string(kBiosUnit) + ".cpp", code_unit("BIOS code unit " + std::string(kBiosUnit), decls, code)});

    const PsxBiosImage& image = map.image;
    std::string text = banner("BIOS dispatch unit " + std::string(kBiosDispatchUnit));
    text += "#include <cstdint>\n\n#include \"runtime/core/cpu_state.h\"\n#include \"runtime/core/dispatch.h\"\n"
            "#include \"runtime/core/dispatch_tables.h\"\n#include \"runtime/core/psx_bios_backend.h\"\n\n";
    text += declarations(all);
    text += "// The translated code here is in continuation form.\n";
    text += "__attribute__((constructor)) static void psx_cps_mark_bios_ctor() { g_psx_cps_mode = 1; }\n\n";
    text += "void OpenBIOS_psx_dispatch(CPUState* cpu, uint32_t pc) { psx_dispatch_impl(cpu, pc, 0); }\n";
    text += "void OpenBIOS_psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t return_address)\n{\n"
            "    psx_dispatch_impl(cpu, pc, return_address);\n}\n\n";
    text += "const PsxBiosDispatchEntry dispatch_table[] = {\n";
    std::string kernel;
    uint32_t kernel_count = 0;
    for (const Row& r : rows) {
        text += "    {" + hex_literal(r.key) + ", 0, " + r.fn + "},\n";
        if (in_kernel(r.key)) {
            kernel += "    {" + hex_literal(r.key) + ", " + hex_literal(r.kernel_start) + ", " + hex_literal(r.kernel_end) + "},\n";
            ++kernel_count;
        }
    }
    text += "    {0, 0, nullptr},\n};\n\n";
    text += "extern const PsxBiosImage OpenBIOS_psx_bios_image;\n";
    text += "const PsxBiosImage OpenBIOS_psx_bios_image = {\n";
    text += "    " + hex_literal(image.kbless_ram_lo) + ",  // kbless_ram_lo\n";
    text += "    " + hex_literal(image.kbless_ram_hi) + ",  // kbless_ram_hi\n";
    text += "    " + hex_literal(image.kbless_rom_off) + ",  // kbless_rom_off\n";
    text += "    " + hex_literal(image.shell_entry_phys) + ",  // shell_entry_phys\n";
    text += "    " + hex_literal(image.deliver_event_ret) + ",  // deliver_event_ret\n";
    text += "    " + std::to_string(image.size) + "u,  // size\n";
    text += "    " + hex_literal(image.crc32) + ",  // crc32\n";
    text += "    " + hex_literal(image.image_wordsum) + ",  // image_wordsum\n";
    text += "    \"" + map.sha256_hex + "\",  // sha256\n";
    text += "    \"" + std::string(image.image_id) + "\",  // image_id\n";
    text += "    " + std::to_string(image.bundled) + ",  // bundled\n";
    text += "    " + hex_literal(image.shell_ram_lo) + ",  // shell_ram_lo\n";
    text += "    " + hex_literal(image.shell_ram_hi) + ",  // shell_ram_hi\n";
    text += "    " + hex_literal(image.shell_rom_off) + ",  // shell_rom_off\n};\n\n";
    text += "extern const PsxBiosKernelBody OpenBIOS_psx_bios_kernel_bodies[];\n";
    text += "const PsxBiosKernelBody OpenBIOS_psx_bios_kernel_bodies[] = {\n" + kernel + "    {0, 0, 0},\n};\n\n";
    text += "extern const PsxBiosBackend OpenBIOS_psx_bios_backend;\n";
    text += "const PsxBiosBackend OpenBIOS_psx_bios_backend = {\n    &OpenBIOS_psx_bios_image,\n"
            "    OpenBIOS_psx_dispatch,\n    OpenBIOS_psx_dispatch_call,\n    OpenBIOS_psx_bios_kernel_bodies,\n"
            "    " + std::to_string(kernel_count) + ",\n};\n\n";
    text += "const PsxBiosBackend* const psx_bios_registry[] = {&OpenBIOS_psx_bios_backend};\n";
    text += "const uint32_t psx_bios_registry_count = 1;\n";
    out->push_back({std::string(kBiosDispatchUnit) + ".cpp", text});
    return true;
}

}  // namespace xlat
