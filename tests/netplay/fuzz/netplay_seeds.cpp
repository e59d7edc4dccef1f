// Writes the netplay fuzz targets' seeds with the project's own encoders: match datagrams of every
// type, a guest's and a host's session (the start, a state blob and its acknowledgement, ticks), the
// lobby server's messages as JSON and as WebSocket frames (with the upgrade answer before them),
// STUN binding responses, and the LAN lobby's beacon, join, leave, update and start datagrams.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_proto.h"
#include "launcher/lan/yx_lan_state.h"
#include "netplay/knet/knet_proto.h"
#include "netplay/knet/knet_ws.h"
#include "netplay/lobby/psx_lobby_internal.h"
#include "tests/netplay/fuzz/knet_session_input.h"
#include "tests/netplay/fuzz/stun_seed.h"
#include "tests/support/fuzz_input_file.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMessageBytes = 2048;
constexpr uint32_t kSeedAddress = 0xC0A80105;  // 192.168.1.5
constexpr uint16_t kSeedPort = 7777;

bool s_ok = true;

void write_seed(const fs::path& folder, const std::string& name, const void* data, size_t size)
{
    fs::create_directories(folder);
    s_ok &= corvane_fuzz::write_input(folder / name, static_cast<const uint8_t*>(data), size);
}

void write_text(const fs::path& folder, const std::string& name, const std::string& text)
{
    write_seed(folder, name, text.data(), text.size());
}

// The server's messages, built as the client builds its own.
std::vector<std::string> lobby_messages()
{
    std::vector<std::string> out;
    char buf[kMessageBytes];
    LobbyJsonOut m;
    lobby_json_begin(&m, buf, sizeof buf, "welcome");
    lobby_json_str(&m, "player_id", "p-1");
    lobby_json_str(&m, "stun_host", "127.0.0.1");
    lobby_json_num(&m, "stun_port", 3478);
    lobby_json_end(&m);
    out.push_back(buf);
    lobby_json_begin(&m, buf, sizeof buf, "lobby_list");
    lobby_json_raw(&m, ",\"lobbies\":[{\"lobby_id\":\"L1\",\"name\":\"Room\",\"game_name\":\"Moth Crown\","
                       "\"player_count\":1,\"max_slots\":2,\"has_password\":false,"
                       "\"lan_endpoints\":[\"192.168.1.5:7777\"]}]");
    lobby_json_end(&m);
    out.push_back(buf);
    lobby_json_begin(&m, buf, sizeof buf, "joined");
    lobby_json_str(&m, "lobby_id", "L1");
    lobby_json_num(&m, "local_slot", 1);
    lobby_json_raw(&m, ",\"slots\":[{\"slot\":0,\"player_id\":\"p-0\",\"display_name\":\"Host\",\"ready\":true,"
                       "\"bios_offer\":{\"openbios\":true}},{\"slot\":1,\"player_id\":\"p-1\",\"display_name\":\"Guest\"}]");
    lobby_json_end(&m);
    out.push_back(buf);
    lobby_json_begin(&m, buf, sizeof buf, "turn_credentials");
    lobby_json_str(&m, "turn_host", "127.0.0.1");
    lobby_json_num(&m, "turn_port", 3478);
    lobby_json_str(&m, "username", "u");
    lobby_json_str(&m, "password", "p");
    lobby_json_num(&m, "ttl_secs", 600);
    lobby_json_end(&m);
    out.push_back(buf);
    lobby_json_begin(&m, buf, sizeof buf, "signal");
    lobby_json_str(&m, "from_player_id", "p-0");
    lobby_json_str(&m, "type", "candidate");
    lobby_json_str(&m, "text", "candidate:1 1 UDP 2130706431 192.168.1.5 7777 typ host");
    lobby_json_end(&m);
    out.push_back(buf);
    lobby_json_begin(&m, buf, sizeof buf, "error");
    lobby_json_str(&m, "code", "bad_password");
    lobby_json_end(&m);
    out.push_back(buf);
    return out;
}

YxLanLobbyState lan_lobby()
{
    YxLanLobbyState s;
    s.lobby_name = "LAN Lobby";
    s.game = "Moth Crown";
    s.endpoint = "192.168.1.5:7777";
    s.host_name = "Host";
    s.seat_count = 2;
    s.session_counter = 42;
    s.seat_names[0] = "Host";
    s.seat_ids[0] = "h-1";
    s.seat_names[1] = "Guest";
    s.seat_ids[1] = "g-1";
    return s;
}

