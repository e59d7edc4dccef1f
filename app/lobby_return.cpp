#include "app/lobby_return.h"

#include <cstdio>

#include "app/host_setup.h"
#include "app/launcher_game_info.h"
#include "app/shutdown.h"
#include "host/audio_pump.h"
#include "host/frontend_hooks.h"
#include "host/host_settings.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "launcher/lan/yx_lan_text.h"
#include "netplay/lobby/psx_lobby.h"
#include "netplay/psx_netplay.h"
#include "platform/sdl_shim.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/sio/memcard.h"

namespace {

// The lobby client back in its waiting room: not ready, no launch pending, no stale ICE signals.
void lobby_to_waiting_room()
{
    psx_lobby_set_ready(0);
    psx_lobby_clear_launch_pending();
    psx_lobby_clear_signals();
    psx_lobby_set_ice_signal_accept(0);
}

}  // namespace

void lobby_return_reopen_lan()
{
    if (!g_lnch_hosting_lan && !g_lnch_joined_lan)
        return;
    YxLanLobbyState s;
    if (yx_np_read_lan_state(&s)) {
        s.started = false;
        if (g_lnch_hosting_lan)
            yx_np_lan_release_match_seats(&s);
        yx_np_write_lan_state(s);
    }
    if (g_lnch_hosting_lan && !g_lnch_lan_endpoint.empty()) {
        yx_np_lan_udp_close();
        yx_np_lan_udp_ensure(1, yx_np_lan_endpoint_port(g_lnch_lan_endpoint.c_str()));
        if (yx_np_read_lan_state(&s))
            yx_np_lan_send_update_to_peers();
    } else if (g_lnch_joined_lan && g_lnch_remote_lan) {
        yx_np_lan_udp_close();
        yx_np_lan_udp_ensure(0, 0);
        g_lnch_lan_join_pulse_ms = 0;
    }
}

void lobby_return_teardown()
{
    if (host_settings().netplay_vsync_forced_off != 0) {
        host_settings_edit().netplay_vsync_forced_off = 0;
        apply_present_cadence();
    }
    psx_netplay_shutdown();
    memcard_flush_all();
    sdl_audio_shutdown();
    release_host_players();
    host_close_presenter_and_window();
    netplay_presentation_edit() = NetplayPresentation{};
    gl_renderer_set_cpu_auth_dual(0);
    lobby_to_waiting_room();
    psx_clear_return_to_lobby();
    g_lnch_session_bios.clear();
    g_lnch_pending_direct_launch = KeelLauncherCNetplayLaunch{};
    lobby_to_waiting_room();
    psx_lobby_resume_waiting_room_rtt();
    lobby_return_reopen_lan();
}

std::optional<int> run_rematch_launcher(ShellStartup* s, const char* argv0, const LauncherHandoffOps& ops)
{
    return run_launcher(s, argv0, ops, LauncherRun::kRematch);
}
