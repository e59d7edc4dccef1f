/*
 * Carries out what the netplay page, its footer and its dialogs ask for: listing, joining and
 * creating lobbies, and saving the player name and server URL. Each action works on the shared
 * LauncherModel and reaches the network through the callback record from np_record, whose entries
 * may be null and are tested before use. np_page_frame is the per-frame driver: it loads the
 * settings once, starts the connection while np_list_requested is false, pumps the record and
 * settles the "Connecting" status. The other actions report back through np_status, a status
 * buffer or popup flags that the drawing code reads.
 */
#include "launcher/netplay/launcher_np_lobby.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model_media.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_settings.h"
#include "launcher/netplay/launcher_np_record.h"
#include "launcher/netplay/launcher_np_rules.h"
#include "launcher/netplay/launcher_np_settings_file.h"
#include "launcher/platform/launcher_endpoint.h"
#include "launcher/platform/launcher_udp.h"

namespace {

constexpr const char* kConnecting = "Connecting to lobby server…";
// np_page_frame recognises the pending message by these 10 bytes, so kConnecting must keep
// starting with them. A status with another beginning is left alone.
constexpr const char* kConnectingPrefix = "Connecting";
constexpr size_t kConnectingPrefixBytes = 10;
constexpr const char* kUnavailable = "Unavailable";
constexpr const char* kLanPrefix = "lan:";
constexpr size_t kLanPrefixBytes = 4;
constexpr const char* kNoGuestPort = "No free UDP port near 7778. Try again.";
constexpr int kRowTextBytes = 96;  // the row's text is cut to 95 characters
constexpr int kBindBytes = 64;

void set_status(LauncherModel* m, const char* text) { launcher_copy_text(m->np_status, sizeof m->np_status, text); }

// n must be the prefix's length; a text shorter than that compares unequal at its terminator.
bool text_starts_with(const char* text, const char* prefix, size_t n) { return std::strncmp(text, prefix, n) == 0; }

// Skips an empty address, a repeat and anything beyond kLauncherNetAddresses. When an address
// comes twice, the first label stays.
void add_address(LauncherModel* m, const char* address, const char* label)
{
    if (address[0] == '\0' || m->np_address_count >= kLauncherNetAddresses)
        return;
    for (int32_t i = 0; i < m->np_address_count; ++i)
        if (std::strcmp(m->np_addresses[i].address, address) == 0)
            return;
    KeelLauncherCNetplayLocalAddress& a = m->np_addresses[m->np_address_count++];
    launcher_copy_text(a.address, sizeof a.address, address);
    launcher_copy_text(a.label, sizeof a.label, label);
}

// Null when there is no record or the host offers no default_url callback.
const char* default_url(const LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    return np != nullptr && np->default_url != nullptr ? np->default_url(np->user) : nullptr;
}

void set_lobby_name_for(LauncherModel* m, const char* player)
{
    std::snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", player);
}

// The seat count of a lobby just joined: the row's maximum when it names one.
int32_t joined_seats(const LauncherModel* m, int32_t row_max)
{
    // A row maximum of 4 gives 4 seats; 0 or 1 cannot describe a lobby for two, so the model's
    // player count decides through np_seat_fallback.
    return row_max >= 2 ? row_max : np_seat_fallback(m->max_players);
}

// A LAN lobby's room opens at once with its endpoint (the id after "lan:"); a server lobby's room
// follows the record's in_lobby.
void open_joined_room(LauncherModel* m, const char* id)
{
    const bool lan = text_starts_with(id, kLanPrefix, kLanPrefixBytes);
    m->np_room_open = lan;
    // The id "lan:host:7777" leaves "host:7777". For a server lobby the field is emptied, so the
    // endpoint of an earlier LAN room does not linger.
    launcher_copy_text(m->np_endpoint, sizeof m->np_endpoint, lan ? id + kLanPrefixBytes : "");
}

// The join call shared by the page and its two dialogs: 1 joined, 0 no free local port (the
// status says so), otherwise the host's negative result.
int32_t join_with(LauncherModel* m, const KeelLauncherCNetplayCallbacks* np, const char* id, const char* password)
{
    char bind[kBindBytes] = {};
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        set_status(m, kNoGuestPort);
        return 0;
    }
    const int32_t rc = np->join(np->user, id, password, bind);
    // The host reports success as 0, which here already means "no local port", so success becomes
    // 1. A positive host result becomes -1 so that it cannot be taken for success; -2 and -3 pass
    // through for the callers' own messages.
    return rc == 0 ? 1 : (rc > 0 ? -1 : rc);
}