// One datagram of every type, as the session's encoders make them.
void write_datagrams(const fs::path& folder)
{
    constexpr uint32_t kSession = 0x5EED0001;
    constexpr uint32_t m = KNET_MAGIC;
    uint8_t d[KNET_MAX_DATAGRAM];
    const size_t cap = sizeof d;
    const auto put = [&](const char* name, int n) { write_seed(folder, name, d, size_t(n > 0 ? n : 0)); };
    put("hello", knet_proto_encode_hello(d, cap, m, kSession, 1, 2, 2));
    put("ready", knet_proto_encode_ready(d, cap, m, kSession, 1));
    put("start", knet_proto_encode_start(d, cap, m, kSession, 120));
    put("bye", knet_proto_encode_bye(d, cap, m, kSession, 1));
    KNetInputFrame frames[3] = {};
    for (int i = 0; i < 3; ++i) {
        frames[i].tick = uint32_t(100 + i);
        frames[i].length = uint16_t(2 + i);
        for (int k = 0; k < frames[i].length; ++k)
            frames[i].payload[k] = uint8_t(i * 16 + k);
    }
    put("input", knet_proto_encode_input(d, cap, m, kSession, 1, 0, 99, frames, 3));
    put("delay_sync", knet_proto_encode_delay_sync(d, cap, m, kSession, 4, 200));
    put("input_confirm", knet_proto_encode_input_confirm(d, cap, m, kSession, 1, 0, 100, 0xABCD1234));
    put("state_begin", knet_proto_encode_state_begin(d, cap, m, kSession, 0, 2, 7, 1, 3000, 0x12345678));
    uint8_t chunk[64];
    for (size_t i = 0; i < sizeof chunk; ++i)
        chunk[i] = uint8_t(i * 7);
    put("state_chunk", knet_proto_encode_state_chunk(d, cap, m, kSession, 0, 1, KNET_CHUNK_BYTES, chunk, sizeof chunk));
    put("state_ack", knet_proto_encode_state_ack(d, cap, m, kSession, 1, 1, KNET_CHUNK_BYTES));
    put("state_probe", knet_proto_encode_state_probe(d, cap, m, kSession, 0, 1, 0, 3000, 0x55AA55AA));
    put("reply", knet_proto_encode_state_probe_reply(d, cap, m, kSession, 1, 1, 0, 1, 3000, 0x55AA55AA));
    put("sio_multi_xfer", knet_proto_encode_sio_multi_xfer(d, cap, m, kSession, 1, 2, 0x11223344, 5, 6));
    put("rb_sync", knet_proto_encode_rb_sync(d, cap, m, kSession, 0, 3, 10, 8, 12, 1, 1, 0));
    KNetSealStagingRow rows[4] = {};
    for (int i = 0; i < 4; ++i)
        rows[i] = KNetSealStagingRow{uint16_t(0x1000 + i), uint16_t(i), 0, uint8_t(i & 1), 1, 0};
    put("rb_seal_rows", knet_proto_encode_rb_seal_rows(d, cap, m, kSession, 0, 3, 8, 12, 1, 0, rows, 4));
    put("rb_baseline", knet_proto_encode_rb_baseline(d, cap, m, kSession, 0, 3, 8, 1, 2, 3, 4));
    put("rb_post", knet_proto_encode_rb_post(d, cap, m, kSession, 0, 3, 12, 1, 2, 1));
    put("rb_frame_commit", knet_proto_encode_rb_frame_commit(d, cap, m, kSession, 1, 12, 0x77));
    put("rb_resolved", knet_proto_encode_rb_resolved(d, cap, m, kSession, 0, 12));
}

// An input of the session target, built in the order the target takes it apart: numbers from the
// end of the input (the first taken is the last byte, a number's high byte first) and bytes from the
// front, as libFuzzer's FuzzedDataProvider, which the target reads it with, takes them.
class SessionScript {
public:
    void number(uint64_t min, uint64_t max, uint64_t value)
    {
        const uint64_t range = max - min;
        int bytes = 0;
        while (bytes < 8 && (range >> (8 * bytes)) > 0)
            ++bytes;
        for (int i = bytes - 1; i >= 0; --i)
            back_.push_back(uint8_t((value - min) >> (8 * i)));
    }
    void flag(bool on) { number(0, 255, on ? 1 : 0); }
    void step(corvane_fuzz::SessionStep kind) { number(0, corvane_fuzz::kLastSessionStep, uint64_t(kind)); }
    // A typed step's datagram: the type's place in the target's table, the body's length, the body.
    void datagram(uint16_t type, const uint8_t* encoded, int length)
    {
        using corvane_fuzz::kSessionDatagramTypes;
        step(corvane_fuzz::kTypedDatagram);
        const auto* at = std::find(std::begin(kSessionDatagramTypes), std::end(kSessionDatagramTypes), type);
        number(0, std::size(kSessionDatagramTypes) - 1, uint64_t(at - std::begin(kSessionDatagramTypes)));
        const size_t body = size_t(length) - KNET_HEADER_BYTES - KNET_TRAILER_BYTES;
        number(0, corvane_fuzz::kSessionMaxBody, body);
        front_.insert(front_.end(), encoded + KNET_HEADER_BYTES, encoded + KNET_HEADER_BYTES + body);
    }
    std::vector<uint8_t> input() const
    {
        std::vector<uint8_t> out = front_;
        out.insert(out.end(), back_.rbegin(), back_.rend());
        return out;
    }

private:
    std::vector<uint8_t> front_, back_;
};

