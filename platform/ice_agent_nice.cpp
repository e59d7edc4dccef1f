// The ICE interface on libnice. The agent runs its own GLib main context on a thread of its own;
// libnice's signals and received datagrams arrive there and go straight to the callbacks. Calls from
// the owner's thread go through libnice's own locking.
#include <algorithm>
#include <cstring>

#include <agent.h>
#include <glib.h>

#include "platform/ice_agent.h"

namespace platform {

// Shared by the owner's thread and the loop thread. Its address is the user pointer of every
// signal handler and of the receive function, so it must outlive the loop thread. A null thread
// tells ice_agent_destroy that there is no loop to stop.
struct IceAgent {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GThread* thread = nullptr;
    NiceAgent* nice = nullptr;
    // 0 means that no stream was added; libnice numbers streams from 1.
    guint stream = 0;
    IceCallbacks callbacks;
};

namespace {

inline constexpr guint kComponent = 1;
// libnice writes the stream name as the media type of the "m=" line when it generates the local
// description.
inline constexpr char kStreamName[] = "application";

// Cuts the text to fit and terminates it: ten characters into a buffer of 8 keep the first seven.
// A null text gives an empty string.
void copy_text(const char* text, char* buf, size_t cap)
{
    if (buf == nullptr || cap == 0)
        return;
    const size_t n = text != nullptr ? std::min(std::strlen(text), cap - 1) : 0;
    if (n != 0)
        std::memcpy(buf, text, n);
    buf[n] = '\0';
}

void on_state(NiceAgent*, guint, guint component, guint state, gpointer user)
{
    IceAgent* a = static_cast<IceAgent*>(user);
    // The state goes through as a plain number, which works because IceState has the same values
    // as libnice's component states; its READY, 4, arrives as kIceCompleted.
    if (component == kComponent && a->callbacks.on_state_changed != nullptr)
        a->callbacks.on_state_changed(int(state), a->callbacks.user);
}

void on_candidate(NiceAgent* nice, NiceCandidate* candidate, gpointer user)
{
    IceAgent* a = static_cast<IceAgent*>(user);
    if (a->callbacks.on_candidate == nullptr || candidate->component_id != kComponent)
        return;
    gchar* line = nice_agent_generate_local_candidate_sdp(nice, candidate);
    // The line is freed right after the callback returns, so a receiver that wants to keep it must
    // copy it.
    if (line != nullptr)
        a->callbacks.on_candidate(line, a->callbacks.user);
    g_free(line);
}

void on_gathering_done(NiceAgent*, guint, gpointer user)
{
    IceAgent* a = static_cast<IceAgent*>(user);
    if (a->callbacks.on_gathering_done != nullptr)
        a->callbacks.on_gathering_done(a->callbacks.user);
}

void on_recv(NiceAgent*, guint, guint, guint len, gchar* buf, gpointer user)
{
    IceAgent* a = static_cast<IceAgent*>(user);
    // The buffer belongs to libnice and is valid only during this call.
    if (a->callbacks.on_recv != nullptr)
        a->callbacks.on_recv(buf, len, a->callbacks.user);
}

void closed(GObject*, GAsyncResult*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

// Runs on the agent's thread, so the close completes in the agent's own context.
gboolean start_close(gpointer data)
{
    IceAgent* a = static_cast<IceAgent*>(data);
    nice_agent_close_async(a->nice, closed, a->loop);
    return G_SOURCE_REMOVE;
}

gpointer run_loop(gpointer data)
{
    IceAgent* a = static_cast<IceAgent*>(data);
    // Asynchronous work started on this thread reports to its default context. Without the push,
    // the completion of the close would go to the global context, which this loop does not run,
    // and the loop would not end.
    g_main_context_push_thread_default(a->context);
    g_main_loop_run(a->loop);
    g_main_context_pop_thread_default(a->context);
    return nullptr;
}

// Sets up everything that must be in place before gathering: agent properties and the local
// address first, then the stream, then the settings that need its id. False may leave the agent
// half configured; the caller then destroys it.
bool configure(IceAgent* a, const IceAgentConfig& c)
{
    g_object_set(a->nice, "upnp", FALSE, "ice-tcp", FALSE, "controlling-mode", c.controlling ? TRUE : FALSE,
                 nullptr);
    if (!c.stun_host.empty())
        g_object_set(a->nice, "stun-server", c.stun_host.c_str(), "stun-server-port", guint(c.stun_port), nullptr);
    if (!c.bind_address.empty()) {
        NiceAddress address;
        nice_address_init(&address);
        if (!nice_address_set_from_string(&address, c.bind_address.c_str()) ||
            !nice_agent_add_local_address(a->nice, &address))
            return false;
    }
    a->stream = nice_agent_add_stream(a->nice, 1);
    if (a->stream == 0 || !nice_agent_set_stream_name(a->nice, a->stream, kStreamName))
        return false;
    // A range of one port leaves libnice no other port to fall back on.
    if (c.local_port != 0)
        nice_agent_set_port_range(a->nice, a->stream, kComponent, c.local_port, c.local_port);
    if (!c.turn_host.empty() &&
        !nice_agent_set_relay_info(a->nice, a->stream, kComponent, c.turn_host.c_str(), c.turn_port,
                                   c.turn_user.c_str(), c.turn_password.c_str(), NICE_RELAY_TYPE_TURN_UDP))
        return false;
    // Passing the agent as user data in all three connections lets ice_agent_destroy disconnect
    // them with one call.
    g_signal_connect(a->nice, "component-state-changed", G_CALLBACK(on_state), a);
    g_signal_connect(a->nice, "new-candidate-full", G_CALLBACK(on_candidate), a);
    g_signal_connect(a->nice, "candidate-gathering-done", G_CALLBACK(on_gathering_done), a);
    // Ties reception to the agent's own context, so on_recv runs on the loop thread.
    return nice_agent_attach_recv(a->nice, a->stream, kComponent, a->context, on_recv, a) != FALSE;
}

// A candidate's address as "address:port".
void address_text(const NiceCandidate* candidate, char* buf, size_t cap)
{
    char address[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&candidate->addr, address);
    // An IPv6 address gets no brackets: "::1" with port 5000 gives "::1:5000", so the port is what
    // follows the last colon.
    const std::string text = std::string(address) + ":" + std::to_string(nice_address_get_port(&candidate->addr));
    copy_text(text.c_str(), buf, cap);
}

}  // namespace

IceAgent* ice_agent_create(const IceAgentConfig& config)
{
    IceAgent* a = new IceAgent;
    a->callbacks = config.callbacks;
    a->context = g_main_context_new();
    a->loop = g_main_loop_new(a->context, FALSE);
    // With trickle, candidates may be exchanged while checks already run, and libnice relies on
    // ice_agent_set_remote_gathering_done to learn that no more will come.
    a->nice = nice_agent_new_full(a->context, NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_ICE_TRICKLE);
    if (a->nice == nullptr || !configure(a, config)) {
        ice_agent_destroy(a);
        return nullptr;
    }
    // Started last, so that no callback runs on a half-configured agent.
    a->thread = g_thread_new("corvane-ice", run_loop, a);
    return a;
}

// Silences the callbacks, stops the loop thread, then releases the objects that thread was using.
// It also takes the partly built agent of a failed create, where nice or thread may be null. It
// must not be called from a callback, since the agent's thread cannot join itself.
void ice_agent_destroy(IceAgent* a)
{
    if (a == nullptr)
        return;
    if (a->nice != nullptr) {
        g_signal_handlers_disconnect_by_data(a->nice, a);
        if (a->stream != 0)
            nice_agent_attach_recv(a->nice, a->stream, kComponent, a->context, nullptr, nullptr);
    }
    if (a->thread != nullptr) {
        // The agent releases its TURN allocations, then its callback ends the loop from inside (a
        // quit sent before the thread reached its loop would be lost).
        g_main_context_invoke(a->context, start_close, a);
        g_thread_join(a->thread);
    }
    if (a->nice != nullptr)
        g_object_unref(a->nice);
    g_main_loop_unref(a->loop);
    g_main_context_unref(a->context);
    delete a;
}

// Only starts the gathering; candidates and its end are reported through the callbacks.
int ice_agent_gather(IceAgent* a) { return nice_agent_gather_candidates(a->nice, a->stream) ? 0 : -1; }

int ice_agent_local_description(IceAgent* a, char* buf, size_t cap)
{
    gchar* sdp = nice_agent_generate_local_sdp(a->nice);
    if (sdp == nullptr)
        return -1;
    // The strict comparison leaves room for the terminator: 100 characters need a cap of 101. A
    // description that does not fit gives -1 and leaves buf untouched, because a cut one would be
    // useless to the peer.
    const bool fits = std::strlen(sdp) < cap;
    if (fits)
        copy_text(sdp, buf, cap);
    g_free(sdp);
    return fits ? 0 : -1;
}

int ice_agent_set_remote_description(IceAgent* a, const char* sdp)
{
    // The result is the number of candidates added, negative on error. Zero is a success: with
    // trickle, a description may come without candidates.
    return nice_agent_parse_remote_sdp(a->nice, sdp) >= 0 ? 0 : -1;
}

int ice_agent_add_remote_candidate(IceAgent* a, const char* sdp_line)
{
    NiceCandidate* candidate = nice_agent_parse_remote_candidate_sdp(a->nice, a->stream, sdp_line);
    if (candidate == nullptr)
        return -1;
    GSList* list = g_slist_append(nullptr, candidate);
    const int added = nice_agent_set_remote_candidates(a->nice, a->stream, kComponent, list);
    // Frees only the list's links. libnice does not take the candidate over, so it is freed
    // separately.
    g_slist_free(list);
    nice_candidate_free(candidate);
    return added > 0 ? 0 : -1;
}

int ice_agent_set_remote_gathering_done(IceAgent* a)
{
    return nice_agent_peer_candidate_gathering_done(a->nice, a->stream) ? 0 : -1;
}

void ice_agent_set_controlling(IceAgent* a, bool controlling)
{
    g_object_set(a->nice, "controlling-mode", controlling ? TRUE : FALSE, nullptr);
}

int ice_agent_send(IceAgent* a, const char* data, size_t len)
{
    return nice_agent_send(a->nice, a->stream, kComponent, guint(len), data);
}

int ice_agent_selected_candidates(IceAgent* a, char* local, size_t local_cap, char* remote, size_t remote_cap)
{
    // Both candidates stay the property of libnice and are not freed here; only the generated
    // lines are.
    NiceCandidate *l = nullptr, *r = nullptr;
    if (!nice_agent_get_selected_pair(a->nice, a->stream, kComponent, &l, &r))
        return -1;
    gchar* local_line = nice_agent_generate_local_candidate_sdp(a->nice, l);
    // The function formats whichever candidate it is given, so it serves for the remote one too.
    gchar* remote_line = nice_agent_generate_local_candidate_sdp(a->nice, r);
    copy_text(local_line, local, local_cap);
    copy_text(remote_line, remote, remote_cap);
    g_free(local_line);
    g_free(remote_line);
    return 0;
}

int ice_agent_selected_addresses(IceAgent* a, char* local, size_t local_cap, char* remote, size_t remote_cap)
{
    NiceCandidate *l = nullptr, *r = nullptr;
    if (!nice_agent_get_selected_pair(a->nice, a->stream, kComponent, &l, &r))
        return -1;
    address_text(l, local, local_cap);
    address_text(r, remote, remote_cap);
    return 0;
}

}  // namespace platform