// False when the selected index no longer names a row. Callers end row.id at its last byte before
// using it as a string.
bool read_row(const LauncherModel* m, const KeelLauncherCNetplayCallbacks* np, KeelLauncherCNetplayLobby* row)
{
    *row = {};
    return np->list_get != nullptr && np->list_get(np->user, m->np_selected_lobby, row) != 0;
}

bool connected(const KeelLauncherCNetplayCallbacks* np) { return np->connected != nullptr && np->connected(np->user) != 0; }

bool connecting(const KeelLauncherCNetplayCallbacks* np)
{
    return np->connecting != nullptr && np->connecting(np->user) != 0;
}

void port_message(bool lan_only, const char* port, char* status, size_t size)
{
    if (lan_only)
        std::snprintf(status, size, "Port %s is already in use. Choose a different port for this LAN lobby.", port);
    else
        std::snprintf(status, size, "No free UDP port near %s. Try again.", port);
}

}  // namespace

// Rebuilds the address list for hosting and picks one entry from it. The order of preference is
// the remembered address, then the one now shown, then the first in the list, so a refresh keeps
// the player's choice as long as that address still exists.
void np_refresh_host_ip(LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr)
        return;
    m->np_address_count = 0;
    if (np->local_address_get != nullptr)
        for (int32_t i = 0; i < kLauncherNetAddresses; ++i) {
            KeelLauncherCNetplayLocalAddress a{};
            // A result of 0 marks the end of the host's list.
            if (np->local_address_get(np->user, i, &a) == 0)
                break;
            a.address[sizeof a.address - 1] = '\0';
            a.label[sizeof a.label - 1] = '\0';
            add_address(m, a.address, a.label);
        }
    // The single local_ip answer is used only when the list came out empty. If that yields nothing
    // either, the field shows "Unavailable" and np_preferred_ip is kept, so the choice can return
    // on a later refresh.
    if (m->np_address_count == 0) {
        if (np->local_ip == nullptr) {
            launcher_copy_text(m->np_host_ip, sizeof m->np_host_ip, kUnavailable);
            return;
        }
        char ip[kBindBytes] = {};
        if (np->local_ip(np->user, ip, int32_t(sizeof ip)) != 0) {
            ip[sizeof ip - 1] = '\0';
            add_address(m, ip, "Local network");
        }
    }
    if (m->np_address_count == 0) {
        launcher_copy_text(m->np_host_ip, sizeof m->np_host_ip, kUnavailable);
        return;
    }
    const char* wanted = m->np_preferred_ip[0] != '\0' ? m->np_preferred_ip : m->np_host_ip;
    int32_t chosen = 0;
    for (int32_t i = 0; i < m->np_address_count; ++i)
        if (std::strcmp(m->np_addresses[i].address, wanted) == 0) {
            chosen = i;
            break;
        }
    launcher_copy_text(m->np_host_ip, sizeof m->np_host_ip, m->np_addresses[chosen].address);
    // When the remembered address is gone, the first entry takes its place here as well, in
    // memory; nothing is written to the settings file at this point.
    launcher_copy_text(m->np_preferred_ip, sizeof m->np_preferred_ip, m->np_addresses[chosen].address);
}

// Asks for the lobby list, connecting first if need be. The player name goes to the host before
// the connect call, and a connection attempt already under way is not started again.
void np_connect_and_list(LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr)
        return;
    if (np->set_player_name != nullptr && m->settings.netplay_name[0] != '\0')
        np->set_player_name(np->user, m->settings.netplay_name);
    if (connected(np)) {
        if (np->request_list != nullptr)
            np->request_list(np->user);
        // Set in both branches, since np_page_frame would otherwise call this function again on
        // every frame.
        m->np_list_requested = true;
        return;
    }
    if (!connecting(np) && np->connect != nullptr)
        np->connect(np->user);
    if (np->request_list != nullptr)
        np->request_list(np->user);
    m->np_list_requested = true;
    // Only the unconnected path sets this text; np_page_frame later clears it or replaces it with
    // a failure message.
    set_status(m, kConnecting);
}

