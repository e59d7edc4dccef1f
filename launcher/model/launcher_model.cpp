/*
 * Builds the launcher's model from the host's game information and saved settings, and hands the
 * settings back at the end. launcher_model_init clears the model, copies what the host offers,
 * picks the console row, and only then brings the settings into the ranges that the offers and the
 * row allow. The ROM, password, memory card and BIOS state follow, and the start page and setup
 * page are decided last from the results. The order matters, because the later steps read what the
 * earlier ones stored in the model. launcher_model_commit copies the adjusted settings out.
 */
#include "launcher/model/launcher_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model_cart_media.h"
#include "launcher/model/launcher_model_media.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/model/launcher_model_settings.h"
#include "launcher/model/launcher_model_tables.h"

namespace {

constexpr int32_t kDefaultPlayers = 2;
constexpr int32_t kDefaultFastForwardMin = 2;
constexpr int32_t kDefaultInputDelay = 2;
constexpr int32_t kDefaultInputPrediction = 6;
// The number of bind texts to fill for a model without a console row.
constexpr int32_t kRowlessButtons = 12;
constexpr float kMouseDefaultSensitivity = 0.06f;
constexpr float kMouseMinSensitivity = 0.01f;
constexpr float kMouseMaxSensitivity = 0.5f;
constexpr float kGyroDefault = 1.0f;
constexpr float kGyroMin = 0.25f;
constexpr float kGyroMax = 4.0f;
constexpr int32_t kNoMouseButton = -1;
constexpr int32_t kMouseRightPadButton = 2;
constexpr const char* kUnbound = "(unbound)";

// Replaces only a null pointer; an empty text from the host is kept as it is.
const char* text_or(const char* text, const char* fallback) { return text ? text : fallback; }

// Host lists whose count is negative or whose pointer is missing count as empty.
int32_t list_count(const char* const* list, int32_t count) { return list && count > 0 ? count : 0; }

// Copies the host's offers into the model, turning integer flags into booleans and limiting
// counts. The lists, such as the languages and renderer labels, stay the host's own arrays and are
// only pointed to, so they must live as long as the model is used.
void copy_host(LauncherModel* m, const KeelLauncherCGameInfo& g)
{
    m->title = text_or(g.title, "Unknown Game");
    m->subtitle = text_or(g.subtitle, "");
    m->console_name = g.console_name;
    m->media_noun = text_or(g.media_noun, "ROM");
    m->boxart_path = g.boxart_path;
    m->assist_description = g.assist_description;
    m->credits_text = g.credits_text;
    m->identity_text = g.identity_text;
    m->patch_note = g.patch_note;
    m->patch_cache_dir = g.patch_cache_dir;
    m->patch_expected_sha1 = g.patch_expected_sha1;
    m->config_ini_path = g.config_ini_path;
    m->keybinds_ini_path = g.keybinds_ini_path;
    m->save_file_path = g.save_file_path;

    m->offers_widescreen = g.offers_widescreen != 0;
    m->offers_msu1_patch = g.offers_msu1_patch != 0;
    m->msu1_patch_path = g.msu1_patch_path;
    m->password_record_path = g.password_file;
    m->password_offset = g.password_offset;
    m->password_file_size = g.password_e;
    m->offers_pad_modes = g.offers_pad_modes != 0;
    m->offers_analog = g.offers_analog != 0;
    m->hide_controller_panel = g.hide_controller_panel != 0;
    m->offers_window_size = g.offers_window_size != 0;
    m->offers_renderer = g.offers_renderer != 0;
    m->offers_supersampling = g.offers_supersampling != 0;
    m->offers_antialiasing = g.offers_antialiasing != 0;
    m->offers_texture_filter = g.offers_texture_filter != 0;
    m->offers_screen_kind = g.offers_screen_kind != 0;
    m->offers_frame_interp = g.offers_frame_interp != 0;
    m->offers_spu_hq = g.offers_spu_hq != 0;
    m->offers_skip_fmv = g.offers_skip_fmv != 0;
    m->offers_bios = g.offers_bios != 0;
    m->offers_deadzone = g.offers_deadzone != 0;
    m->hide_bind_tables = g.hide_bind_tables != 0;
    m->offers_mouse = g.offers_mouse != 0;
    m->offers_integer_scale = g.offers_integer_scale != 0;
    m->offers_hd_pack = g.offers_hd_pack != 0;
    m->offers_zapper = g.offers_zapper != 0;
    m->offers_solar = g.offers_solar != 0;
    m->offers_adaptive_view = g.offers_adaptive_view != 0;
    m->offers_gyro = g.offers_gyro != 0;
    m->offers_sharp_fractional = g.offers_sharp_fractional != 0;
    m->offers_affine_filter = g.offers_affine_filter != 0;
    m->offers_perspective = g.offers_perspective != 0;
    m->offers_rewind = g.offers_rewind != 0;
    m->offers_vsync = g.offers_vsync != 0;
    m->offers_assist_tools = g.offers_assist_tools != 0;
    m->offers_host_shortcuts = g.offers_host_shortcuts != 0;
    m->offers_identity = g.offers_identity != 0;
    m->offers_shader_presets = g.offers_shader_presets != 0;
    m->offers_fmv_filter = g.offers_fmv_filter != 0;
    m->offers_rom_patches = g.offers_rom_patches != 0;
    m->force_setup = g.force_setup != 0;
    m->fixed_pad_mode = std::clamp(g.fixed_pad_mode, 0, kPadModeDigitalValue);
    m->aspect_modes = g.aspect_modes;

    m->languages = g.languages;
    m->language_count = list_count(g.languages, g.language_count);
    m->renderer_labels = g.renderer_labels;
    m->renderer_label_count = list_count(g.renderer_labels, g.renderer_label_count);
    m->view_mode_labels = g.view_mode_labels;
    m->view_mode_count = list_count(g.view_mode_labels, g.view_mode_count);
    m->display_layouts = g.display_layouts;
    m->display_layout_count = list_count(g.display_layouts, g.display_layout_count);
    m->audio_devices = g.audio_devices;
    m->audio_device_count = list_count(g.audio_devices, g.audio_device_count);
    m->host_shortcut_labels = g.host_shortcut_labels;
    // list_count already rules out negative counts; the clamp adds the upper limit, so the count
    // never exceeds kLauncherShortcuts, the number of entries the init loop walks.
    m->host_shortcut_count = std::clamp(list_count(g.host_shortcut_labels, g.host_shortcut_count), 0, kLauncherShortcuts);
    m->extra_slot_count = std::clamp(g.extra_slot_count, 0, kLauncherExtraSlots);

    m->rom_crc32 = g.rom_crc32;
    m->rom_crc32_check = g.rom_crc32_check != 0;
    m->rom_sha256 = g.rom_sha256;
    // Without the list its count becomes 0, so a loop over the hashes never touches the null
    // pointer.
    m->rom_sha256_count = g.rom_sha256 ? g.rom_sha256_count : 0;
    m->rom_sha1 = g.rom_sha1;
    m->rom_sha1_count = g.rom_sha1 ? g.rom_sha1_count : 0;

    m->disc_verify = g.disc_verify;
    m->memcard_inspect = g.memcard_inspect;
    m->bios_verify = g.bios_verify;
    m->extra_slot_inspect = g.extra_slot_inspect;
    m->sidecars_changed = g.sidecars_changed;
    m->sidecars_user = g.sidecars_user;
    m->codegen_available = g.codegen_available != 0;
    // When code generation is not available these fields keep the zeros of the memset in
    // launcher_model_init, so requirements or callbacks the host filled in anyway have no effect.
    if (m->codegen_available) {
        m->cg_requires_build = g.cg_requires_build != 0;
        m->cg_requires_toolchain = g.cg_requires_toolchain != 0;
        m->cg_can_prepare_disc = g.cg_prepare_disc != nullptr || g.cg_prepare_disc_progress != nullptr;
        m->cg_prepare_disc = g.cg_prepare_disc;
        m->cg_prepare_disc_progress = g.cg_prepare_disc_progress;
        m->cg_rebuild = g.cg_rebuild;
        m->cg_toolchain_present = g.cg_toolchain_present;
        m->cg_toolchain_install = g.cg_toolchain_install;
        m->cg_prepare_text = g.cg_prepare_text;
        m->cg_ready_text = g.cg_ready_text;
        m->cg_build_text = g.cg_build_text;
        m->cg_build_done_text = g.cg_build_done_text;
        m->cg_build_after_prepare = g.cg_build_after_prepare != 0;
        m->cg_restart_after_build = g.cg_restart_after_build != 0;
    }
    // The movie passes are offered whatever the code-generation block says.
    m->cg_optimize = g.cg_optimize;
    m->cg_fmv_timing = g.cg_fmv_timing;
    for (int i = 0; i < 2; ++i) {
        m->cg_optimize_texts[i] = g.cg_optimize_texts[i];
        m->cg_fmv_timing_texts[i] = g.cg_fmv_timing_texts[i];
    }
    // The callbacks pointer is stored even when netplay is switched off or missing, so code must
    // test netplay_ok before it follows m->netplay.
    m->netplay_ok = g.netplay_enabled != 0 && g.netplay != nullptr;
    m->netplay = g.netplay;
    m->mods = g.mods;
    // 0 means the host gave no number and becomes 2; other values are limited to 1 up to
    // kLauncherMaxPlayers, so -3 becomes 1. The console row may lower the result later.
    m->max_players = std::clamp(g.max_players == 0 ? kDefaultPlayers : g.max_players, 1, kLauncherMaxPlayers);
    m->fast_forward_min = g.fast_forward_min < 1 ? kDefaultFastForwardMin : g.fast_forward_min;
    // Raising the maximum to at least the minimum keeps the range from being empty: a host that
    // leaves both at 0 gets 2 to 2.
    m->fast_forward_max = std::max(g.fast_forward_max, m->fast_forward_min);
}

// The host's own view mode labels take precedence, and the value is then a position in that list.
// Otherwise the value is an aspect step from 0 to 2 that falls back to the next narrower one
// offered: a saved 2 becomes 1 when only step 1 is offered, and 0 when neither is. With no labels
// and no aspect modes the value is left alone.
void check_view_mode(LauncherModel* m)
{
    int32_t& v = m->settings.view_mode;
    if (m->view_mode_count > 0) {
        v = std::clamp(v, 0, m->view_mode_count - 1);
    } else if (m->aspect_modes != 0) {
        const bool wide = launcher_model_aspect_offered(m, 1), ultra = launcher_model_aspect_offered(m, 2);
        if (v <= 0)
            v = 0;
        else if (v == 1)
            v = wide ? 1 : 0;
        else
            v = ultra ? 2 : wide ? 1 : 0;
    }
}

// Finds the renderer to fall back on when the saved one is out of range. The search is
// case-sensitive and skips null labels; without a hit it gives 0, which is a valid position
// because the caller makes sure the list is not empty.
int32_t first_opengl_label(const LauncherModel* m)
{
    for (int32_t i = 0; i < m->renderer_label_count; ++i)
        if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL"))
            return i;
    return 0;
}

// Puts the whole mouse group back to its defaults together, including player 1's input source,
// which becomes the keyboard. It runs when the sensitivity is 0 or less, as it is in settings that
// were never filled in.
void reset_mouse(KeelLauncherCSettings* s)
{
    s->player_source[0] = kSourceKeyboard;
    s->mouse_enabled = 1;
    s->mouse_sensitivity = kMouseDefaultSensitivity;
    s->mouse_invert_x = 0;
    s->mouse_invert_y = 1;
    s->mouse_buttons[0] = 0;
    s->mouse_buttons[1] = kMouseRightPadButton;
    s->mouse_buttons[2] = kNoMouseButton;
}

// Every remaining setting brought into the value set of what the host offers.
void check_offered_settings(LauncherModel* m)
{
    // m->profile is followed below without a null check, so the console row must have been chosen
    // before this runs. Most settings are checked only when the host offers them, and the others
    // keep the value they were saved with.
    KeelLauncherCSettings& s = m->settings;
    check_view_mode(m);
    s.display_layout = m->display_layout_count > 0 ? std::clamp(s.display_layout, 0, m->display_layout_count - 1) : 0;
    if (m->offers_window_size && !in_table(kWindowWidths, s.window_width))
        s.window_width = kWindowWidths[0];
    // 0 counts as not set and becomes 1, the lowest factor.
    if (m->offers_supersampling)
        s.supersampling = std::clamp(s.supersampling == 0 ? 1 : s.supersampling, 1, kMaxSupersampling);
    if (m->offers_screen_kind) {
        const int32_t kinds = m->profile->screen_kinds ? m->profile->screen_kind_count : kScreenKindCount;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. The Game Boy Advance row has 5 kinds and so permits 0 to 4; a row
        // without its own kinds permits 0 to 3.
        s.screen_kind = std::clamp(s.screen_kind, 0, std::max(kinds - 1, 0));
    }
    if (m->offers_texture_filter && s.texture_filter != 0 && s.texture_filter != 1)
        s.texture_filter = 0;
    if (m->offers_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4))
        s.fmv_filter = 4;
    if (m->offers_renderer) {
        if (m->renderer_label_count > 0) {
            if (s.renderer < 0 || s.renderer >= m->renderer_label_count)
                s.renderer = first_opengl_label(m);
        } else if (s.renderer != 0 && s.renderer != 1) {
            s.renderer = 0;
        }
    }
    if (m->offers_frame_interp && !in_table(kInterpFpsTable, s.frame_interp_fps))
        s.frame_interp_fps = 0;
    if (m->offers_vsync && (s.vsync < 1 || s.vsync > 3))
        s.vsync = 1;
    // Unlike the display layout, which falls to 0 without a list, the language keeps its saved
    // number when the host lists none.
    s.language = m->language_count > 0 ? std::clamp(s.language, 0, m->language_count - 1) : s.language;
    if (m->offers_deadzone) {
        // The integer division rounds down to a whole step before the limits apply; if the step
        // were 5, a saved 13 would become 10. Both entries then take the value worked out from the
        // first.
        const int32_t dz = std::clamp(s.deadzone_pct[0] / kDeadzoneStep * kDeadzoneStep, 0, kDeadzoneCoarseMax);
        s.deadzone_pct[0] = s.deadzone_pct[1] = dz;
    }
    if (m->offers_mouse) {
        if (s.mouse_sensitivity <= 0.0f)
            reset_mouse(&s);
        else
            s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, kMouseMinSensitivity, kMouseMaxSensitivity);
    }
    if (m->offers_gyro)
        s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? kGyroDefault : std::clamp(s.gyro_sensitivity, kGyroMin, kGyroMax);
    if (m->profile->ws_cells)
        s.widescreen_cells = s.widescreen_cells == 0 ? kWsCellsDefault : std::clamp(s.widescreen_cells, 1, kWsCellsMax);
}

