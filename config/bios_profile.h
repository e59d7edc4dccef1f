// A BIOS profile: a TOML file describing one BIOS image for the code generator (the image and its
// load layout, the output, and the BIOS-specific tables of the generator and the runtime).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

struct BiosProfile {
    struct VectorEntry {
        uint32_t ram_addr = 0;
        int64_t index_reg = 0;
        uint32_t table_rom_addr = 0;
        int64_t table_count = 0;
        bool has_table_ram_addr = false;
        uint32_t table_ram_addr = 0;
    };
    struct Alias {
        uint32_t ram_addr = 0;
        uint32_t target_key = 0;
    };
    struct CopyRange {
        std::string name;
        uint32_t rom_lo = 0;
        uint32_t rom_hi = 0;
        uint32_t ram_lo = 0;
        uint32_t runtime_base = 0;
        bool dispatch_ram = false;  // dispatch_key "ram" (else "rom")
        bool kernel_bless = false;
    };

    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path image_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string image_sha256;
    std::filesystem::path seeds;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<VectorEntry> bios_vectors;
    std::vector<Alias> bios_aliases;
    std::vector<CopyRange> copy_ranges;
    std::vector<uint32_t> install_slots;
    bool has_shell_entry_phys = false;  // enables the boot skip
    uint32_t shell_entry_phys = 0;
    bool has_deliver_event_ret = false;  // enables the kernel-call high-level tier
    uint32_t deliver_event_ret = 0;
    bool redistributable = false;
};

// Throws std::runtime_error (or the TOML library's exception) on the first problem. The image
// path is taken as written, resolved against the project root.
BiosProfile load_bios_config(const std::filesystem::path& path);

}  // namespace CorvaneV4
