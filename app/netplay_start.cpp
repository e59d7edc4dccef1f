/*
 * Decides whether a netplay session may start, and starts it. The disc's TOC fingerprint is
 * checked first and its verdict kept for the session, so that a later start without a disc can
 * lean on it. Then the bind address is tested, the input player settled and the caller's start
 * function run. A refusal logs its reason and returns 1; 0 means the session is up.
 */
#include "app/netplay_start.h"

#include <cstdio>
#include <string>

#include "app/launcher_game_info.h"
#include "host/frame_skip.h"
#include "host/frontend_hooks.h"
#include "netplay/psx_netplay.h"
#include "platform/log.h"
#include "runtime/disc/disc_identity.h"

namespace {

inline constexpr const char* kNoVerdictReason = "TOC fingerprint missing or policy failed";

// The disc of this session, or the fingerprint an earlier check verified when there is none.
bool disc_trusted(const NetplayStartPlan& plan)
{
    if (plan.disc_path.empty()) {
        if (g_session_netplay_disc_ok && !yx_np_session_disc_fp().empty())
            return true;
        platform::log_warning(
            "netplay refused — no verified disc TOC fingerprint (mount the supported .cue dump)");
        return false;
    }
    const CorvaneV4::DiscIdentity id =
        CorvaneV4::identify_disc(plan.disc_path, plan.expected_serial, plan.expected_crc, plan.has_expected_crc,
                                 false, &psx_netplay_disc_expect());
    // Both remembered values are overwritten even when the check fails, so a bad disc also
    // withdraws the approval an earlier one earned.
    yx_np_set_session_disc_fp(id.toc_fp);
    g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fp.empty();
    if (g_session_netplay_disc_ok)
        return true;
    platform::log_warning("netplay refused — disc mount not valid for online (%s)",
                          id.netplay_message.empty() ? kNoVerdictReason : id.netplay_message.c_str());
    return false;
}

}  // namespace

// A request of 0 or 1 is taken as it is; anything else picks the first player whose mode is not 0.
// A request of -1 with modes {0, 2} gives player 1, and with {0, 0} it falls back to player 0.
int32_t netplay_input_player(int32_t requested, const int32_t player_modes[2])
{
    if (requested == 0 || requested == 1)
        return requested;
    for (int32_t p = 0; p < 2; ++p)
        if (player_modes[p] != 0)
            return p;
    return 0;
}

int netplay_start_session(PsxNetplayConfig* c, const NetplayStartPlan& plan, int (*start)(const PsxNetplayConfig*))
{
    if (!disc_trusted(plan))
        return 1;
    // Only the bind address is required here; an empty peer passes, as with ICE, where the log
    // line below prints no peer address.
    if (c->bind[0] == '\0') {
        platform::log_warning("netplay refused — empty bind (bind='%s' peer='%s' session=%u)", c->bind, c->peer,
                              c->session_id);
        return 1;
    }
    c->input_player = netplay_input_player(c->input_player, plan.player_modes);
    c->slots = kNetplaySessionSlots;
    // Reset before the start, so the new session does not inherit the mark an earlier one reached.
    set_netplay_present_sim_watermark(0);
    const int started = start(c);
    if (started != 0) {
        platform::log_warning(
            "netplay start failed (%d) — built without keel-net, or bind/peer invalid (slot=%d bind=%s peer=%s)",
            started, c->slot, c->bind, c->peer);
        return 1;
    }
    apply_netplay_local_viewport_aspect(1);
    const char* transport = psx_netplay_transport_name();
    const bool ice = std::string(transport) == "ice";
    platform::log_progress("netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s "
                           "session=%u",
                           transport, c->slot, c->input_player, c->delay, c->force_turn != 0 ? 1 : 0, c->bind,
                           ice ? "(ice)" : c->peer, c->session_id);
    return 0;
}