// Each player's pad mode as the host and the row allow it.
void check_pad_modes(LauncherModel* m)
{
    if (!m->offers_pad_modes)
        return;
    const LauncherSystemProfile* row = m->profile;
    const bool table = row->pad_modes != nullptr && row->pad_mode_count > 0;
    for (int p = 0; p < kLauncherMaxPlayers; ++p) {
        int32_t& mode = m->settings.pad_mode[p];
        // Without the analog offer the host's fixed mode replaces the saved one. Otherwise a row
        // with a mode table accepts only the ids listed there: on the Genesis row a saved 0
        // becomes 1. A row without a table only fills in a missing mode, with the analog one.
        if (!m->offers_analog) {
            mode = m->fixed_pad_mode;
        } else if (table) {
            bool known = false;
            for (int i = 0; i < row->pad_mode_count; ++i)
                known = known || row->pad_modes[i].id == mode;
            if (!known)
                mode = row->pad_modes[0].id;
        } else if (mode == 0) {
            mode = kPadModeAnalogValue;
        }
        // Comes after the choices above so that it overrides even the fixed mode: a keyboard
        // player is always digital, unless the row has a mode table.
        if (!table && m->settings.player_source[p] == kSourceKeyboard)
            mode = kPadModeDigitalValue;
    }
}

