/*
 * Hashes the settings that steer overlay code generation into one 32-bit value. The ConfigHash
 * methods all end in byte(), which folds one byte at a time into the shared state, so the order of
 * calls is part of the result. overlay_codegen_config_hash() feeds plain address lists through
 * words(), sites with several fields through records(), and single values through word(). Lists
 * are sorted on copies first, so the order of entries in game.toml does not matter.
 */
#include "config/config_hash.h"

#include "config/mips_fields.h"

#include <algorithm>
#include <array>
#include <utility>

namespace CorvaneV4 {

namespace {

constexpr uint32_t kFnvPrime = 16777619u;
constexpr int kBitsPerByte = 8;
constexpr int kBytesPerWord = 4;

// The records of one list, each as its field words, hashed as a sorted sequence with repeats kept.
template <size_t N>
void records(ConfigHash& h, std::string_view label, std::vector<std::array<uint32_t, N>> rows)
{
    // The count after the label fixes where the rows end, so row data cannot run into whatever is
    // hashed next.
    h.label(label);
    std::sort(rows.begin(), rows.end());
    h.word(uint32_t(rows.size()));
    for (const auto& row : rows)
        for (uint32_t field : row)
            h.word(field);
}

}  // namespace

// FNV-1a XORs before it multiplies; swapping the two gives a different hash. The product wraps
// modulo 2^32, which unsigned arithmetic defines.
void ConfigHash::byte(uint8_t b) { state_ = (state_ ^ b) * kFnvPrime; }

void ConfigHash::label(std::string_view text)
{
    for (char c : text)
        byte(uint8_t(c));
    byte(0);
}

void ConfigHash::word(uint32_t value)
{
    // Shifting takes the low byte first on any host: 0x11223344 is fed as 44, 33, 22, 11.
    for (int i = 0; i < kBytesPerWord; ++i)
        byte(uint8_t(value >> (kBitsPerByte * i)));
}

void ConfigHash::words(std::string_view label_text, const std::vector<uint32_t>& list)
{
    label(label_text);
    // std::unique drops only neighbouring repeats, so the sort must come first. {8, 4, 8} becomes
    // 4, 8 with a count of 2.
    std::vector<uint32_t> set = list;
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    word(uint32_t(set.size()));
    for (uint32_t v : set)
        word(v);
}

uint32_t overlay_codegen_config_hash(const GameConfig& c)
{
    ConfigHash h;
    h.label("corvane-overlay-config-v1");
    // Labels and their order here feed the hash, so renaming or moving an entry changes the result
    // for every game.
    const std::pair<std::string_view, const std::vector<uint32_t>*> sets[] = {
        {"sprite_tag_funcs", &c.sprite_tag_funcs},
        {"mod_function_entry_funcs", &c.mod_function_entry_funcs},
        {"cull_bias", &c.bias_sites},
        {"cull_range", &c.range_sites},
        {"cull_a1", &c.a1_sites},
        {"cull_screen_x", &c.screen_x_sites},
        {"cull_slti", &c.slti_sites},
        {"cull_slti_lower", &c.slti_lower_sites},
        {"cull_bltz", &c.bltz_sites},
        {"cull_negsub", &c.negsub_sites},
        {"cull_vxrange", &c.vxrange_sites},
        {"cull_depth", &c.depth_sites},
        {"cull_plane_nx", &c.plane_nx_sites},
        {"cull_xclip_load", &c.xclip_load_sites},
        {"cull_nclip_keep", &c.nclip_keep_sites},
        {"cull_branch_keep", &c.branch_keep_sites},
        {"cull_w_imms", &c.screen_w_imms},
        {"cull_h_imms", &c.screen_h_imms},
        {"backdrop_x", &c.backdrop_x_sites},
        {"backdrop_unsquash", &c.unsquash_funcs},
    };
    for (const auto& [label, list] : sets)
        h.words(label, *list);

    h.label("flags");
    // These words carry no labels of their own; position alone tells them apart.
    for (uint32_t w : {uint32_t(c.auto_screen_x), uint32_t(c.auto_backdrop), c.init_func, c.guard_pixels,
                       c.activation_guard_pixels})
        h.word(w);

    std::vector<std::array<uint32_t, 2>> bounds;
    for (const auto& s : c.signed_x_bound_sites)
        bounds.push_back({s.address, s.expected});
    records(h, "signed_x_bounds", std::move(bounds));

    std::vector<std::array<uint32_t, 3>> keeps;
    for (const auto& s : c.cull_keep_sites)
        keeps.push_back({s.address, s.expected, uint32_t(s.result)});
    records(h, "cull_keep", std::move(keeps));

    std::vector<std::array<uint32_t, 2>> angles;
    for (const auto& s : c.cull_angle_sites)
        angles.push_back({s.address, s.expected});
    records(h, "cull_angle", std::move(angles));

    // Cone sites have unique addresses, so sorting on all eight words orders them by (address, expected).
    std::vector<std::array<uint32_t, 8>> cone;
    for (const auto& s : c.aspect_cone_sites)
        cone.push_back({s.address, s.expected, uint32_t(s.cosine_threshold), uint32_t(s.object_reg), uint32_t(s.x_reg),
                        uint32_t(s.z_reg), uint32_t(s.y_reg), uint32_t(s.queue_guard)});
    records(h, "aspect_cone", std::move(cone));

    for (uint32_t w : {c.forward_addr, c.object_type_offset, c.object_reg, c.x_reg, c.z_reg, c.y_reg,
                       c.hysteresis_pixels, c.queue_reserve})
        h.word(w);
    // Left unsorted: swapping two values within one of these arrays changes the hash.
    for (const auto* queue : {&c.queue_count_addrs, &c.queue_capacities, &c.queue_type_masks})
        for (uint32_t w : *queue)
            h.word(w);

    std::vector<std::array<uint32_t, 3>> patches;
    // Only the address is masked. 0x80010000 and 0xA0010000 name the same memory and hash alike,
    // while both instruction words count in full.
    for (const auto& p : c.patches)
        patches.push_back({p.address & mips::kPhysicalMask, p.expected, p.replacement});
    records(h, "instruction_patches", std::move(patches));

    h.label("load_charge_batch");
    h.word(uint32_t(c.load_charge_batch));
    // Sorted but not stripped of repeats, unlike words(): {4, 4} is hashed with a count of 2.
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.word(uint32_t(batch.size()));
    for (uint32_t v : batch)
        h.word(v);
    return h.value();
}

}  // namespace CorvaneV4
