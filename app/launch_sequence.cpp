#include "app/launch_sequence.h"

#include <cstdio>
#include <cstdlib>

#include "app/bios_identify.h"
#include "app/presenter_rules.h"
#include "app/shell_messages.h"
#include "app/shell_settings.h"
#include "app/text_image_guard.h"
#include "host/frontend_hooks.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/present_session.h"
#include "mods/game_options_persist.h"
#include "mods/mod_runtime.h"
#include "netplay/psx_netplay.h"
#include "platform/log.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/diag/debug_server.h"
#include "runtime/diag/freeze_heartbeat.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/disc/disc_path.h"
#include "runtime/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/gte/gte_geometry.h"
#include "runtime/gte/pgxp.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/mdec/mdec.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/sio/sio.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_shadow.h"
#include "runtime/timers/timers.h"
#include "runtime/widescreen/ws_attach.h"

int s_emu_session = 0;

namespace {

inline constexpr const char* kDiscNotMountedTitle = "Disc Could Not Be Mounted";
// How long a memory card's notice stays on screen.
inline constexpr int kCardNoticeMs = 6000;

void print_lines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        platform::log_progress("%s", line.c_str());
}

// Once per process: at exit the game options are saved and then the memory cards flushed (the C
// runtime runs its handlers in reverse), and the freeze heartbeat watches the main thread from now on.
void install_exit_handlers()
{
    std::atexit(memcard_flush_all);
    std::atexit(game_options_save_now);
    freeze_heartbeat_start("psx-runtime");
}

// The switch's value when set (non-empty and not beginning with "0" is on), else the setting.
int precision_switch(const char* name, int setting)
{
    const char* v = std::getenv(name);
    if (v == nullptr)
        return setting;
    return v[0] != '\0' && v[0] != '0';
}

void choose_backend(const LaunchPlan& plan, const LaunchOps& ops)
{
    NetplayPresentation& np = netplay_presentation_edit();
    np.gl_present = 0;
    np.sim_native_scale = 0;
    gl_renderer_set_cpu_auth_dual(0);
    const RendererChoice choice = choose_renderer(plan.netplay, g_video_renderer);
    g_video_renderer = choice.video_renderer;
    np.sim_native_scale = choice.sim_native_scale;
    if (choice.gl_present) {
        np.gl_present = 1;
        host_settings_edit().gl_fbo_present = 1;
        gl_renderer_set_cpu_auth_dual(1);
    }
    print_lines(choice.lines);
    ops.gr_set_backend(choice.backend);
}

void apply_scale(const LaunchPlan& plan, const LaunchOps& ops)
{
    HostSettings& hs = host_settings_edit();
    const bool dual_present = netplay_presentation().gl_present != 0 && gl_renderer_cpu_auth_dual() != 0;
    const ScaleChoice choice = choose_scale(plan.netplay, hs.video_scale, dual_present);
    ops.gr_set_scale(choice.backend_scale);
    print_lines(choice.lines);
    hs.video_scale = gr_scale();
    gr_set_texture_filter(hs.video_texfilter);
}

void apply_precision(int requested_scale)
{
    g_video_geometry_correction = precision_switch("PSX_GEOMETRY_CORRECTION", g_video_geometry_correction);
    g_video_perspective_texturing = precision_switch("PSX_PERSPECTIVE_TEXTURING", g_video_perspective_texturing);
    g_video_pgxp_cpu_mode = precision_switch("PSX_PGXP_CPU_MODE", g_video_pgxp_cpu_mode);
    gte_geometry_correction_set(g_video_geometry_correction);
    gpu_texture_correction_set(g_video_perspective_texturing);
    pgxp_set_cpu_mode(g_video_pgxp_cpu_mode);
    pgxp_set_tolerance(g_video_pgxp_tolerance);
    if (g_video_geometry_correction || g_video_perspective_texturing)
        platform::log_progress("geometry correction %s, perspective texturing %s%s",
                               g_video_geometry_correction ? "on" : "off", g_video_perspective_texturing ? "on" : "off",
                               g_video_geometry_correction && requested_scale == 1
                                   ? " (needs [video] supersampling >= 2 to be visible)"
                                   : "");
}

