#include "app/netplay_launch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/netplay_start.h"
#include "host/host_settings.h"

namespace {

// A launch record's address, which need not be terminated, cut to what the field holds.
template <size_t In, size_t Out>
void copy_address(char (&out)[Out], const char (&in)[In])
{
    const size_t n = std::min(strnlen(in, In), Out - 1);
    std::memcpy(out, in, n);
    out[n] = '\0';
}

}  // namespace

bool apply_netplay_launch(const KeelLauncherCNetplayLaunch& l, PsxNetplayConfig* c)
{
    if (l.valid == 0)
        return false;
    c->enabled = 1;
    c->slots = kNetplaySessionSlots;
    c->slot = l.local_slot;
    c->input_player = l.input_player;
    c->delay = l.input_delay;
    c->prediction = l.prediction;
    c->force_input_relay = l.force_input_relay != 0 ? 1 : 0;
    c->force_turn = l.force_turn != 0 ? 1 : 0;
    c->mode = l.rollback != 0 ? kNetModeRollback : kNetModeDelaySync;
    c->session_id = l.session_id;
    c->players = l.slot_count > 0 ? l.slot_count : kNetplaySessionSlots;
    c->occupied_mask = int32_t(l.seat_mask);
    copy_address(c->bind, l.bind_endpoint);
    copy_address(c->peer, l.peer_endpoint);
    g_netplay_from_lobby = 1;
    std::printf("corvane: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", c->slot,
                c->players, unsigned(c->occupied_mask), c->bind, c->peer, c->session_id);
    std::fflush(stdout);
    return true;
}
