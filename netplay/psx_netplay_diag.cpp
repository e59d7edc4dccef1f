// The diagnostics file "saves/netplay/net_diag.jsonl": one summary line per match, then a status
// line every interval, so two peers' runs can be lined up. No secret (TURN user or password) is
// ever written. Nothing here changes what the emulation does.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/psx_netplay_internal.h"
#include "platform/env_switch.h"

namespace {

constexpr uint32_t kDefaultIntervalMs = 500;
constexpr long kMaxHz = 30;
constexpr uint32_t kMsPerSecond = 1000;
constexpr const char* kDiagPath = "saves/netplay/net_diag.jsonl";
// Both limits count characters after escaping, without the terminator, hence the + 1 on each
// buffer.
constexpr size_t kUrlLimit = 278;
constexpr size_t kFieldLimit = 78;

platform::EnvSwitch s_diag{"PSX_NET_DIAG"}, s_diag_hz{"PSX_NET_DIAG_HZ"};

NpDiagFile& diag_file() { return g_np_files.diag; }

bool diag_on()
{
    // Evaluated on the first call and kept for the whole run, so a later change of the variable
    // has no effect.
    static const bool on = s_diag.on_nonempty();
    return on;
}

uint32_t interval_ms()
{
    static const uint32_t ms = np_diag_interval_ms(s_diag_hz.is_set() ? s_diag_hz.text().c_str() : nullptr);
    return ms;
}

// Starts the file afresh for the current match. Any handle from an earlier match is closed first,
// and mode "w" discards what that match wrote.
void open_file()
{
    NpDiagFile& f = diag_file();
    if (f.file)
        std::fclose(f.file);
    if (!f.folders_created) {
        // The parent must come first. The results are ignored because an existing folder is the
        // usual case.
        mkdir("saves", 0777);
        mkdir("saves/netplay", 0777);
        f.folders_created = 1;
    }
    f.file = std::fopen(kDiagPath, "w");
    // Line buffering hands each record over at its newline, so the file can be followed during
    // play.
    if (f.file)
        std::setvbuf(f.file, nullptr, _IOLBF, BUFSIZ);
    // Remembers which session start the file belongs to; psx_netplay_diag_tick reopens when the
    // counter moves on.
    f.start_counter = g_np.start_counter;
    f.summary_written = 0;
    std::fprintf(stderr, "psx_netplay: diag writing %s (PSX_NET_DIAG_HZ interval %ums)\n", kDiagPath, interval_ms());
}

void write_summary(uint32_t t_ms)
{
    // Free text is escaped into local buffers first, since a quote in a lobby name or address
    // would break the JSON line. The caller guarantees an open file.
    char url[kUrlLimit + 1], lobby[kFieldLimit + 1], bind[kFieldLimit + 1], peer[kFieldLimit + 1];
    np_diag_json_text(url, kUrlLimit, g_np.lobby_url);
    np_diag_json_text(lobby, kFieldLimit, g_np.lobby_id);
    np_diag_json_text(bind, kFieldLimit, g_np.bind);
    np_diag_json_text(peer, kFieldLimit, g_np.peer);
    const char* origin = g_np.origin[0] ? g_np.origin : "unknown";
    std::fprintf(diag_file().file,
                 "{\"type\":\"summary\",\"t_ms\":%u,\"match\":\"%s\",\"lobby_server\":\"%s\",\"lobby_id\":\"%s\","
                 "\"is_host\":%d,\"slot\":%d,\"session_id\":%u,\"input_delay\":%d,\"force_input_relay\":%d,"
                 "\"transport\":\"%s\",\"bind\":\"%s\",\"peer\":\"%s\",\"turn_configured\":%d,\"stun_host\":\"%s\","
                 "\"stun_port\":%u,\"turn_host\":\"%s\",\"turn_port\":%u,\"ice_state\":\"%s\",\"ice_path\":\"%s\","
                 "\"ice_nat\":\"%s\",\"ice_local\":\"%s\",\"ice_remote\":\"%s\"}\n",
                 t_ms, origin, url, lobby, g_np.is_host, g_np.local_slot, g_np.session_id, psx_netplay_input_delay(),
                 g_np.force_input_relay, psx_netplay_transport_name(), bind, peer, g_np.turn_present, "", 0u, "", 0u,
                 "idle", "lan", np_diag_ice_nat("lan"), "", "");
    diag_file().summary_written = 1;
}

// Writes one line from the statistics the caller has just taken. An age below zero is reported as
// 0, because the unsigned cast would turn -1 into an enormous number, and a missing stall name
// becomes "unknown".
void write_status(uint32_t t_ms, const KNetSessionStats& st)
{
    const char* stall = knet_admit_stall_name(st.last_stall_code);
    std::fprintf(diag_file().file,
                 "{\"t_ms\":%u,\"slot\":%d,\"transport\":\"%s\",\"ice_state\":\"%s\",\"ice_path\":\"%s\","
                 "\"ice_nat\":\"%s\",\"turn\":%d,\"ice_local\":\"%s\",\"ice_remote\":\"%s\",\"running\":%d,"
                 "\"sim_tick\":%u,\"frames_finished\":%u,\"delay\":%u,\"stall\":\"%s\",\"stall_ms\":%u,"
                 "\"stall_max_ms\":%u,\"stall_streaks\":%u,\"consec_stalls\":%u,\"admit_ok\":%u,\"remote_lead\":%d,"
                 "\"remote_wire\":%u,\"peer_rx_age_ms\":%llu,\"peer_gone\":%d,\"desync\":%d,\"desync_tick\":%u,"
                 "\"state_busy\":%d,\"state_op\":%u,\"pkts_rx\":%u,\"input_sends\":%u}\n",
                 t_ms, g_np.local_slot, psx_netplay_transport_name(), "idle", "lan", np_diag_ice_nat("lan"), 0, "", "",
                 st.running ? 1 : 0, st.sim_tick, g_np.frames_finished, unsigned(st.committed_delay),
                 stall && *stall ? stall : "unknown", st.stall_ms, st.longest_stall_ms, st.stall_episodes,
                 st.consecutive_stalls, st.admitted_ticks, st.remote_lead, st.highest_remote_tick,
                 static_cast<unsigned long long>(st.ms_since_last_datagram < 0 ? 0 : st.ms_since_last_datagram),
                 st.peer_said_bye ? 1 : 0, st.desync ? 1 : 0, st.desync_tick, st.xfer_active ? 1 : 0,
                 unsigned(st.xfer_op), st.accepted_datagrams, st.input_datagrams_sent);
}

}  // namespace