void apply_screen()
{
    const HostSettings& hs = host_settings();
    gpu_set_screen_kind(g_video_screen);
    const bool bilinear = hs.video_texfilter != 0;
    if (hs.video_scale > 1 || bilinear)
        platform::log_progress("supersampling %dx (antialiasing %s, texture filter %s)", hs.video_scale,
                               hs.video_aa ? "on" : "off", bilinear ? "bilinear" : "nearest");
    if (g_video_screen != 0)
        platform::log_progress("screen-colour model %s",
                               g_video_screen == 1 ? "crt" : g_video_screen == 2 ? "composite" : "trinitron");
}

// A display aspect other than 4:3 widens the picture once the game has started; the line says how
// it will be drawn.
void announce_widescreen()
{
    const HostSettings& hs = host_settings();
    gl_renderer_set_display_aspect(hs.video_aspect_num, hs.video_aspect_den);
    if (3 * hs.video_aspect_num == 4 * hs.video_aspect_den)
        return;
    ws_set_engaged(false);
    const char* drawn = psx_ws_get_native_wide() != 0 ? "native-wide, present 1:1" : "GTE X-squash + stretched present";
    const char* tags = ws_anchor_addr() != 0 ? " + sprite tags" : "";
    const char* hud = ws_hud_sprt() != 0 ? " + HUD squash" : "";
    platform::log_progress("widescreen %d:%d (%s%s%s; engages at game entry)", hs.video_aspect_num, hs.video_aspect_den,
                           drawn, tags, hud);
}

// What a rematch activated, so a desync between the peers' BIOS images can be told from the log.
void announce_rematch_bios()
{
    const PsxBiosImage* image = psx_bios_active_image();
    platform::log_progress("rematch BIOS activated id=%s bundled=%d deliver_event_ret=0x%x shell_entry=0x%x",
                           image != nullptr && image->image_id != nullptr ? image->image_id : "",
                           image != nullptr && image->bundled != 0 ? 1 : 0,
                           image != nullptr ? image->deliver_event_ret : 0u,
                           image != nullptr ? image->shell_entry_phys : 0u);
    std::fflush(stdout);
}

// The hardware renderers' tables are handed to the GPU core before the choice.
void select_backend(int backend)
{
    gr_provide_backend(GR_OPENGL, gl_backend_get);
    gr_provide_backend(GR_VULKAN, vk_backend_get);
    gr_set_backend(backend);
}

// What the drive mounts for the effective disc: a data file that a cue sheet beside it names is
// mounted through that sheet, so the disc's audio tracks exist; a cue sheet that cannot be mounted
// gives way to the image beside it. The disc path itself (and disc.cfg) stays the data file.
std::string disc_mount_path(const std::filesystem::path& disc)
{
    if (disc.empty())
        return {};
    const CorvaneV4::DiscPathResolution r = CorvaneV4::resolve_disc_path(disc);
    if (r.fell_back)
        platform::log_warning("%s", r.message.c_str());
    else if (!r.message.empty())
        platform::log_progress("%s", r.message.c_str());
    return r.mount_path.string();
}

}  // namespace

LaunchOps launch_runtime_ops()
{
    return LaunchOps{validate_bios_for_launch, memory_init,  select_backend, gpu_init, gr_set_scale,   dma_init,
                     mdec_init,    timers_init,    interrupts_init, sio_init, spu_init,
                     cdrom_init,   cdrom_has_disc, arm_text_image_guard, push_cdrom_speed, memcard_init_slots,
                     install_exit_handlers};
}

std::string disc_not_mounted_text(const std::filesystem::path& disc)
{
    std::string text =
        "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot "
        "with an empty drive.\n\nSelected:\n" +
        disc.string();
    const CorvaneV4::DiscPathResolution r = CorvaneV4::resolve_disc_path(disc);
    if (!r.mount_path.empty() && r.mount_path != r.requested_path)
        text += "\nMounted as:\n" + r.mount_path.string();
    if (!r.message.empty())
        text += "\n\n" + r.message;
    text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin directly "
            "also works.";
    return text;
}

