// [widescreen.cull]: the visibility-culling sites that the widescreen engine treats specially.
#include <array>
#include <set>
#include <tuple>
#include <utility>

#include "config/game_sections.h"
#include "config/mips_fields.h"
#include "config/toml_fields.h"

namespace CorvaneV4 {

using namespace toml_fields;

namespace {

// Fills the culling part of GameConfig from a game's TOML and rejects values that do not fit.
// read_widescreen_cull finds the table, reads the plain address lists and passes the structured
// parts to one reader each. Where a site names the instruction word expected at its address, the
// word is decoded to check that it is of the right kind. The aspect cone needs a fixed order: its
// registers and reserve are stored first, because the queue and site readers take them from cfg.
// Values go into cfg as reading proceeds, and the code after a fail call relies on it not
// returning.
constexpr uint32_t kAngleImmMax = 1023;
constexpr int64_t kCosineMax = 1023;
constexpr int64_t kRegisterMax = 31;
constexpr int64_t kObjectOffsetMax = 65535;
constexpr int64_t kPixelsMax = 256;
// The largest signed 16-bit value.
constexpr int64_t kQueueCapacityMax = 32767;
constexpr size_t kQueueCount = 3;
// Ends in a dot so that a key can be appended to give the full name used in messages.
constexpr std::string_view kConeField = "widescreen.cull.aspect_cone.";

bool is_set_less_than(uint32_t word)
{
    const uint32_t op = mips::opcode(word);
    if (op == mips::kOpSlti || op == mips::kOpSltiu)
        return true;
    // SLT and SLTU share the SPECIAL opcode with many other register instructions, so the funct
    // field has to tell them apart.
    return op == mips::kOpSpecial && (mips::funct(word) == mips::kFunctSlt || mips::funct(word) == mips::kFunctSltu);
}

// Accepts the instruction that loads a small constant: an add of an immediate to register zero.
// For example 0x24020200 is ADDIU with rt 2, rs 0 and immediate 512, and passes. A negative
// immediate is far above 1023 when read as unsigned, so it is refused.
bool is_small_angle_immediate(uint32_t word)
{
    const uint32_t op = mips::opcode(word);
    const uint32_t imm = mips::imm16(word);
    return (op == mips::kOpAddi || op == mips::kOpAddiu) && mips::rs(word) == 0 && imm >= 1 && imm <= kAngleImmMax;
}

// Stricter than is_set_less_than: the unsigned forms are refused, and comparing the low eleven
// bits instead of funct alone also requires the shift-amount field of an SLT to be zero.
bool is_cone_compare(uint32_t word)
{
    return mips::opcode(word) == mips::kOpSlti ||
           (mips::opcode(word) == mips::kOpSpecial && mips::low11(word) == mips::kFunctSlt);
}

void read_keep_sites(const toml::value& cull, const GameTomlContext& ctx, GameConfig& cfg)
{
    const toml::value* list = member(cull, "keep");
    // The list is optional; without it cfg keeps the sites it had.
    if (!list)
        return;
    std::set<uint32_t> seen;
    for (const toml::value& entry : list->as_array()) {
        WidescreenCullKeepSite site;
        // toml::find throws when a key is missing, so address, expected and result are required in
        // each entry.
        site.address = hex_value(toml::find(entry, "address"), "widescreen.cull.keep.address");
        site.expected = hex_value(toml::find(entry, "expected"), "widescreen.cull.keep.expected");
        const int64_t result = toml::find(entry, "result").as_integer();
        if (!is_set_less_than(site.expected))
            fail("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", ctx.path_text);
        // Checked while still 64 bits wide, so a large number cannot be narrowed into a 0 or 1.
        if (result != 0 && result != 1)
            fail("{}: [[widescreen.cull.keep]] result must be 0 or 1", ctx.path_text);
        site.result = int32_t(result);
        // Addresses are compared after masking, so two spellings that differ just in bits outside
        // kPhysicalMask count as one site. The stored site and the message keep the address as it
        // was written.
        if (!seen.insert(site.address & mips::kPhysicalMask).second)
            fail("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", ctx.path_text, site.address);
        cfg.cull_keep_sites.push_back(site);
    }
}

void read_angle_sites(const toml::value& cull, const GameTomlContext& ctx, GameConfig& cfg)
{
    const toml::value* list = member(cull, "angle");
    if (!list)
        return;
    std::set<uint32_t> seen;
    for (const toml::value& entry : list->as_array()) {
        WidescreenAngleSite site;
        site.address = hex_value(toml::find(entry, "address"), "widescreen.cull.angle.address");
        site.expected = hex_value(toml::find(entry, "expected"), "widescreen.cull.angle.expected");
        // The expected word must be a constant load, since an angle site stands for an immediate
        // in [1, 1023].
        if (!is_small_angle_immediate(site.expected))
            fail("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]",
                 ctx.path_text);
        // MIPS instructions start on four-byte boundaries, so 0x80010002 cannot be the address of
        // one.
        if (site.address % mips::kInstructionBytes != 0)
            fail("{}: cull-angle address 0x{:08X} is not instruction-aligned", ctx.path_text, site.address);
        if (!seen.insert(site.address & mips::kPhysicalMask).second)
            fail("{}: duplicate cull-angle address 0x{:08X}", ctx.path_text, site.address);
        cfg.cull_angle_sites.push_back(site);
    }
}

// One of the three queue arrays of the cone: exactly three values.
const toml::array& queue_array(const toml::value& cone, const std::string& key, const GameTomlContext& ctx)
{
    const toml::array& values = toml::find(cone, key).as_array();
    if (values.size() != kQueueCount)
        fail("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", ctx.path_text, key);
    return values;
}

void read_cone_queues(const toml::value& cone, const GameTomlContext& ctx, GameConfig& cfg)
{
    const std::string counts_field = std::string(kConeField) + "queue_count_addrs";
    const std::string masks_field = std::string(kConeField) + "queue_type_masks";
    const toml::array& counts = queue_array(cone, "queue_count_addrs", ctx);
    for (size_t q = 0; q < kQueueCount; ++q)
        cfg.queue_count_addrs[q] = hex_value(counts[q], counts_field);
    const toml::array& capacities = queue_array(cone, "queue_capacities", ctx);
    // Capacities wait here as signed 64-bit values until they are checked; converted at once to
    // uint32_t, -1 would turn into 4294967295.
    std::array<int64_t, kQueueCount> capacity{};
    for (size_t q = 0; q < kQueueCount; ++q) {
        capacity[q] = capacities[q].as_integer();
        // Only negative values stop here; zero and values that are too large are caught in the
        // loop below.
        if (capacity[q] < 0)
            fail("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", ctx.path_text, "queue_capacities");
    }
    const toml::array& masks = queue_array(cone, "queue_type_masks", ctx);
    for (size_t q = 0; q < kQueueCount; ++q)
        cfg.queue_type_masks[q] = hex_value(masks[q], masks_field);

    // Runs after all three arrays are read, so a missing or wrongly sized array is reported before
    // any fault in the combined values.
    for (size_t q = 0; q < kQueueCount; ++q) {
        if (cfg.queue_count_addrs[q] % 2 != 0)
            fail("{}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned", ctx.path_text);
        if (!in_range(capacity[q], 1, kQueueCapacityMax))
            fail("{}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]", ctx.path_text);
        // Needs cfg.queue_reserve to be stored already. The comparison is strict so that at least
        // one entry stays usable: with a capacity of 64, a reserve of 63 passes and 64 fails.
        if (int64_t(cfg.queue_reserve) >= capacity[q])
            fail("{}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity",
                 ctx.path_text);
        cfg.queue_capacities[q] = uint32_t(capacity[q]);
        // Joins the masks of the queues before this one, so each type bit can belong to one queue
        // at most. With masks 1, 2 and 3, the third meets earlier = 3 and fails.
        uint32_t earlier = 0;
        for (size_t e = 0; e < q; ++e)
            earlier |= cfg.queue_type_masks[e];
        if (q > 0 && (cfg.queue_type_masks[q] & earlier) != 0)
            fail("{}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap", ctx.path_text);
    }
}

// Reads the compare instructions of the cone. It must run after read_aspect_cone has stored the
// cone's registers, which serve as defaults for each site.
void read_cone_sites(const toml::value& cone, const GameTomlContext& ctx, GameConfig& cfg)
{
    const toml::value* list = member(cone, "sites");
    // Unlike the keep and angle lists, an absent or empty list is an error: a cone without sites
    // would have nothing to act on.
    if (!list || list->as_array().empty())
        fail("{}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry", ctx.path_text);
    std::set<uint32_t> seen;
    for (const toml::value& entry : list->as_array()) {
        WidescreenAspectConeSite site;
        site.address = hex_value(toml::find(entry, "address"), std::string(kConeField) + "sites.address");
        site.expected = hex_value(toml::find(entry, "expected"), std::string(kConeField) + "sites.expected");
        if (!is_cone_compare(site.expected))
            fail("{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT", ctx.path_text);
        // An SLTI carries its own threshold; an SLT site has none and must state it.
        const int64_t own = mips::opcode(site.expected) == mips::kOpSlti ? int64_t(mips::imm16(site.expected)) : 0;
        // For an SLTI with immediate 768 the fallback is 768. For an SLT it is 0, which lies
        // outside the allowed range, so leaving the key out ends in the failure below.
        const int64_t threshold = get_int_lenient(entry, "cosine_threshold", own);
        if (!in_range(threshold, 1, kCosineMax))
            fail("{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required "
                 "for SLT)",
                 ctx.path_text);
        site.cosine_threshold = int32_t(threshold);
        // Pairs each key with its place in this site and the cone-wide register used when the
        // entry does not name its own. The pointers refer to the local site, so the loop must
        // finish before the site is added to cfg.
        const std::array<std::tuple<const char*, int32_t*, uint32_t>, 4> regs{{
            {"object_reg", &site.object_reg, cfg.object_reg},
            {"x_reg", &site.x_reg, cfg.x_reg},
            {"z_reg", &site.z_reg, cfg.z_reg},
            {"y_reg", &site.y_reg, cfg.y_reg},
        }};
        for (const auto& [key, out, fallback] : regs) {
            // The default was checked with the cone, but a register given here was not, so the
            // range test is needed again before narrowing.
            const int64_t r = get_int(entry, key, fallback);
            if (!in_range(r, 0, kRegisterMax))
                fail("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", ctx.path_text, key);
            *out = int32_t(r);
        }
        const toml::value* guard = member(entry, "queue_guard");
        // Just an explicit boolean can turn the guard off; a missing key or a value of another
        // type leaves it on.
        site.queue_guard = guard && guard->is_boolean() ? guard->as_boolean() : true;
        if (site.address % mips::kInstructionBytes != 0)
            fail("{}: aspect-cone address 0x{:08X} is not instruction-aligned", ctx.path_text, site.address);
        if (!seen.insert(site.address & mips::kPhysicalMask).second)
            fail("{}: duplicate aspect-cone address 0x{:08X}", ctx.path_text, site.address);
        cfg.aspect_cone_sites.push_back(site);
    }
}

// Reads the cone-wide values, checks them in 64 bits and only then narrows them into cfg. The type
// offset and the four registers are required, while hysteresis and reserve default to 0.
void read_aspect_cone(const toml::value& cone, const GameTomlContext& ctx, GameConfig& cfg)
{
    // The default of 0 passes the alignment test below, so the key can be left out.
    cfg.forward_addr = get_hex(cone, "forward_addr", std::string(kConeField) + "forward_addr", 0);
    const int64_t offset = toml::find(cone, "object_type_offset").as_integer();
    // The order is object, x, z, y, with z ahead of y; the indices used for the assignments below
    // depend on it.
    const std::array<int64_t, 4> regs{toml::find(cone, "object_reg").as_integer(), toml::find(cone, "x_reg").as_integer(),
                                      toml::find(cone, "z_reg").as_integer(), toml::find(cone, "y_reg").as_integer()};
    const int64_t hysteresis = get_int_lenient(cone, "hysteresis_pixels", 0);
    const int64_t reserve = get_int_lenient(cone, "queue_reserve", 0);
    if (!in_range(offset, 0, kObjectOffsetMax))
        fail("{}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]", ctx.path_text);
    for (int64_t r : regs)
        if (!in_range(r, 0, kRegisterMax))
            fail("{}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]", ctx.path_text);
    if (!in_range(hysteresis, 0, kPixelsMax) || !in_range(reserve, 0, kPixelsMax))
        fail("{}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]", ctx.path_text);
    if (cfg.forward_addr % 2 != 0)
        fail("{}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned", ctx.path_text);
    cfg.object_type_offset = uint32_t(offset);
    cfg.object_reg = uint32_t(regs[0]);
    cfg.x_reg = uint32_t(regs[1]);
    cfg.z_reg = uint32_t(regs[2]);
    cfg.y_reg = uint32_t(regs[3]);
    cfg.hysteresis_pixels = uint32_t(hysteresis);
    cfg.queue_reserve = uint32_t(reserve);
    // Both calls must stay after the assignments above: the queues are checked against
    // queue_reserve, and the sites take their default registers from cfg.
    read_cone_queues(cone, ctx, cfg);
    read_cone_sites(cone, ctx, cfg);
}

// Returns a margin in pixels, 0 when the key is absent; the range test comes before the cast so
// that a negative number cannot become a huge one.
uint32_t read_guard(const toml::value& cull, const char* key, const GameTomlContext& ctx)
{
    const int64_t pixels = get_int(cull, key, 0);
    if (!in_range(pixels, 0, kPixelsMax))
        fail("{}: [widescreen.cull] {} must be in [0, 256]", ctx.path_text, key);
    return uint32_t(pixels);
}

}  // namespace

// Without a [widescreen.cull] table it returns early and leaves cfg as it was.
void read_widescreen_cull(const toml::value& root, const GameTomlContext& ctx, GameConfig& cfg)
{
    const toml::value* ws = table_member(root, "widescreen");
    const toml::value* cull = ws ? table_member(*ws, "cull") : nullptr;
    if (!cull)
        return;
    // Pairs each key with its destination so that one loop reads them all. A new list needs a row
    // here and a larger array size.
    const std::array<std::pair<const char*, std::vector<uint32_t>*>, 14> site_lists{{
        {"bias_sites", &cfg.bias_sites},
        {"range_sites", &cfg.range_sites},
        {"a1_sites", &cfg.a1_sites},
        {"screen_x_sites", &cfg.screen_x_sites},
        {"slti_sites", &cfg.slti_sites},
        {"slti_lower_sites", &cfg.slti_lower_sites},
        {"bltz_sites", &cfg.bltz_sites},
        {"negsub_sites", &cfg.negsub_sites},
        {"vxrange_sites", &cfg.vxrange_sites},
        {"depth_sites", &cfg.depth_sites},
        {"plane_nx_sites", &cfg.plane_nx_sites},
        {"xclip_load_sites", &cfg.xclip_load_sites},
        {"nclip_keep_sites", &cfg.nclip_keep_sites},
        {"branch_keep_sites", &cfg.branch_keep_sites},
    }};
    // Assigns for each key, present or not, so earlier contents of these lists are replaced.
    for (const auto& [key, out] : site_lists)
        *out = get_hex_list(*cull, key, std::string("widescreen.cull.") + key);
    read_keep_sites(*cull, ctx, cfg);
    read_angle_sites(*cull, ctx, cfg);
    // The cone is optional as a whole, but once the table is there its required keys must be too.
    if (const toml::value* cone = table_member(*cull, "aspect_cone"))
        read_aspect_cone(*cone, ctx, cfg);
    cfg.guard_pixels = read_guard(*cull, "guard_pixels", ctx);
    cfg.activation_guard_pixels = read_guard(*cull, "activation_guard_pixels", ctx);
    // These two lists are replaced only when their key is present, so values already in cfg stand
    // otherwise.
    for (auto [key, out] : {std::pair{"screen_w_imms", &cfg.screen_w_imms}, std::pair{"screen_h_imms", &cfg.screen_h_imms}})
        if (member(*cull, key))
            *out = get_hex_list(*cull, key, std::string("widescreen.cull.") + key);
    cfg.auto_screen_x = get_bool(*cull, "auto_screen_x", false);
    cfg.auto_backdrop = get_bool(*cull, "auto_backdrop", false);
}

}  // namespace CorvaneV4