// The netplay page's name, server and hosting defaults.
void init_netplay_page(LauncherModel* m)
{
    KeelLauncherCSettings& s = m->settings;
    // A null np stands for netplay being off, so the callback tests below cover that case and a
    // missing callback at once.
    const KeelLauncherCNetplayCallbacks* np = m->netplay_ok ? m->netplay : nullptr;
    // The host's name is written into the settings and not just the page, so launcher_model_commit
    // hands it back; a name already saved is kept.
    if (s.netplay_name[0] == '\0' && np && np->player_name)
        launcher_copy_text(s.netplay_name, sizeof s.netplay_name, np->player_name(np->user));
    launcher_copy_text(m->np_name, sizeof m->np_name, s.netplay_name);
    launcher_copy_text(m->np_lobby_url, sizeof m->np_lobby_url, np && np->default_url ? np->default_url(np->user) : nullptr);
    if (m->np_name[0] != '\0')
        std::snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", m->np_name);
    launcher_copy_text(m->np_host_port, sizeof m->np_host_port, "7777");
    launcher_copy_text(m->np_host_ip, sizeof m->np_host_ip, "Detecting...");
    launcher_copy_text(m->np_join_address, sizeof m->np_join_address, "127.0.0.1");
    launcher_copy_text(m->np_join_port, sizeof m->np_join_port, "7777");
    m->np_selected_lobby = -1;
    m->np_input_delay = kDefaultInputDelay;
    m->np_input_prediction = kDefaultInputPrediction;
    m->np_rollback = true;
    m->np_lobby_players = std::clamp(m->max_players, 2, kLauncherMaxPlayers);
}

