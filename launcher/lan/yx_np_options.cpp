/*
 * Keeps the match options in globals and turns them into a PsxLobbyMatchCaps. One path builds the
 * caps from the launcher settings, the other refreshes the caps already set in the lobby. Delay,
 * prediction and the flags are limited when they are copied out, so the globals themselves may
 * hold values outside the ranges.
 */
#include "launcher/lan/yx_np_options.h"

int g_lnch_lobby_input_delay = kYxDefaultDelay;
int g_lnch_lobby_input_prediction = kYxDefaultPrediction;
int g_lnch_rollback = kYxDefaultRollback;
int g_lnch_force_turn = 0;
int g_lnch_force_input_relay = 0;
int g_lnch_multitap_analog = 1;
int g_lnch_host_max_slots = 2;
int32_t g_lnch_game_players = 2;

namespace {

constexpr int kAspect43[] = {4, 3}, kAspect169[] = {16, 9}, kAspect219[] = {21, 9};

void set_aspect(PsxLobbyMatchCaps* c, const int (&a)[2])
{
    c->aspect_num = a[0];
    c->aspect_den = a[1];
}

void set_option_fields(PsxLobbyMatchCaps* c)
{
    c->valid = 1;
    c->input_delay = yx_clamp_delay(g_lnch_lobby_input_delay);
    c->input_prediction = yx_clamp_prediction(g_lnch_lobby_input_prediction);
    c->force_input_relay = uint32_t(yx_flag(g_lnch_force_input_relay));
    c->force_turn = uint32_t(yx_flag(g_lnch_force_turn));
    c->rollback = uint32_t(yx_flag(g_lnch_rollback));
}

}  // namespace

PsxLobbyMatchCaps yx_netplay_caps_from_settings(const KeelLauncherCSettings* settings)
{
    PsxLobbyMatchCaps c{};
    c.valid = 1;
    const int aspect = settings != nullptr ? settings->widescreen : 0;
    // 1 gives 16:9 and 2 gives 21:9; other values, and null settings, give 4:3.
    set_aspect(&c, aspect == 1 ? kAspect169 : aspect == 2 ? kAspect219 : kAspect43);
    c.turbo_loads = settings != nullptr && settings->turbo_loads != 0 ? 1 : 0;
    c.auto_skip_fmv = settings != nullptr && settings->skip_fmv != 0 ? 1 : 0;
    set_option_fields(&c);
    // The settings' own choice wins; the global serves only when there are no settings.
    c.multitap_analog =
        uint32_t(settings != nullptr ? yx_flag(settings->multitap_analog) : yx_flag(g_lnch_multitap_analog));
    return c;
}

void yx_np_push_match_caps()
{
    const PsxLobbyMatchCaps* cur = psx_lobby_match_caps();
    PsxLobbyMatchCaps c{};
    // Starting from valid caps keeps their aspect, turbo_loads and auto_skip_fmv, which no global
    // here holds.
    if (cur != nullptr && cur->valid != 0)
        c = *cur;
    else
        set_aspect(&c, kAspect43);
    set_option_fields(&c);
    c.multitap_analog = uint32_t(yx_flag(g_lnch_multitap_analog));
    psx_lobby_set_match_caps(&c);
}