// Joins the selected row at once, or opens the password dialog when the row is locked. The row is
// read afresh because the list may have changed since it was selected.
void np_join_selected(LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr)
        return;
    if (m->np_selected_lobby < 0) {
        set_status(m, "Select a lobby from the server list.");
        return;
    }
    KeelLauncherCNetplayLobby row;
    if (!read_row(m, np, &row)) {
        set_status(m, "Selected lobby is no longer available.");
        return;
    }
    row.id[sizeof row.id - 1] = '\0';
    if (row.locked != 0) {
        // Clears what was typed for an earlier lobby before the dialog opens.
        m->np_join_password[0] = '\0';
        m->np_join_password_open = true;
        return;
    }
    if (np->join == nullptr)
        return;
    const int32_t rc = join_with(m, np, row.id, "");
    if (rc == 1) {
        open_joined_room(m, row.id);
        m->np_lobby_players = joined_seats(m, row.max_players);
    } else if (rc == -3) {
        set_status(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    } else if (rc != 0) {
        // A result of 0 is left out because join_with has already set the message about the local
        // port.
        set_status(m, "Could not join lobby.");
    }
}

// The "Join" button's action; true tells the dialog to close. On a refusal the flag and the typed
// password stay, so the player can correct it and try again.
bool np_join_with_password(LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr || np->join == nullptr)
        return false;
    KeelLauncherCNetplayLobby row;
    if (!read_row(m, np, &row))
        return false;
    row.id[sizeof row.id - 1] = '\0';
    const int32_t rc = join_with(m, np, row.id, m->np_join_password);
    if (rc == 1) {
        open_joined_room(m, row.id);
        m->np_lobby_players = joined_seats(m, row.max_players);
        m->np_join_password_open = false;
        m->np_status[0] = '\0';
        return true;
    }
    if (rc == -2)
        set_status(m, "Incorrect password.");
    else if (rc == -3)
        set_status(m, "No LAN/Direct IP lobby at that address.");
    else if (rc != 0)
        set_status(m, "Could not join lobby.");
    return false;
}

// Joins by typed address and port, using the same id form as a LAN row. With no row to name a
// maximum, the seat count comes from np_seat_fallback.
bool np_join_direct(LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr || np->join == nullptr || m->np_join_address[0] == '\0' || !np_port_text_valid(m->np_join_port))
        return false;
    char id[kLauncherEndpointBytes];
    // Address "host" and port "7777" give "lan:host:7777"; the prefix also makes open_joined_room
    // open the room at once.
    std::snprintf(id, sizeof id, "%s%s:%s", kLanPrefix, m->np_join_address, m->np_join_port);
    const int32_t rc = join_with(m, np, id, m->np_join_password);
    if (rc == 1) {
        open_joined_room(m, id);
        m->np_lobby_players = np_seat_fallback(m->max_players);
        m->np_status[0] = '\0';
        m->np_join_direct_open = false;
        return true;
    }
    if (rc == -2)
        set_status(m, "Incorrect password.");
    else if (rc == -3)
        set_status(m, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, "
                      "and the firewall allows the game port.");
    else if (rc != 0)
        set_status(m, "Could not join (lobby full, already started, or game/version mismatch).");
    return false;
}

// True only with a valid port text, a usable host address and a disc that passes the netplay
// check.
bool np_can_create_lobby(const LauncherModel* m)
{
    return m != nullptr && np_port_text_valid(m->np_host_port) && np_host_ip_usable(m->np_host_ip) &&
           launcher_model_netplay_disc_ok(m) != 0;
}

