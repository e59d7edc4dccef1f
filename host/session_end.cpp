/*
 * Ends a run or a netplay session, either by going back to the lobby or by leaving the process.
 * Both endings record their origin first, lift a session's vsync override, shut netplay down and
 * only then choose: a lobby session closes the vblank body and requests the lobby, while any other
 * exits. The soft exit takes its status from the fault table; a window close exits with 0.
 */
#include "host/session_end.h"

#include <cstdio>
#include <string_view>

#include "host/host_exit.h"
#include "host/host_settings.h"
#include "host/netplay_core_ops.h"
#include "host/present_cadence.h"
#include "host/vblank_body.h"
#include "netplay/psx_netplay.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/diag/crash_report.h"

const char* netplay_fault_text(const char* reason)
{
    static constexpr struct {
        const char* reason;
        const char* text;
    } kFaults[] = {
        {"netplay_peer_disconnect", "the other player stopped answering"},
        {"netplay_load_failed", "a shared state could not be loaded"},
        {"netplay_load_stall", "loading a shared state stalled"},
        {"netplay_link_stall", "the link to the other player could not be made"},
        {"netplay_admit_stall", "the other player's input stopped arriving"},
    };
    // A string_view must not be built from a null pointer, so null becomes an empty view, which
    // matches no entry.
    const std::string_view r = reason != nullptr ? reason : "";
    for (const auto& f : kFaults)
        if (r == f.reason)
            return f.text;
    return nullptr;
}

void netplay_soft_exit(const char* reason)
{
    psx_crash_trace_set_exit_origin(reason);
    // The override is cleared before the cadence is applied again, because the swap interval is
    // worked out from this flag.
    if (host_settings().netplay_vsync_forced_off) {
        host_settings_edit().netplay_vsync_forced_off = 0;
        apply_present_cadence();
    }
    netplay_core().shutdown();
    if (!host_settings().netplay_from_lobby) {
        // The player's own Escape ends the run as asked; any other end is a fault of the session.
        const char* fault = netplay_fault_text(reason);
        if (fault != nullptr)
            std::fprintf(stderr, "corvane: netplay session ended: %s (%s)\n", fault, reason);
        host_shutdown_and_exit(fault != nullptr ? kNetplayFaultExitStatus : 0);
        return;
    }
    std::printf("corvane: netplay ended (%s) — returning to lobby\n", reason);
    std::fflush(stdout);
    vblank_body_end();
    psx_request_return_to_lobby();
}

// Offline, none of the netplay steps run. During netplay, netplay_from_lobby decides between the
// lobby and the exit, and closing the window is not treated as a fault.
void host_window_close()
{
    psx_crash_trace_set_exit_origin("sdl_window_close");
    if (!psx_netplay_active()) {
        host_shutdown_and_exit(0);
        return;
    }
    if (host_settings().netplay_vsync_forced_off) {
        host_settings_edit().netplay_vsync_forced_off = 0;
        apply_present_cadence();
    }
    psx_netplay_shutdown();
    if (host_settings().netplay_from_lobby) {
        std::printf("corvane: netplay ended (%s) — returning to lobby\n", "sdl_window_close");
        std::fflush(stdout);
        vblank_body_end();
        psx_request_return_to_lobby();
        return;
    }
    host_shutdown_and_exit(0);
}
