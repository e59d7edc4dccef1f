// The lobby's signals and TURN credentials: signals to the other members go out through the server
// and those it relays wait in a small ring; credentials are asked for while none fresh are held and
// dropped once they expire.
#include "netplay/lobby/psx_lobby_internal.h"

namespace {

constexpr size_t kSignalMessage = 4608;
constexpr size_t kSignalTextLimit = 4094;
// Credentials are asked for again once fewer than this many seconds of their life remain.
constexpr int64_t kTurnFreshSecs = 60;
// An unanswered credentials request stops counting as outstanding after this long.
constexpr uint64_t kTurnPendingExpiryMs = 10000;

bool turn_held()
{
    return g_lc.turn.valid != 0 && g_lc.turn_received_at > 0 && g_lc.turn.ttl_secs > 0;
}

bool turn_expired(int64_t now)
{
    return now < g_lc.turn_received_at || now - g_lc.turn_received_at >= int64_t(g_lc.turn.ttl_secs);
}

}  // namespace

int psx_lobby_send_signal(int type, int flag, const char* text)
{
    if (psx_lobby_connected() == 0 || g_lc.in_lobby == 0)
        return -1;
    static char msg[kSignalMessage];
    LobbyJsonOut out;
    lobby_json_begin(&out, msg, sizeof msg, "signal");
    lobby_json_str(&out, "lobby_id", g_lc.join.valid != 0 ? g_lc.join.lobby_id : "");
    lobby_json_str(&out, "to_player_id", "");
    lobby_json_num(&out, "type", type);
    lobby_json_num(&out, "flag", flag);
    lobby_json_str(&out, "text", text, kSignalTextLimit);
    if (!lobby_json_end(&out))
        return -1;
    if (g_lc.ws_open != 0)
        return lobby_write_text(msg);
    return lobby_queue(msg);
}

int psx_lobby_poll_signal(int* type, int* flag, char* text, size_t cap)
{
    if (g_lc.sig_count == 0)
        return 0;
    const PsxLobbySignal& s = g_lc.signals[g_lc.sig_head];
    if (type != nullptr)
        *type = s.type;
    if (flag != nullptr)
        *flag = s.flag;
    if (text != nullptr && cap > 0)
        lobby_copy(text, cap, s.text);
    g_lc.sig_head = (g_lc.sig_head + 1) % PSX_LOBBY_SIGNALS;
    --g_lc.sig_count;
    return 1;
}

void psx_lobby_clear_signals()
{
    g_lc.sig_head = g_lc.sig_tail = g_lc.sig_count = 0;
}

void psx_lobby_set_ice_signal_accept(int on)
{
    g_lc.accept_signals = on != 0 ? 1 : 0;
}

int psx_lobby_request_turn_credentials()
{
    if (psx_lobby_connected() == 0)
        return -1;
    if (turn_held()) {
        const int64_t now = lobby_wall_secs();
        if (now >= g_lc.turn_received_at && now - g_lc.turn_received_at + kTurnFreshSecs < int64_t(g_lc.turn.ttl_secs))
            return 0;
    }
    return lobby_queue_turn_request();
}

int lobby_queue_turn_request()
{
    if (lobby_queue("{\"op\":\"get_turn_credentials\"}") != 0)
        return -1;
    g_lc.turn_pending = 1;
    g_lc.turn_requested_ms = lobby_now_ms();
    return 0;
}

// Whether a credentials request is still outstanding; one the server never answered expires.
bool lobby_turn_pending()
{
    if (g_lc.turn_pending != 0 && lobby_now_ms() - g_lc.turn_requested_ms >= kTurnPendingExpiryMs)
        g_lc.turn_pending = 0;
    return g_lc.turn_pending != 0;
}

const PsxLobbyTurnCredentials* psx_lobby_turn_credentials()
{
    if (turn_held() && turn_expired(lobby_wall_secs())) {
        g_lc.turn = PsxLobbyTurnCredentials{};
        g_lc.turn_received_at = 0;
        g_lc.turn_pending = 0;
    }
    return &g_lc.turn;
}