// Creates a lobby from the host dialog's fields. The order matters: the port is settled first,
// then the session options are set, then the host creates the lobby, and only a success writes
// back to the fields and the settings file. A failure after the first test leaves its reason in
// status and the dialog open.
bool np_create_lobby(LauncherModel* m, char* status, size_t size)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr || np->create == nullptr || status == nullptr)
        return false;
    if (!m->np_lan_only)
        np_connect_and_list(m);
    const char* port_text = m->np_host_port[0] != '\0' ? m->np_host_port : "7777";
    const char* host = m->np_host_ip[0] != '\0' ? m->np_host_ip : "127.0.0.1";
    char endpoint[kLauncherEndpointBytes];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", host, port_text);
    const int port = launcher_endpoint_port(endpoint);
    if (!m->np_lan_only) {
        // A server lobby may move to a nearby port: if 7777 is taken and the search returns 7778,
        // the endpoint is rewritten to end in ":7778". The message names the port the player asked
        // for.
        const int free_port = launcher_udp_find_free_port(port, kLauncherProbeSpan);
        if (free_port < 0 ||
            (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            port_message(false, port_text, status, size);
            return false;
        }
    } else if (launcher_udp_port_available(port) == 0) {
        port_message(true, port_text, status, size);
        return false;
    }
    const char* name = m->np_lobby_name[0] != '\0' ? m->np_lobby_name : "Netplay Lobby";
    const int32_t seats = std::clamp(m->max_players, 2, kLauncherMaxPlayers);
    // The upper bound is itself at least 2, so the range stays valid: with max_players 1, seats is
    // 2 and a wish for 5 becomes 2.
    m->np_max_seats = std::clamp(m->np_max_seats, 2, seats);
    // The session options go to the host before create is called.
    if (np->rollback_set != nullptr)
        np->rollback_set(np->user, m->np_rollback ? 1 : 0);
    if (np->input_prediction_set != nullptr)
        np->input_prediction_set(np->user, m->np_input_prediction);
    if (np->input_delay_set != nullptr)
        np->input_delay_set(np->user, m->np_input_delay);
    const int32_t rc = np->create(np->user, name, endpoint, m->np_host_password, &m->settings, m->np_lan_only ? 1 : 0,
                                  m->np_max_seats);
    // A port can still be lost after the probe, so the host's -4 gives the same message as a
    // failed probe.
    if (rc == -4) {
        port_message(m->np_lan_only, port_text, status, size);
        return false;
    }
    if (rc != 0) {
        std::snprintf(status, size, "%s", "Could not create lobby.");
        return false;
    }
    endpoint[sizeof endpoint - 1] = '\0';
    // The port is taken from the endpoint, not from port_text, so the field shows the one really
    // used, such as 7778 after a move from 7777. The last colon is the one before the port.
    const char* colon = std::strrchr(endpoint, ':');
    if (colon != nullptr)
        launcher_copy_text(m->np_host_port, sizeof m->np_host_port, colon + 1);
    launcher_copy_text(m->np_endpoint, sizeof m->np_endpoint, endpoint);
    launcher_copy_text(m->np_preferred_ip, sizeof m->np_preferred_ip, m->np_host_ip);
    np_network_settings_save(m);
    m->np_lobby_players = m->np_max_seats;
    status[0] = '\0';
    // A LAN room opens at once, as does any room while the server connection is not up; otherwise
    // the flag starts false.
    m->np_room_open = m->np_lan_only || !connected(np);
    m->np_host_modal_open = false;
    return true;
}

// Stores the choice both as the shown and as the remembered address, then saves it, so that
// np_refresh_host_ip finds it again. An index outside the current list is ignored.
void np_pick_host_ip(LauncherModel* m, int32_t index)
{
    if (m == nullptr || index < 0 || index >= m->np_address_count)
        return;
    launcher_copy_text(m->np_host_ip, sizeof m->np_host_ip, m->np_addresses[index].address);
    launcher_copy_text(m->np_preferred_ip, sizeof m->np_preferred_ip, m->np_addresses[index].address);
    np_network_settings_save(m);
}

// Runs the page's upkeep once per frame. Loading comes first so that a saved URL reaches the host
// before the first connect.
void np_page_frame(LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr)
        return;
    // Static, so the load happens once per process and not once per visit or per model.
    static bool network_settings_loaded = false;
    if (!network_settings_loaded) {
        network_settings_loaded = true;
        np_network_settings_load(m);
        if (m->np_lobby_url[0] != '\0' && np->set_lobby_url != nullptr)
            np->set_lobby_url(np->user, m->np_lobby_url);
        np_refresh_host_ip(m);
    }
    // The pending flag stops the prompt from being raised again on every frame.
    // np_name_popup_cancel clears it, so the next visit asks again.
    if (m->settings.netplay_name[0] == '\0' && !m->np_name_popup_open && !m->np_name_popup_pending)
        m->np_name_popup_open = m->np_name_popup_pending = true;
    if (!m->np_list_requested) {
        np_connect_and_list(m);
        // Row numbers belong to the old list, so a new request drops the selection.
        m->np_selected_lobby = -1;
    }
    np_record_pump(m, np);
    // Read after the pump, so it sees a status set during this frame. A pending text is cleared
    // once connected, and becomes an error only when the host is neither connected nor still
    // trying.
    const bool pending = text_starts_with(m->np_status, kConnectingPrefix, kConnectingPrefixBytes);
    if (connected(np)) {
        if (pending)
            m->np_status[0] = '\0';
    } else if (!connecting(np) && m->np_list_requested && pending) {
        set_status(m, "Could not reach lobby server.");
    }
}

// Builds the row's label from its name and tags. The name comes first, so a cut at 95 characters
// takes from the tags.
void np_lobby_row_text(const KeelLauncherCNetplayLobby& row, char* out, size_t size)
{
    // One zeroed byte more than the field, so a name that fills row.name completely still ends.
    char name[sizeof row.name + 1] = {};
    std::memcpy(name, row.name, sizeof row.name);
    const bool link = row.kind == 1;
    const bool locked = row.locked != 0;
    const char* tag = link && locked ? "  [PSX-Link] [locked]" : link ? "  [PSX-Link]" : locked ? "  [locked]" : "";
    char text[kRowTextBytes];
    std::snprintf(text, sizeof text, "%s%s", name[0] != '\0' ? name : "Unnamed lobby", tag);
    launcher_copy_text(out, size, text);
}