// Returning from a match opens the launcher on the netplay page in its room. The room shows the LAN
// address it was given; without one it is a lobby server's room and shows the server instead.
void open_room_at_start(LauncherModel* m, const KeelLauncherCGameInfo& g)
{
    const KeelLauncherCNetplayCallbacks* np = m->netplay;
    // The order of the tests matters: np may be null, and netplay_ok rules that out before
    // in_lobby is looked up and called.
    if (!g.open_lobby_room || !m->netplay_ok || !np->in_lobby || !np->in_lobby(np->user))
        return;
    m->view = kViewNetplay;
    launcher_copy_text(m->np_endpoint, sizeof m->np_endpoint, g.lobby_endpoint);
    m->np_endpoint_given = m->np_endpoint[0] != '\0';
    m->np_room_open = m->np_endpoint_given;
    if (np->rollback_get)
        m->np_rollback = np->rollback_get(np->user) != 0;
    // The host's delay is raised to at least 2: a reported 0 becomes 2, while 5 stays 5.
    if (np->input_delay_get)
        m->np_input_delay = std::max(np->input_delay_get(np->user), kDefaultInputDelay);
}

// The initial bind texts (the default first keys of player 1, every other bind "(unbound)");
// the binds bridge replaces them with the bind files' texts as soon as the entry loads them.
void init_bind_texts(LauncherModel* m)
{
    // The clamp keeps the button index inside the text arrays even if a row lists more buttons
    // than they can hold.
    const int32_t buttons = m->profile ? std::clamp(m->profile->button_count, 0, kLauncherButtons) : kRowlessButtons;
    for (int p = 0; p < 2; ++p)
        for (int b = 0; b < buttons; ++b) {
            // Only player 1 has default keys, and only for the first 12 buttons; on the
            // PlayStation row positions 12 to 23 start as "(unbound)".
            const char* first = p == 0 && b < 12 ? kP1Defaults[b] : kUnbound;
            launcher_copy_text(m->key_text[p][b], kLauncherBindTextBytes, first);
            launcher_copy_text(m->key_text_2[p][b], kLauncherBindTextBytes, kUnbound);
            launcher_copy_text(m->pad_text[p][b], kLauncherBindTextBytes, kUnbound);
        }
    for (auto& text : m->hotkey_text)
        text[0] = '\0';
}

}  // namespace

