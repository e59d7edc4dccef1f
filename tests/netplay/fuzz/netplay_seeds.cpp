// Writes the netplay fuzz targets' seeds with the project's own encoders: match datagrams of every
// type, the lobby server's messages as JSON and as WebSocket frames (with the upgrade answer before
// them), STUN binding responses, and the LAN lobby's beacon, join, leave, update and start datagrams.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_proto.h"
#include "launcher/lan/yx_lan_state.h"
#include "netplay/knet/knet_proto.h"
#include "netplay/knet/knet_ws.h"
#include "netplay/lobby/psx_lobby_internal.h"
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const fs::path root = argv[1];

    write_datagrams(root / "knet_proto");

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