// Clearing np_list_requested makes the next np_page_frame connect, ask for the list and drop the
// selection.
void np_action_enter_page(LauncherModel* m)
{
    if (m == nullptr)
        return;
    m->np_list_requested = false;
    set_status(m, kConnecting);
    launcher_model_set_view(m, kViewNetplay);
}

// Starts the edit from the saved name, so text left from an earlier edit does not return.
void np_open_name_popup(LauncherModel* m)
{
    if (m == nullptr)
        return;
    launcher_copy_text(m->np_name, sizeof m->np_name, m->settings.netplay_name);
    m->np_name_popup_open = true;
}

void np_name_popup_cancel(LauncherModel* m)
{
    if (m == nullptr)
        return;
    launcher_copy_text(m->np_name, sizeof m->np_name, m->settings.netplay_name);
    m->np_name_popup_open = false;
    if (m->settings.netplay_name[0] == '\0') {
        // A name is required on the Netplay page: without one the player goes back to the dashboard.
        m->np_name_popup_pending = false;
        launcher_model_set_view(m, kViewDashboard);
    }
}

// Saves the name and keeps the default lobby name in step with it. False on an empty name, with
// nothing changed.
bool np_name_popup_save(LauncherModel* m)
{
    if (m == nullptr || m->np_name[0] == '\0')
        return false;
    // Built from the old name, so it must come before the new one is copied. Going from "Ann" to
    // "Bob" turns "Ann's Lobby" into "Bob's Lobby", while a typed "Friday" stays.
    char old_default[sizeof m->np_lobby_name];
    std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.netplay_name);
    const bool typed = m->np_lobby_name[0] != '\0' && std::strcmp(m->np_lobby_name, old_default) != 0;
    launcher_copy_text(m->settings.netplay_name, sizeof m->settings.netplay_name, m->np_name);
    if (!typed)
        set_lobby_name_for(m, m->settings.netplay_name);
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np != nullptr && np->set_player_name != nullptr)
        np->set_player_name(np->user, m->settings.netplay_name);
    m->np_name_popup_open = false;
    return true;
}

// Opens the host dialog once the disc passes the check and a name is set. Without a name the name
// dialog opens instead, and the player has to press Host Lobby again afterwards.
void np_action_host_lobby(LauncherModel* m)
{
    if (m == nullptr)
        return;
    if (launcher_model_netplay_disc_ok(m) == 0) {
        set_status(m, m->disc_detail[0] != '\0' ? m->disc_detail : "Mount the supported .cue dump before hosting.");
        return;
    }
    if (m->settings.netplay_name[0] == '\0') {
        m->np_name_popup_open = true;
        return;
    }
    np_connect_and_list(m);
    m->np_lan_only = false;
    np_refresh_host_ip(m);
    if (m->np_lobby_name[0] == '\0')
        set_lobby_name_for(m, m->settings.netplay_name);
    // Each opening starts without a password and with LAN only off, while the lobby name is kept
    // if there is one.
    m->np_host_password[0] = '\0';
    m->np_host_modal_open = true;
}

// Fills the field from the host's URL callback each time, not from the last edit.
void np_action_network_settings(LauncherModel* m)
{
    if (m == nullptr)
        return;
    launcher_copy_text(m->np_lobby_url, sizeof m->np_lobby_url, default_url(m));
    m->np_network_popup_open = true;
}

void np_action_refresh(LauncherModel* m)
{
    if (m == nullptr)
        return;
    np_connect_and_list(m);
    // The list may come back in another order, so the old index must not be used for a join.
    m->np_selected_lobby = -1;
}

void np_network_popup_cancel(LauncherModel* m)
{
    if (m == nullptr)
        return;
    launcher_copy_text(m->np_lobby_url, sizeof m->np_lobby_url, default_url(m));
    m->np_network_popup_open = false;
}

// The new URL reaches the host before np_connect_and_list runs, so a connection started there can
// use it. An empty URL is refused and the dialog stays open.
bool np_network_popup_save(LauncherModel* m)
{
    if (m == nullptr || m->np_lobby_url[0] == '\0')
        return false;
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np != nullptr && np->set_lobby_url != nullptr)
        np->set_lobby_url(np->user, m->np_lobby_url);
    np_network_settings_save(m);
    np_connect_and_list(m);
    m->np_network_popup_open = false;
    return true;
}