void launcher_model_init(LauncherModel* m, const KeelLauncherCSettings* settings, const KeelLauncherCGameInfo* g,
                         const char* rom_path)
{
    if (m == nullptr)
        return;
    // Wipes whatever the model held, so anything it owned must be released before init is called
    // again. The steps below rely on fields they do not set being zero, null or empty.
    std::memset(static_cast<void*>(m), 0, sizeof *m);
    m->job_progress = -1.0f;
    if (g) {
        copy_host(m, *g);
    } else {
        m->title = "Unknown Game";
        m->subtitle = "";
        m->media_noun = "ROM";
        m->max_players = kDefaultPlayers;
        m->fast_forward_min = m->fast_forward_max = kDefaultFastForwardMin;
    }
    KeelLauncherCSettings& s = m->settings;
    // Without settings the zeros stay, and the checks below turn many of them into proper
    // defaults.
    if (settings)
        s = *settings;
    s.rewind_depth = launcher_valid_rewind_depth(s.rewind_depth);
    s.rewind_interval = launcher_valid_rewind_interval(s.rewind_interval);

    // A patch counts only when the host offers patches and a path is saved; otherwise the switch
    // and the path are cleared together, so an enabled patch always has a path.
    if (!m->offers_rom_patches || s.rom_patch_path[0] == '\0') {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    }
    s.rom_patch_cache[0] = '\0';
    s.rom_patch_cache_key[0] = '\0';
    s.rom_patch_crc[0] = '\0';

    // Forces the speed into the host's range from both sides: with a range of 2 to 8, a saved 0
    // becomes 2 and a 12 becomes 8.
    if (s.fast_forward_speed <= 0 || s.fast_forward_speed < m->fast_forward_min)
        s.fast_forward_speed = m->fast_forward_min;
    if (s.fast_forward_speed > m->fast_forward_max)
        s.fast_forward_speed = m->fast_forward_max;

    // The host's defaults are used only if it gives both the key and the pad list. Otherwise the
    // shortcuts as they were passed in become the defaults, which is why they are copied here,
    // before anything can edit them.
    const bool host_shortcut_defaults = g && g->shortcut_key_defaults && g->shortcut_pad_defaults;
    for (int i = 0; i < kLauncherShortcuts; ++i) {
        m->shortcut_key_defaults[i] = host_shortcut_defaults ? g->shortcut_key_defaults[i] : s.shortcut_keys[i];
        m->shortcut_pad_defaults[i] = host_shortcut_defaults ? g->shortcut_pad_defaults[i] : s.shortcut_pads[i];
    }
    // The two filters exclude each other, and the linear one wins when both are set.
    if (m->offers_sharp_fractional && s.linear_filter && s.sharp_fractional)
        s.sharp_fractional = 0;
    s.netplay_launch = {};
    init_netplay_page(m);

    if (g && g->defaults) {
        // Copied exactly as the host gives them; the range checks below work on m->settings alone.
        m->defaults = *g->defaults;
        m->defaults_available = true;
    }
    if (!m->offers_adaptive_view)
        s.adaptive_view = 0;
    // A saved 0 means not set and turns the card on, so a card that is to stay off must be stored
    // as some other value.
    for (int32_t& enabled : s.memcard_enabled)
        if (enabled == 0)
            enabled = 1;

    // Needs console_name from copy_host and must come before the checks below, which read the row.
    m->profile = launcher_profile_by_console_name(m->console_name);
    if (m->profile == nullptr) {
        // With no matching name the row is guessed from the offers: pad modes, window size,
        // renderer, BIOS or supersampling point to the PlayStation row, and anything else gets the
        // Super Nintendo row. The profile is therefore never null from here on.
        const bool psx_like = g && (g->offers_pad_modes || g->offers_window_size || g->offers_renderer ||
                                    g->offers_bios || g->offers_supersampling);
        m->profile = psx_like ? &kSystemProfilePsx : &kSystemProfileSnes;
    }
    // The row can only lower the number: the default of 2 players becomes 1 on a Game Boy Advance
    // row, whose limit is 1.
    m->max_players = std::max(std::min(m->max_players, m->profile->player_limit), 1);
    check_pad_modes(m);
    check_offered_settings(m);

    launcher_model_set_rom(m, rom_path);
    launcher_model_password_reload(m);
    for (int card = 0; card < kLauncherCards; ++card)
        launcher_model_inspect_memcard(m, card);

    m->view = kViewDashboard;
    m->current_player = 0;
    if (!m->cg_requires_toolchain) {
        m->toolchain_present = false;
        m->toolchain_version[0] = m->toolchain_detail[0] = '\0';
    }
    // Must run before the setup test below, which reads the BIOS state.
    launcher_model_refresh_bios_status(m);
    if (g)
        open_room_at_start(m, *g);
    // The setup page opens only for a host with code generation, and then for any one of these: no
    // ROM chosen, a size text of "--", an offered BIOS that is not ok but does not block play, or
    // the host forcing it.
    if (m->codegen_available && (!m->rom_chosen || std::strcmp(m->rom_size_text, "--") == 0 ||
                                 (m->offers_bios && !m->bios_ok && !launcher_model_bios_blocks_play(m)) ||
                                 m->force_setup)) {
        m->setup_open = true;
        m->setup_step = 1;
    }
    // Comes after the row is chosen, since the row's button count decides how many texts are
    // filled.
    init_bind_texts(m);
}

// Copies out the settings as a whole, including values that init corrected, so the caller may get
// back other numbers than it passed in. The rest of the model is not returned, and a null on
// either side makes the call do nothing.
void launcher_model_commit(const LauncherModel* m, KeelLauncherCSettings* settings)
{
    if (m && settings)
        *settings = m->settings;
}