// The match's seating as the target takes it: players, this seat, delay, redundancy, occupied seats.
SessionScript seated(uint8_t players, uint8_t seat)
{
    SessionScript s;
    s.number(2, corvane_fuzz::kSessionMaxPlayers, players);
    s.number(0, players - 1u, seat);
    s.number(0, corvane_fuzz::kSessionMaxDelay, 2);
    s.number(0, corvane_fuzz::kSessionMaxRedundancy, 1);
    s.number(0, (1u << players) - 1, 0);
    return s;
}

// A guest started by its host's START and handed a blob of three chunks out of order (one of them
// twice), which it takes; then time passes and it plays.
std::vector<uint8_t> guest_session()
{
    using namespace corvane_fuzz;
    SessionScript s = seated(2, 1);
    uint8_t d[KNET_MAX_DATAGRAM];
    s.datagram(KNET_MSG_START, d, knet_proto_encode_start(d, sizeof d, KNET_MAGIC, kSessionId, 0));
    s.step(kHostBlob);
    s.number(1, kSessionMaxBlob, 2 * KNET_CHUNK_BYTES + 100);
    s.number(0, kSessionMaxXferId, 1);
    s.number(0, kSessionMaxOp, 2);
    s.number(0, 255, 7);  // the blob's fill
    s.flag(false);        // its true checksum
    const uint32_t chunks[] = {2, 0, 0, 1};
    s.number(0, 2 * 3, std::size(chunks));
    for (const uint32_t chunk : chunks) {
        s.flag(false);  // a chunk the input names
        s.number(0, 2, chunk);
    }
    s.flag(true);  // the blob is taken and the inputs cleared
    s.step(kClockStep);
    s.number(0, uint64_t(kSessionMaxClockStepMs), 120);
    s.step(kAdmitTicks);
    return s.input();
}

// A host whose guest reports ready, which starts the match, sends a blob of its own and hears it
// acknowledged whole.
std::vector<uint8_t> host_session()
{
    using namespace corvane_fuzz;
    SessionScript s = seated(2, 0);
    uint8_t d[KNET_MAX_DATAGRAM];
    s.datagram(KNET_MSG_READY, d, knet_proto_encode_ready(d, sizeof d, KNET_MAGIC, kSessionId, 1));
    s.step(kClockStep);
    s.number(0, uint64_t(kSessionMaxClockStepMs), 200);
    s.step(kOwnStateCall);
    s.number(0, kSessionMaxOp, 2);
    s.number(0, kOwnStateCalls - 1, 0);  // a transfer of its own
    s.number(1, kSessionMaxBlob, 3000);
    s.number(0, 255, 9);  // the blob's fill
    s.datagram(KNET_MSG_STATE_ACK, d, knet_proto_encode_state_ack(d, sizeof d, KNET_MAGIC, kSessionId, 1, 1, 3000));
    s.step(kAdmitTicks);
    return s.input();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const fs::path root = argv[1];

    write_datagrams(root / "knet_proto");
    const std::vector<uint8_t> guest = guest_session(), host = host_session();
    write_seed(root / "knet_session", "guest", guest.data(), guest.size());
    write_seed(root / "knet_session", "host", host.data(), host.size());

    const std::vector<std::string> messages = lobby_messages();
    std::vector<uint8_t> frames;
    for (size_t i = 0; i < messages.size(); ++i) {
        write_text(root / "lobby_json", "message" + std::to_string(i), messages[i]);
        uint8_t frame[kMessageBytes + 16];
        const int len = knet_ws_encode_text(messages[i].data(), messages[i].size(), 0, frame, sizeof frame);
        if (len > 0)
            frames.insert(frames.end(), frame, frame + len);
    }
    write_seed(root / "websocket", "frames", frames.data(), frames.size());
    write_text(root / "websocket", "upgrade",
               "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");

    for (const bool xored : {true, false}) {
        const std::vector<uint8_t> reply = corvane_fuzz::stun_binding_response(kSeedAddress, kSeedPort, xored);
        write_seed(root / "stun", xored ? "xor_mapped" : "mapped", reply.data(), reply.size());
    }

    const YxLanLobbyState lobby = lan_lobby();
    YxLanSlotBios bios[kYxLanMaxSeats] = {};
    const fs::path lan = root / "lan_datagram";
    write_text(lan, "beacon", yx_lan_format_beacon(lobby, 2, 1, 1));
    write_text(lan, "join", yx_lan_format_join("g-1", "Guest", "secret", "openbios", 1, 0));
    write_text(lan, "update3", yx_lan_format_update(lobby, 3, bios));
    write_text(lan, "update4", yx_lan_format_update(lobby, 4, bios));
    write_text(lan, "start", yx_lan_format_start(42, 2, 1, 1, "openbios"));

    std::printf("netplay seeds written to %s\n", root.c_str());
    return s_ok ? 0 : 1;
}
