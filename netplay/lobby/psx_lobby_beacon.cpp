// The lobby's LAN beacons: a host in a lobby publishes its lobby and LAN endpoint on the local
// network, and everyone else listens, so a listed lobby's LAN endpoint can be tried first.
#include <cstdio>

#include "netplay/knet/knet_lan_beacon.h"
#include "netplay/lobby/psx_lobby_internal.h"

namespace {

KNetLanBeacon* g_lan_beacon_pub = nullptr;
KNetLanBeacon* g_lan_beacon_listen = nullptr;

}  // namespace

void lobby_lan_publisher_close()
{
    knet_lan_beacon_close(&g_lan_beacon_pub);
}

void lobby_lan_beacons_close()
{
    knet_lan_beacon_close(&g_lan_beacon_pub);
    knet_lan_beacon_close(&g_lan_beacon_listen);
}

void lobby_lan_beacon_publish_update()
{
    if (!lobby_hosting() || g_lc.join.lobby_id[0] == '\0' || knet_lan_beacon_endpoint_valid(g_lc.local_bind) == 0) {
        lobby_lan_publisher_close();
        return;
    }
    if (g_lan_beacon_pub == nullptr && knet_lan_beacon_publish_open(&g_lan_beacon_pub, 0) != 0) {
        lobby_lan_publisher_close();
        return;
    }
    if (knet_lan_beacon_publish_set(g_lan_beacon_pub, g_lc.join.lobby_id, g_lc.local_bind, g_lc.game_name) != 0) {
        lobby_lan_publisher_close();
        return;
    }
    std::fprintf(stderr, "psx_lobby: LAN beacon publish %s → %s\n", g_lc.join.lobby_id, g_lc.local_bind);
}

// The listener, opened when needed; null when it cannot be opened.
KNetLanBeacon* lobby_lan_listener()
{
    if (g_lan_beacon_listen == nullptr && knet_lan_beacon_listen_open(&g_lan_beacon_listen, 0) != 0)
        g_lan_beacon_listen = nullptr;
    return g_lan_beacon_listen;
}

void lobby_lan_beacon_publish_tick()
{
    if (g_lan_beacon_pub == nullptr)
        lobby_lan_beacon_publish_update();
    knet_lan_beacon_publish_tick(g_lan_beacon_pub);
}