int launch_begin_session(const LaunchPlan& plan, const LaunchOps& ops)
{
    ++s_emu_session;
    const bool rematch = s_emu_session >= 2;
    platform::log_progress_as("corvane runtime: ", "loading BIOS from %s%s", plan.bios_path.c_str(),
                              rematch ? " (rematch)" : "");
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    host_present_state_reset();
    gpu_vblank_clear_deferred_present();
    psx_netplay_cold_reset();
    // Per-boot counters: the debug frame number, the current-function and last-store words, and the
    // dispatch and call-unit depths a previous session may have left raised.
    debug_server_reset_for_boot();
    psx_dispatch_reset_for_boot();
    interp_install_dispatch_fallback();
    overlay_loader_clear_call_units();

    if (!ops.validate_bios(plan.bios_path)) {
        platform::log_warning("BIOS activate failed for %s%s", plan.bios_path.c_str(), rematch ? " (rematch)" : "");
        return 1;
    }
    if (rematch)
        announce_rematch_bios();
    ops.memory_init(plan.bios_path.c_str());
    choose_backend(plan, ops);
    // The widescreen engine watches the GPU and the GTE from their first commands.
    ws_attach();
    ops.gpu_init();
    const int requested_scale = clamp_video_scale(host_settings().video_scale);
    apply_scale(plan, ops);
    apply_precision(requested_scale);
    announce_widescreen();
    apply_screen();

    ops.dma_init();
    ops.mdec_init();
    ops.timers_init();
    ops.interrupts_init();
    ops.sio_init();
    psx_event_step_conservative_env_init();
    setup_host_players(plan.ports, plan.netplay);

    spu_shadow_set_enabled(g_audio_spu_hq);
    if (g_audio_spu_hq)
        platform::log_progress("SPU float-shadow enabled (verified-enhancement)");
    ops.spu_init();

    const std::string disc = plan.disc_path.string();
    const std::string mount = disc_mount_path(plan.disc_path);
    ops.cdrom_init(mount.empty() ? nullptr : mount.c_str());
    if (!disc.empty() && !ops.cdrom_has_disc()) {
        launcher_warning(kDiscNotMountedTitle, disc_not_mounted_text(plan.disc_path));
        return 1;
    }
    std::string region;  // an empty drive answers as an unknown region
    if (!disc.empty()) {
        const CorvaneV4::DiscIdentity id = CorvaneV4::identify_disc(plan.disc_path, "", 0, false, false, nullptr);
        if (!id.boot_serial.empty())
            platform::log_progress("disc region %s (serial %s)", id.region.empty() ? "unknown" : id.region.c_str(),
                                   id.boot_serial.c_str());
        region = id.region;
    }
    cdrom_set_disc_region(region.c_str());
    if (plan.game_in_use)
        ops.arm_text_image_guard(plan.exe_path, plan.load_address, disc);
    // Sectors read so far (the mount, the identity, the guard) stay as they are on the disc.
    mod_runtime_enable_disc_patches();
    // The disc speed and the instant budget, then the warm routes with their own rates.
    ops.cdrom_set_speed(plan.cdrom);
    push_cdrom_warm_routes(plan.cdrom);

    const std::string folder = plan.memcard_dir.string();
    const MemcardSlotConfig slots[2] = {
        {plan.card_enabled[0], plan.card_paths[0].empty() ? nullptr : plan.card_paths[0].c_str()},
        {plan.card_enabled[1], plan.card_paths[1].empty() ? nullptr : plan.card_paths[1].c_str()}};
    // A card that cannot be used is shown on screen as well as on standard error; the notices of
    // both cards show one after the other.
    memcard_set_notice_sink([](const char* text) { host_osd_push_queued(text, kCardNoticeMs); });
    ops.memcard_init_slots(folder.c_str(), slots);
    if (s_emu_session == 1)
        ops.install_exit_handlers();
    if (plan.entry_pc != 0)
        fntrace_set_game_range(plan.entry_pc, 0);
    return 0;
}