// Copies text into out as a JSON string body: control characters dropped, quote and backslash
// escaped, and nothing written past `limit` characters (an escape pair is never cut).
void np_diag_json_text(char* out, size_t limit, const char* text)
{
    // The buffer needs limit + 1 bytes, and null text gives an empty string. With limit 3, a"b
    // becomes a\" : the pair just fits after the a, and the b is dropped.
    size_t n = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        // Without the unsigned cast, bytes above 127 could be negative where char is signed and be
        // dropped as control characters, losing UTF-8 text.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32)
            continue;
        const bool escape = c == '"' || c == '\\';
        if (n + (escape ? 2 : 1) > limit)
            break;
        if (escape)
            out[n++] = '\\';
        out[n++] = char(c);
    }
    out[n] = '\0';
}

// Turns a rate into a pause by whole division, after clamping to 1 through 30: "4" gives 250 ms,
// "60" is cut to 30 and gives 33 ms. Zero, negative or non-numeric text counts as 1 and gives 1000
// ms, so the division never meets a zero.
uint32_t np_diag_interval_ms(const char* hz)
{
    if (!hz || !*hz)
        return kDefaultIntervalMs;
    long v = std::strtol(hz, nullptr, 10);
    if (v > kMaxHz)
        v = kMaxHz;
    if (v < 1)
        v = 1;
    return kMsPerSecond / uint32_t(v);
}

const char* np_diag_ice_nat(const char* path)
{
    // Without ICE the path is not looked at. The null test below must stay ahead of the strcmp
    // calls.
    if (!g_np.ice)
        return "lan";
    if (!path || !*path || std::strcmp(path, "pending") == 0)
        return "pending";
    if (std::strcmp(path, "failed") == 0)
        return "failed";
    if (std::strcmp(path, "relay") == 0)
        return "turn";
    if (std::strcmp(path, "srflx") == 0 || std::strcmp(path, "prflx") == 0)
        return "stun";
    if (std::strcmp(path, "host") == 0)
        return "host";
    return "unknown";
}

// Can be called repeatedly, as the handle is nulled after closing. The cleared summary flag makes
// the next tick write at once, and folders_created stays set because the folders outlive the file.
void np_diag_close()
{
    NpDiagFile& f = diag_file();
    if (f.file)
        std::fclose(f.file);
    f.file = nullptr;
    f.last_write_ms = 0;
    f.summary_written = 0;
    f.start_counter = 0;
}

void psx_netplay_diag_tick()
{
    if (!diag_on() || !np_session_ready())
        return;
    KNetSessionStats st;
    knet_session_get_stats(g_np.session, &st);
    NpDiagFile& f = diag_file();
    int64_t now = np_now_ms();
    // The wait applies only once a summary exists, so the first tick of a fresh file writes
    // without delay. Until then a zero last_write_ms means nothing has been written.
    if (f.summary_written && f.last_write_ms != 0 && now - f.last_write_ms < int64_t(interval_ms()))
        return;
    // Zero is reserved for "not written yet", so a clock reading of 0 is moved to 1.
    if (now == 0)
        now = 1;
    f.last_write_ms = now;
    // Checked only when a write is due, so a new match that did not pass through np_diag_close is
    // noticed after the running interval ends.
    if (!f.file || f.start_counter != g_np.start_counter)
        open_file();
    if (!f.file)
        return;
    // Keeps the low 32 bits; a millisecond count wraps after about 49 days, while the interval
    // test above uses the full 64-bit value.
    const uint32_t t_ms = uint32_t(now);
    // The summary has to be the first line of the file, followed by a status line in the same
    // tick.
    if (!f.summary_written)
        write_summary(t_ms);
    write_status(t_ms, st);
}
