// Session start and end, the guest's save sandbox, the exchange of a running module's state, and the
// snapshot poll of a rollback session.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "netplay/knet/knet_addr.h"
#include "netplay/knet/knet_ice.h"
#include "netplay/knet/knet_os.h"
#include "netplay/knet/knet_proto.h"
#include "netplay/lobby/psx_lobby.h"
#include "netplay/psx_netplay_config.h"
#include "netplay/psx_netplay_internal.h"
#include "netplay/psx_netplay_start.h"
#include "netplay/rollback/psx_netplay_rb_cd_bisect.h"

// Turns a requested configuration into a live session and takes it apart again. Start clamps the
// request, creates the session over direct UDP or ICE, and only when that has worked fills in the
// rest of the shared g_np record, binds the scheduler and marks netplay active. Shutdown ends
// rollback and unbinds the scheduler while the session still exists, then destroys it, puts the
// guest's saves back and wipes g_np. The emulator is reached through the g_np_machine table, which
// has to be bound before a start.
char g_np_diag_arch[24] = "off";
int g_np_diag_max_players = 0;
int g_np_diag_player_count = 0;
int g_np_diag_configured = 0;

namespace {

constexpr int32_t kMaxDelay = kNetMaxDelayFrames;
constexpr uint32_t kRollbackDelayFloor = 5;
// One bit per seat: bit 0 for seat 0 and bit 1 for seat 1, so 3 means that both are taken.
constexpr uint32_t kBothSeats = 3;
constexpr int32_t kMinPrediction = 2;
constexpr int32_t kMaxPrediction = 16;
constexpr uint8_t kInputRedundancy = 3;
constexpr uint16_t kDefaultStunPort = 19302;
constexpr uint16_t kTurnDefaultPort = 3478;
constexpr int kBindCandidates = 8;
constexpr int kPathLimit = kNpPathChars - 1;
// 200 polls with a sleep of 10,000 microseconds each make up the two seconds; time spent in the
// lobby's pump comes on top.
constexpr int kTurnWaitPolls = 200;
constexpr uint32_t kTurnWaitPollMicros = 10000;

// Cuts a text that does not fit to cap - 1 characters and still terminates it; a null source gives
// an empty text. The two buffers must not overlap, which snprintf does not allow.
void copy_text(char* dst, size_t cap, const char* src)
{
    std::snprintf(dst, cap, "%s", src ? src : "");
}

// Remembers the folder and both card paths before redirecting them, because leave_guest_sandbox
// can restore only what was kept here. A second call in the same session would remember the
// sandbox as the original, which is why the caller tests g_np.sandbox first.
void enter_guest_sandbox()
{
    const PsxNetMachine& m = *g_np_machine;
    const char* root = m.save_root_dir();
    // The save root wins; the plain save folder is used when the root is null or empty.
    const char* folder = root && *root ? root : m.save_dir();
    copy_text(g_np.saved_state_dir, kPathLimit + 1, folder);
    for (int i = 0; i < 2; ++i)
        copy_text(g_np.saved_card[i], sizeof g_np.saved_card[i], m.card_path(i));
    // The 16 extra bytes hold the "/netplay" ending, which needs 8 characters, and the terminator.
    char sandbox[kNpPathChars + 16];
    psx_netplay_sandbox_path(g_np.saved_state_dir, sandbox, sizeof sandbox);
    m.configure_saves(sandbox, g_np.integrity_token, g_np.integrity_entry, nullptr, 0);
    m.cards_rebind_dir(sandbox);
    g_np.sandbox = 1;
    std::printf("corvane: netplay guest sandbox -> %s\n", sandbox);
    std::fflush(stdout);
}

// The flush has to come first, while the cards are still bound to the sandbox: after the
// rebinding, the guest's session data would be headed for the player's own card files. The reload
// follows the rebinding so that it works on the restored paths.
void leave_guest_sandbox()
{
    const PsxNetMachine& m = *g_np_machine;
    m.cards_flush();
    // An empty remembered path goes back as null, since copy_text stored a null path as an empty
    // text.
    m.cards_rebind_paths(g_np.saved_card[0][0] ? g_np.saved_card[0] : nullptr,
                         g_np.saved_card[1][0] ? g_np.saved_card[1] : nullptr);
    m.cards_reload();
    // With no remembered folder there is nothing to go back to, and the save configuration is left
    // as it is.
    if (g_np.saved_state_dir[0]) {
        const char* token = m.bios_token();
        m.configure_saves(g_np.saved_state_dir, g_np.integrity_token, g_np.integrity_entry,
                          token && *token ? token : nullptr, m.openbios_wordsum());
    }
}

void print_binary_line()
{
    char path[kNpPathChars];
    // readlink does not terminate its result, so one byte is held back and the terminator is
    // written at the returned length. A size of -1 in the line means that the link could not be
    // read or that stat failed.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    long long size = -1;
    if (n > 0) {
        path[n] = '\0';
        struct stat st {};
        if (stat(path, &st) == 0)
            size = static_cast<long long>(st.st_size);
    } else {
        copy_text(path, sizeof path, "(unknown)");
    }
    std::fprintf(stderr, "corvane: rb binary path=%s size=%lld (same game version + digests; per-peer PGO OK)\n", path,
                 size);
}

// Creates the session over direct UDP: 0, -2 when it cannot be made, -3 when the socket fails.
int start_direct(const KNetSessionConfig& config, const char* bind, const char* peer)
{
    // The session keeps time with the netplay library's own monotonic clock.
    const KNetSessionCallbacks callbacks{np_host_sample_local, np_host_publish, nullptr, &g_np, nullptr};
    g_np.session = knet_session_create(&config, &callbacks);
    if (!g_np.session)
        return -2;
    if (knet_session_start_lan(g_np.session, bind, peer) != 0) {
        // Destroyed and cleared at once, because a non-null g_np.session counts as a session in
        // use for start and shutdown.
        knet_session_destroy(g_np.session);
        g_np.session = nullptr;
        return -3;
    }
    return 0;
}

// The ICE agent's signals go to the peer through the lobby.
void host_on_signal(const KNetIceSignal* signal, void*)
{
    psx_lobby_send_signal(signal->kind, signal->flag, signal->text);
}

// A connection alone is not enough: the player must also be in a lobby before start picks the
// server relay.
bool lobby_in_match() { return psx_lobby_connected() != 0 && psx_lobby_in_lobby() != 0; }

// The lobby's TURN credentials, asked for and waited on (about two seconds at most) when none are held.
const PsxLobbyTurnCredentials* lobby_turn_credentials()
{
    if (psx_lobby_turn_credentials()->valid == 0) {
        psx_lobby_request_turn_credentials();
        // The lobby is pumped between the sleeps because the answer arrives through it; the wait
        // ends as soon as valid becomes nonzero. The calling thread is blocked meanwhile.
        for (int i = 0; i < kTurnWaitPolls && psx_lobby_turn_credentials()->valid == 0; ++i) {
            psx_lobby_pump();
            knet_os_sleep_micros(kTurnWaitPollMicros);
        }
    }
    // Also returned when the wait ran out, so the caller has to test valid before using the
    // fields.
    return psx_lobby_turn_credentials();
}

// A variable set to an empty text counts as not set, which leaves callers a single null test.
const char* env_text(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// The scheduler's force-TURN flag: the switch when it begins with "1" or "0", else the record's.
int32_t scheduler_force_turn(const PsxNetplayConfig* np)
{
    const char* v = env_text("PSX_NET_FORCE_TURN");
    if (v != nullptr && (v[0] == '1' || v[0] == '0'))
        return v[0] == '1' ? 1 : 0;
    return np->force_turn != 0 ? 1 : 0;
}

uint16_t port_or(const char* text, uint16_t fallback)
{
    // strtol stops at the first character that is no digit and gives 0 when there is none to read:
    // "3478x" reads as 3478, while "abc", "0" and "70000" all give the fallback.
    const long v = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return v >= 1 && v <= 65535 ? uint16_t(v) : fallback;
}

// The ICE configuration's texts, kept for the session's life (the agent copies them at creation).
struct IceTexts {
    char stun_host[128] = "", turn_host[128] = "", turn_user[192] = "", turn_password[128] = "", bind[64] = "";
};
IceTexts s_ice;

// Creates the session over ICE: 0, -2 when it cannot be made, -4 when ICE cannot start safely.
int start_ice(const KNetSessionConfig& config, const PsxNetplayConfig* np, int seat)
{
    const KNetSessionCallbacks callbacks{np_host_sample_local, np_host_publish, nullptr, &g_np, host_on_signal};
    g_np.session = knet_session_create(&config, &callbacks);
    if (!g_np.session)
        return -2;
    // Clears what an earlier session left, so that old host names or credentials cannot slip into
    // this one.
    s_ice = IceTexts{};
    KNetIceConfig ice{};
    ice.stun_port = kDefaultStunPort;
    // One side has to make the offer and the other to answer; seat 0, the host, offers.
    ice.offerer = seat == 0 ? 1 : 0;
    g_np.turn_present = 0;
    KNetIpv4Candidate local[kBindCandidates];
    // Takes the first address listed. With none, the text stays empty and the log shows "(any)".
    if (knet_ipv4_enumerate(local, kBindCandidates) > 0)
        copy_text(s_ice.bind, sizeof s_ice.bind, local[0].address);
    // The lobby's credentials come first; the environment may replace them.
    if (psx_lobby_connected() != 0) {
        const PsxLobbyTurnCredentials* turn = lobby_turn_credentials();
        if (turn->valid != 0) {
            // Credentials may come without a STUN host; the host then stays empty and the port
            // stays at 19302.
            if (turn->stun_host[0] != '\0') {
                copy_text(s_ice.stun_host, sizeof s_ice.stun_host, turn->stun_host);
                ice.stun_port = turn->stun_port >= 1 ? uint16_t(turn->stun_port) : kTurnDefaultPort;
            }
            copy_text(s_ice.turn_host, sizeof s_ice.turn_host, turn->turn_host);
            copy_text(s_ice.turn_user, sizeof s_ice.turn_user, turn->username);
            copy_text(s_ice.turn_password, sizeof s_ice.turn_password, turn->password);
            ice.turn_port = turn->turn_port >= 1 ? uint16_t(turn->turn_port) : kTurnDefaultPort;
            g_np.turn_present = 1;
        }
    }
    if (const char* host = env_text("PSX_NET_STUN_HOST")) {
        copy_text(s_ice.stun_host, sizeof s_ice.stun_host, host);
        // Without a usable PSX_NET_STUN_PORT the port chosen so far stays: the lobby's if it named
        // a STUN host, else 19302.
        ice.stun_port = port_or(env_text("PSX_NET_STUN_PORT"), ice.stun_port != 0 ? ice.stun_port : kTurnDefaultPort);
    }
    const char* turn_host = env_text("PSX_NET_TURN_HOST");
    const char* turn_user = env_text("PSX_NET_TURN_USER");
    const char* turn_pass = env_text("PSX_NET_TURN_PASS");
    // All three must be set together. A host without user or password is passed over, and
    // credentials from the lobby stay in force.
    if (turn_host != nullptr && turn_user != nullptr && turn_pass != nullptr) {
        copy_text(s_ice.turn_host, sizeof s_ice.turn_host, turn_host);
        copy_text(s_ice.turn_user, sizeof s_ice.turn_user, turn_user);
        copy_text(s_ice.turn_password, sizeof s_ice.turn_password, turn_pass);
        // Falls back to 3478 and not to the lobby's port, since the host has just been replaced.
        ice.turn_port = port_or(env_text("PSX_NET_TURN_PORT"), kTurnDefaultPort);
        g_np.turn_present = 1;
    }
    // The configuration holds pointers into s_ice, which is static, so they stay good after this
    // function returns.
    ice.stun_host = s_ice.stun_host;
    ice.turn_host = s_ice.turn_host;
    ice.turn_user = s_ice.turn_user;
    ice.turn_password = s_ice.turn_password;
    ice.bind_address = s_ice.bind;
    const char* stun_shown = s_ice.stun_host[0] != '\0' ? s_ice.stun_host : "(default)";
    const char* bind_shown = s_ice.bind[0] != '\0' ? s_ice.bind : "(any)";
    // The way out once the session exists: it is destroyed and the pointer cleared, so that a
    // refusal leaves nothing half started.
    const auto refuse = [] {
        knet_session_destroy(g_np.session);
        g_np.session = nullptr;
        return -4;
    };
    if (g_np.turn_present) {
        std::fprintf(stderr, "psx_netplay: ICE stun=%s:%u turn=%s:%u user=%s bind=%s\n", stun_shown, ice.stun_port,
                     s_ice.turn_host, ice.turn_port, s_ice.turn_user, bind_shown);
    } else {
        std::fprintf(stderr,
                     "psx_netplay: ICE STUN-only (no TURN) stun=%s:%u bind=%s — online TesK requires Coturn (lobby "
                     "get_turn_credentials or PSX_NET_TURN_*); set PSX_NET_ALLOW_STUN_ONLY=1 to override\n",
                     stun_shown, ice.stun_port, bind_shown);
        // Without TURN the start goes on only when this switch is set and does not begin with "0";
        // an unset switch means refusal.
        const char* allow = env_text("PSX_NET_ALLOW_STUN_ONLY");
        if (allow == nullptr || allow[0] == '0')
            return refuse();
    }
    const char* force_env = env_text("PSX_NET_FORCE_TURN");
    // A set variable outranks the record in both directions: "0" switches off a relay that the
    // record asks for, and a value not beginning with "0" switches it on.
    const bool force = force_env != nullptr ? force_env[0] != '0' : np->force_turn != 0;
    if (force) {
        // Relay-only candidates cannot exist without a relay, so this is refused before ICE is
        // started.
        if (!g_np.turn_present) {
            std::fprintf(stderr, "psx_netplay: FORCE_TURN requires Coturn credentials (lobby get_turn_credentials or "
                                 "PSX_NET_TURN_*)\n");
            return refuse();
        }
        ice.force_relay = 1;
        std::fprintf(stderr, "psx_netplay: FORCE_TURN — ICE will use relay-only candidates (host match_caps / all peers)\n");
    }
    if (knet_session_start_ice(g_np.session, &ice) != 0) {
        std::fprintf(stderr, "psx_netplay: start_ice failed; refusing unsafe LAN fallback for an online lobby\n");
        return refuse();
    }
    return 0;
}

}  // namespace

void psx_netplay_sandbox_path(const char* folder, char* out, size_t cap)
{
    char base[kNpPathChars];
    copy_text(base, sizeof base, folder);
    // Trailing separators are stripped, so "saves//" gives "saves/netplay". An empty folder, or
    // one made of separators only such as "/", gives the relative "saves/netplay".
    size_t n = std::strlen(base);
    while (n > 0 && (base[n - 1] == '/' || base[n - 1] == '\\'))
        base[--n] = '\0';
    if (n == 0)
        copy_text(out, cap, "saves/netplay");
    else
        std::snprintf(out, cap, "%s/netplay", base);
}

uint32_t np_clamp_delay(int32_t delay, bool rollback)
{
    uint32_t d = delay < 0 ? 0 : delay > kMaxDelay ? uint32_t(kMaxDelay) : uint32_t(delay);
    // The floor is applied after the clamp: a negative request has become 0 by now and passes,
    // while 3 is raised to 5 in rollback mode and stays 3 in delay mode.
    if (rollback && d >= 1 && d < kRollbackDelayFloor) {
        std::fprintf(stderr, "corvane: rb session delay floor %u → 5 (rollback min)\n", d);
        d = kRollbackDelayFloor;
    }
    return d;
}

uint32_t np_session_occupied_mask(int32_t mask, int seat)
{
    if (mask == 0)
        return kBothSeats;
    // The local seat is added even if the request left it out. Mask 1 at seat 1 gives (1 | 2) & 3
    // = 3; mask 4 at seat 0 gives (4 | 1) & 3 = 1, which is reported as sparse.
    const uint32_t m = (uint32_t(mask) | (1u << seat)) & kBothSeats;
    if (m != kBothSeats)
        std::fprintf(stderr, "psx_netplay: occupied_mask=0x%x (sparse seats get local neutral inputs)\n", m);
    return m;
}

// A request of 0 becomes 2 and one of 40 becomes 16, so the prediction window is never empty.
uint32_t np_clamp_prediction(int32_t prediction)
{
    return uint32_t(prediction < kMinPrediction ? kMinPrediction : prediction > kMaxPrediction ? kMaxPrediction
                                                                                                  : prediction);
}

// Trades the live netplay state for the one held in other, so a second call with the same context
// undoes the first. The parts have to move together, or one session's rollback or scheduler state
// would run against another's g_np.
void np_context_exchange(NpContext* other)
{
    std::swap(g_np, other->np);
    std::swap(g_np_files, other->files);
    // This flag is reached through a getter and a setter, so it is exchanged by hand.
    const int32_t active = psx_netplay_active();
    psx_netplay_set_active(other->active);
    other->active = active;
    std::swap(g_np_machine, other->machine);
    std::swap(g_rbh, other->rb);
    std::swap(g_last_good_bb_pc, other->rb_sticky_pc);
    std::swap(g_qs, other->sched);
    std::swap(g_qs_keep, other->sched_keep);
}

// Only the pointer is kept: the table must stay alive as long as netplay may use it. While it is
// null, start returns -1.
void psx_netplay_bind_machine(const PsxNetMachine* machine) { g_np_machine = machine; }

// Returns 0 on success, -1 when the request is missing or disabled or no machine is bound, and
// otherwise the transport's own code from -2 to -4.
int psx_netplay_start(const PsxNetplayConfig* config)
{
    if (!config || !config->enabled || !g_np_machine)
        return -1;
    // The old session is closed in full first; the code below overwrites g_np.session and would
    // lose it.
    if (g_np.session || psx_netplay_active())
        psx_netplay_shutdown();
    const bool rollback = config->mode != kNetModeDelaySync;
    // Any positive slot means seat 1, and zero or a negative one means seat 0, the host.
    const int seat = config->slot > 0 ? 1 : 0;
    const uint32_t delay = np_clamp_delay(config->delay, rollback);
    KNetSessionConfig session{};
    session.player_count = kNpPlayers;
    session.local_slot = uint8_t(seat);
    session.input_delay = uint8_t(delay);
    session.input_redundancy = kInputRedundancy;
    // An id of 0 counts as not given and becomes 1, so two peers that both leave it out still
    // agree.
    session.session_id = config->session_id ? config->session_id : 1;
    session.magic = KNET_MAGIC;
    session.occupied_mask = np_session_occupied_mask(config->occupied_mask, seat);

    // A lobby match always runs through the server's input relay.
    const bool relay = config->transport != kNetTransportLan && (lobby_in_match() || config->force_input_relay);
    int result = 0;
    if (config->transport == kNetTransportLan) {
        result = start_direct(session, config->bind, config->peer);
    } else if (relay) {
        // Tested before a session is created, so there is nothing to destroy on this way out.
        if (!config->peer[0]) {
            std::fprintf(stderr, "psx_netplay: TesK online / force_input_relay needs a peer or SFU endpoint (empty peer)\n");
            return -4;
        }
        std::fprintf(stderr, "psx_netplay: server input relay — LAN transport to %s\n", config->peer);
        result = start_direct(session, config->bind, config->peer);
    } else if (config->transport == kNetTransportIce) {
        // Reached only when the relay is not used: a lobby match that asks for ICE has already
        // gone by direct UDP to the relay.
        result = start_ice(session, config, seat);
    } else {
        result = start_direct(session, config->bind, config->peer);
    }
    // On failure the active flag, the diagnostic values and the scheduler binding have not been
    // touched by this start.
    if (result != 0)
        return result;

    copy_text(g_np_diag_arch, sizeof g_np_diag_arch, config->force_input_relay ? "server_relay" : "p2p");
    g_np_diag_max_players = kNpPlayers;
    g_np_diag_player_count = config->players < 1 ? kNpPlayers : config->players;
    g_np_diag_configured = 1;
    // An optional entry of the machine table, hence the test before the call.
    if (g_np_machine->force_software_gpu)
        g_np_machine->force_software_gpu();
    psx_netplay_set_active(1);

    qvo_hc_reset(&g_np.hc);
    np_reset_statics();
    g_np.rollback = rollback ? 1 : 0;
    qvo_ih_reset(&g_np.history, kNpPlayers);
    g_np.ice = config->transport == kNetTransportIce && !relay ? 1 : 0;
    g_np.player_count = kNpPlayers;
    g_np.local_slot = seat;
    g_np.input_player_one = config->input_player == 1 ? 1 : 0;
    g_np.delay = delay;
    g_np.prediction = np_clamp_prediction(config->prediction);
    // The record holds addresses inside g_np, not copies of the values, so shutdown unbinds it
    // before it destroys the session and wipes g_np.
    const NpSchedRecord sched{&g_np.session, reinterpret_cast<int*>(&g_np.delay),
                              reinterpret_cast<int*>(&g_np.prediction), &g_np.local_slot, scheduler_force_turn(config)};
    np_sched_bind(&sched);
    // Kept in g_np because the sandbox needs the same pair twice, on entering and on leaving.
    g_np_machine->get_integrity(&g_np.integrity_token, &g_np.integrity_entry);
    if (rollback) {
        std::printf("corvane: netplay mode=rollback (D=%u P=%u invent+contract)\n", g_np.delay, g_np.prediction);
        std::fflush(stdout);
        print_binary_line();
    }
    g_np_machine->set_multitap(0);

    g_np.admitted = 0;
    g_np.staged_tick_valid = 0;
    g_np.live_valid = 0;
    g_np.sync_state = kSyncIdle;
    g_np.load_applied = g_np.mutual_ready = g_np.load_committed = g_np.load_apply_failed = 0;
    g_np.force_input_relay = config->force_input_relay ? 1 : 0;
    g_np.force_turn = scheduler_force_turn(config);
    g_np.session_id = session.session_id;
    g_np.is_host = seat == 0 ? 1 : 0;
    ++g_np.start_counter;
    copy_text(g_np.bind, sizeof g_np.bind, config->bind);
    copy_text(g_np.peer, sizeof g_np.peer, config->peer);
    g_np.lobby_url[0] = g_np.lobby_id[0] = '\0';
    copy_text(g_np.origin, sizeof g_np.origin, "direct_ip");

    g_np_machine->canonicalize_pads();
    // Rollback starts only now, when seat, delay, prediction and the sync fields have their
    // values.
    if (rollback)
        np_rb_session_start();
    std::fprintf(stderr,
                 "psx_netplay: started transport=%s slot=%d input_player=%d session=%u delay=%u force_input_relay=%d "
                 "force_turn=%d bind=%s peer=%s\n",
                 g_np.ice ? "ice" : "lan", seat, config->input_player, g_np.session_id, g_np.delay,
                 g_np.force_input_relay, config->force_turn ? 1 : 0, g_np.bind, g_np.ice ? "(ice)" : g_np.peer);
    return 0;
}

void psx_netplay_bind_cpu(CPUState* cpu) { g_np.cpu = cpu; }

void psx_netplay_bind_guest_saves()
{
    if (!psx_netplay_active() || !g_np_machine)
        return;
    g_np_machine->get_integrity(&g_np.integrity_token, &g_np.integrity_entry);
    // Seat 0 goes on with its own saves; only seat 1 is moved to the sandbox, and the flag keeps
    // repeated calls from moving it again.
    if (g_np.local_slot != 0 && !g_np.sandbox)
        enter_guest_sandbox();
}

void psx_netplay_shutdown()
{
    np_diag_close();
    if (g_np.rollback)
        np_rb_session_end();
    np_sched_bind(nullptr);
    if (g_np.session) {
        // The farewell needs the live session, so it goes out before the destruction.
        knet_session_send_bye(g_np.session);
        knet_session_destroy(g_np.session);
        g_np.session = nullptr;
    }
    // Has to run before the wipe, because the remembered folder and card paths are fields of g_np.
    if (g_np.sandbox && g_np_machine)
        leave_guest_sandbox();
    // The CPU binding is carried over the wipe, so the next session can start without a new
    // psx_netplay_bind_cpu.
    CPUState* cpu = g_np.cpu;
    std::memset(&g_np, 0, sizeof g_np);
    g_np.cpu = cpu;
    psx_netplay_set_active(0);
    qvo_hc_reset(&g_np.hc);
    np_reset_statics();
    psx_netplay_cold_reset();
}

void psx_netplay_cold_reset()
{
    np_pad_trace_reset();
    np_cd_bisect_reset();
    np_clear_starvation();
    np_reset_digest_state();
    psx_netplay_rb_cold_reset();
    // May run with no machine bound, and both of these entries are optional in the table.
    if (g_np_machine && g_np_machine->clear_lazy_miss)
        g_np_machine->clear_lazy_miss();
    if (g_np_machine && g_np_machine->clear_resume_latches)
        g_np_machine->clear_resume_latches();
}

// Run at start and at shutdown, so that digests and starvation records of one session do not reach
// the next.
void np_reset_statics()
{
    np_clear_starvation();
    np_reconcile_reset();
    np_reset_digest_state();
    np_diag_close();
}

// A resume that a load left pending is taken here too, at the same safe point as the snapshot.
void psx_netplay_poll_snap(CPUState* cpu, uint32_t resume_pc)
{
    // Does nothing in delay-sync mode or until the session is ready.
    if (!np_session_ready() || !g_np.rollback)
        return;
    psx_netplay_rb_poll(cpu, resume_pc);
    psx_netplay_rb_flush_resume();
}

// Each output may be null and is then left out. The result is 0 until a first start has succeeded;
// shutdown does not clear these values itself, so the last session's are still reported
// afterwards.
int psx_netplay_diag_snapshot(char* arch, size_t size, int* max_players, int* player_count)
{
    if (arch && size > 0)
        copy_text(arch, size, g_np_diag_arch);
    if (max_players)
        *max_players = g_np_diag_max_players;
    if (player_count)
        *player_count = g_np_diag_player_count;
    return g_np_diag_configured;
}
