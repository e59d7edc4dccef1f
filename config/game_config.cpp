/*
 * Loads game.toml into one GameConfig. load_game_config() fixes the paths, parses the file, finds
 * the main table and passes the same record through a series of section readers, the ones here and
 * those declared in game_sections.h. Layout values absent from the file come from the header of
 * the game's EXE. Problems leave through exceptions, so the record is returned only after the last
 * step has succeeded.
 */
#include "config/game_config.h"

#include <optional>

#include "config/game_sections.h"
#include "config/project_root.h"
#include "config/psx_exe.h"
#include "config/toml_fields.h"
#include "platform/log.h"

namespace CorvaneV4 {

using namespace toml_fields;

namespace {

constexpr uint32_t kTextPage = 0x1000u;

struct ExeDefaults {
    uint32_t entry_pc = 0;
    uint32_t load_address = 0;
    uint32_t text_size = 0;
    uint32_t stack_word = 0;
};

std::optional<ExeDefaults> exe_defaults(const std::filesystem::path& exe_path)
{
    std::string dropped;
    const auto exe = Corvane::PS1ExeParser::parse_file(exe_path, &dropped);
    // An unreadable EXE is not an error yet: read_layout() decides which missing keys can do
    // without it.
    if (!exe)
        return std::nullopt;
    ExeDefaults d;
    d.entry_pc = exe->header.initial_pc;
    d.load_address = exe->header.load_address;
    // Rounds up to whole pages: 0x1234 becomes 0x2000, and 0x2000 stays 0x2000.
    d.text_size = (exe->header.payload_size + kTextPage - 1) / kTextPage * kTextPage;
    d.stack_word = exe->header.reserved_word;
    return d;
}

void read_layout(const toml::value& game, GameConfig& cfg)
{
    const toml::value* load = member(game, "load_address");
    const toml::value* entry = member(game, "entry_pc");
    const toml::value* text = member(game, "text_size");
    const toml::value* stack = member(game, "stack_base");
    std::optional<ExeDefaults> header;
    // The EXE is parsed here only when at least one of the four keys is missing; a key that is
    // present wins over the header.
    if (!(load && entry && text && stack))
        header = exe_defaults(cfg.exe_path);

    if (load)
        cfg.load_address = hex_value(*load, "game.load_address");
    else if (header)
        cfg.load_address = header->load_address;
    else
        fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");

    // Never fails: without key or header, execution starts at the load address, which therefore
    // has to be settled first.
    if (entry)
        cfg.entry_pc = hex_value(*entry, "game.entry_pc");
    else
        cfg.entry_pc = header ? header->entry_pc : cfg.load_address;

    if (text)
        cfg.text_size = hex_value(*text, "game.text_size");
    else if (header)
        cfg.text_size = header->text_size;
    else
        fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");

    if (stack)
        cfg.stack_base = hex_value(*stack, "game.stack_base");
    else if (header && header->stack_word != 0)
        cfg.stack_base = header->stack_word;
    else
        cfg.stack_base = kDefaultStackBase;
}

void read_discs(const toml::value& game, const GameTomlContext& ctx, GameConfig& cfg)
{
    // "discs" takes precedence, and a "disc" key beside it is ignored. With neither, the list
    // stays empty and loading goes on.
    if (const toml::value* discs = member(game, "discs")) {
        for (const toml::value& d : discs->as_array())
            cfg.discs.push_back(resolve_path(ctx.project_root, d.as_string().str));
    } else if (const toml::value* disc = member(game, "disc")) {
        cfg.discs.push_back(resolve_path(ctx.project_root, disc->as_string().str));
    }
    if (const toml::value* crc = member(game, "disc_crc")) {
        // The flag tells a written CRC of 0 from no CRC at all.
        cfg.has_disc_crc = true;
        cfg.disc_crc = hex_value(*crc, "game.disc_crc");
    }
    cfg.disc_sha1 = lowercase(get_string(game, "disc_sha1", ""));
}

void read_netplay(const toml::value& root, GameConfig& cfg)
{
    const toml::value* np = table_member(root, "netplay");
    if (!np)
        return;
    NetplayDiscExpect& disc = cfg.netplay_disc;
    disc.require_cue = get_bool(*np, "require_cue", false);
    disc.required_tracks = int32_t(get_int(*np, "required_tracks", 0));
    if (const toml::value* v = member(*np, "required_leadout_lba")) {
        // As with the CRC, presence is kept apart from the value, so a lead-out of 0 can be asked
        // for.
        disc.check_leadout = true;
        disc.required_leadout_lba = uint32_t(v->as_integer());
    }
    disc.required_disc_fp = lowercase(get_string(*np, "required_disc_fp", ""));
    // Lower-cased before the checks below, so "Vertical_Split" is accepted and stored as
    // "vertical_split".
    cfg.local_viewport = lowercase(get_string(*np, "local_viewport", ""));
    cfg.local_viewport_aspect = lowercase(get_string(*np, "local_viewport_aspect", ""));
    if (!cfg.local_viewport.empty() && cfg.local_viewport != "vertical_split")
        fail("[netplay] local_viewport must be \"vertical_split\", got '{}'", cfg.local_viewport);
    const std::string& aspect = cfg.local_viewport_aspect;
    if (!aspect.empty()) {
        if (aspect != "16:9" && aspect != "21:9" && aspect != "adaptive")
            fail("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '{}'", aspect);
        // An aspect has meaning only for a split view, so it is refused on its own.
        if (cfg.local_viewport.empty())
            fail("[netplay] local_viewport_aspect requires local_viewport");
    }
}

// The overlay compile commands are run later as shell command lines. A game.toml that other users
// can change (it, or its folder, is writable by them or belongs to someone else, as in a shared
// parent folder) does not get to name them.
void drop_untrusted_commands(const GameConfig& cfg, RuntimeConfig& rc)
{
    // With no command set there is nothing to drop, and the path checks and the warning are
    // skipped.
    if (!rc.has_overlay_autocompile_cmd && !rc.has_overlay_autocompile_cmd_tcc)
        return;
    // The folder counts too, since write access to it is enough to put another game.toml in place.
    if (is_private_path(cfg.config_path) && is_private_path(cfg.config_path.parent_path()))
        return;
    platform::log_warning("warning: %s can be changed by other users; its overlay_autocompile_cmd keys are ignored",
                          cfg.config_path.c_str());
    // Flag and text are cleared together so that no reader finds a command through either one.
    rc.has_overlay_autocompile_cmd = false;
    rc.overlay_autocompile_cmd.clear();
    rc.has_overlay_autocompile_cmd_tcc = false;
    rc.overlay_autocompile_cmd_tcc.clear();
}

}  // namespace

GameConfig load_game_config(const std::filesystem::path& path)
{
    GameConfig cfg;
    // Made absolute first: a bare "game.toml" has an empty parent path, while the root search and
    // the folder check need a real one.
    cfg.config_path = std::filesystem::absolute(path);
    GameTomlContext ctx;
    ctx.path_text = cfg.config_path.string();
    if (!std::filesystem::exists(cfg.config_path))
        fail("game config not found: {}", ctx.path_text);
    cfg.project_root = find_project_root(cfg.config_path);
    ctx.project_root = cfg.project_root;

    const toml::value root = toml_fields::parse_description(cfg.config_path);

    const toml::value* game = table_member(root, "game");
    // [program] is consulted only when [game] is absent; the two are not merged.
    if (!game)
        game = table_member(root, "program");
    if (!game)
        fail("{}: missing [game] (or [program]) block", ctx.path_text);

    // The name is required, as toml::find throws without it; id and region fall back to empty.
    cfg.name = toml::find(*game, "name").as_string().str;
    cfg.id = get_string(*game, "id", "");
    cfg.region = get_string(*game, "region", "");
    cfg.players = int32_t(get_int(*game, "players", cfg.players));

    const toml::value* exe = member(*game, "exe");
    if (!exe)
        exe = member(*game, "rom");
    if (!exe)
        fail("{}: [game] missing 'exe' or 'rom' field", ctx.path_text);
    ctx.exe_text = exe->as_string().str;
    cfg.exe_path = resolve_path(ctx.project_root, ctx.exe_text);

    // Needs exe_path from the step above, as the layout may have to come from that EXE.
    read_layout(*game, cfg);
    read_discs(*game, ctx, cfg);
    read_netplay(root, cfg);
    read_zodevuvu_settings(root, ctx, cfg);
    if (const toml::value* video = table_member(root, "video"))
        cfg.offer_vulkan = get_bool(*video, "offer_vulkan", false);
    read_data_shards(root, cfg);
    read_zodevuvu_function_lists(root, cfg);
    read_vsync_query(root, ctx, cfg);
    read_card_driver(root, cfg);
    read_widescreen_top(root, ctx, cfg);
    read_widescreen_cull(root, ctx, cfg);
    read_widescreen_layers(root, cfg);
    cfg.runtime = parse_runtime_block(root, cfg.project_root);
    // Must follow the assignment of cfg.runtime, which would otherwise bring the dropped commands
    // back.
    drop_untrusted_commands(cfg, cfg.runtime);
    return cfg;
}

}  // namespace CorvaneV4
