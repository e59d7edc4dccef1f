// The debug server's transport over a real loopback socket: the I/O thread's ping, dispatch and its
// errors, the token and request checks, a reply larger than the first buffer, the busy reply of a
// stuck emulation thread and the dropping of that late reply; and the request field readers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <zlib.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "runtime/core/memory.h"
#include "runtime/diag/crash_report.h"
#include "runtime/diag/debug_phase.h"
#include "runtime/diag/debug_png.h"
#include "runtime/disc/crc32.h"
#include "runtime/core/exec_phase.h"
#include "runtime/diag/debug_request.h"
#include "runtime/interp/interp_fallback.h"
#include "tests/diag/debug_client.h"

namespace {

using corvane_test::debug_request;
using corvane_test::debug_send_raw;
using nlohmann::json;

TEST(DebugServerTransport, PingIsAnsweredByTheIoThread)
{
    corvane_test::DebugServerFixture server;
    ASSERT_TRUE(server.started());
    server.emu().set_stuck(true);
    // No token needed and no emulation thread: the I/O thread answers with id 0.
    EXPECT_EQ(debug_send_raw(R"({"cmd":"ping","id":7})"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
}

TEST(DebugServerTransport, UnknownOrMissingCommandGetsTheErrorForm)
{
    corvane_test::DebugServerFixture server;
    ASSERT_TRUE(server.started());
    EXPECT_EQ(debug_request({{"cmd", "no_such_command"}, {"id", 3}}),
              json({{"id", 3}, {"ok", false}, {"error", "unknown command"}}));
    // Without "cmd" the whole line names the command.
    EXPECT_EQ(debug_request({{"id", 5}}), json({{"id", 5}, {"ok", false}, {"error", "unknown command"}}));
    // A command that appends nothing gives an empty reply.
    EXPECT_EQ(debug_send_raw(json({{"cmd", "synth_recurse"}, {"token", debug_server_token()}}).dump()), "");
}

TEST(DebugServerTransport, RequestsWithoutTheTokenOrMalformedAreRefusedAndChangeNothing)
{
    corvane_test::DebugServerFixture server;
    ASSERT_TRUE(server.started());
    // The token file is the owner's alone and holds the token.
    const auto token_file = server.folder() / kDebugTokenFileName;
    struct stat st{};
    ASSERT_EQ(::stat(token_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(corvane_test::TempFolder::read(token_file), debug_server_token());
    EXPECT_EQ(std::strlen(debug_server_token()), 32u);

    // pc_probe_clear would zero the sample maximum's neighbours; a refused request never runs.
    const struct {
        std::string line;
        std::string reply;
    } cases[] = {
        {R"({"cmd":"quit","id":4})", "{\"id\":4,\"ok\":false,\"error\":\"bad or missing token\"}\n"},
        {R"({"cmd":"quit","id":4,"token":"0123"})", "{\"id\":4,\"ok\":false,\"error\":\"bad or missing token\"}\n"},
        {"quit", "{\"id\":0,\"ok\":false,\"error\":\"bad or missing token\"}\n"},
        {std::string(R"({"cmd":"quit","token":")") + debug_server_token() + "\"",
         "{\"id\":0,\"ok\":false,\"error\":\"malformed request\"}\n"},
        {std::string(R"({"cmd":"quit","token":")") + debug_server_token() + "\"" + std::string(9000, ' ') + "}",
         "{\"id\":0,\"ok\":false,\"error\":\"malformed request\"}\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_send_raw(c.line), c.reply) << c.line.substr(0, 80);
    // The server still serves (quit did not run).
    EXPECT_EQ(debug_request({{"cmd", "nothing"}, {"id", 1}})["error"], "unknown command");
    // A connection that closes before a whole line gets no reply.
    EXPECT_EQ(debug_send_raw(R"({"cmd":"quit")", false), "");
}

TEST(DebugServerTransport, ALongReplyArrivesWhole)
{
    corvane_test::DebugServerFixture server;
    ASSERT_TRUE(server.started());
    server.stop_emulation();
    // 800 writes of the interrupt mask, each listed in about 100 bytes: a reply of more than 70 KiB.
    corvane_test::TempFolder bios_folder;
    memory_init(bios_folder.write_blank_bios().c_str());
    interp_install_dispatch_fallback();
    for (int i = 0; i < 800; ++i)
        psx_write_word(0x1F801074, (i & 1) ? 0x80 : 0x01);
    server.start_emulation();
    const std::string reply =
        debug_send_raw(json({{"cmd", "imask_trace"}, {"count", 4096}, {"token", debug_server_token()}}).dump());
    EXPECT_GT(reply.size(), 70u * 1024);
    const json parsed = json::parse(reply, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed["count"], 800);
    EXPECT_EQ(parsed["entries"].size(), 800u);
}

TEST(DebugServerTransport, AStuckEmulationThreadGetsTheBusyReplyAndItsLateReplyIsDropped)
{
    corvane_test::DebugServerFixture server(300);
    ASSERT_TRUE(server.started());
    server.emu().set_stuck(true);
    EXPECT_EQ(debug_send_raw(json({{"cmd", "nothing_a"}, {"id", 1}, {"token", debug_server_token()}}).dump()),
              "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    // The emulation thread comes back: the stale request runs, its reply goes nowhere, and the next
    // client gets its own reply.
    server.emu().set_stuck(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(debug_request({{"cmd", "nothing_b"}, {"id", 2}}), json({{"id", 2}, {"ok", false}, {"error", "unknown command"}}));
}

// Connects and sends nothing: the socket, or -1.
int open_idle_connection()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(debug_server_port()));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the server closes the connection (end of stream) before the deadline.
bool closed_by_server(int fd, std::chrono::steady_clock::time_point deadline)
{
    char byte;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0)
            return ::recv(fd, &byte, 1, 0) == 0;
    }
    return false;
}

TEST(DebugServerTransport, SilentConnectionsDelayNoOtherClientAndAreClosed)
{
    corvane_test::DebugServerFixture server;
    ASSERT_TRUE(server.started());
    // Silent clients need no token; each held the only I/O thread for its whole read limit before.
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(open_idle_connection());
    for (const int fd : idle)
        ASSERT_GE(fd, 0);
    // A half-sent line waits beside them.
    const int partial = open_idle_connection();
    ASSERT_GE(partial, 0);
    ASSERT_EQ(::send(partial, "{\"cmd\":", 7, MSG_NOSIGNAL), 7);

    // The client's own reply deadline is shorter than a single read limit of the server.
    EXPECT_EQ(debug_request({{"cmd", "nothing"}, {"id", 6}})["error"], "unknown command");
    EXPECT_EQ(debug_send_raw(R"({"cmd":"ping"})"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");

    // Each one is closed once its request limit has passed, and nothing ran for the partial line.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    idle.push_back(partial);
    for (const int fd : idle) {
        EXPECT_TRUE(closed_by_server(fd, deadline));
        ::close(fd);
    }
    EXPECT_EQ(debug_request({{"cmd", "nothing"}, {"id", 8}})["id"], 8);
}

// "quit" answers its client, then ends the process with status 0; a fatal halt first keeps a
// started server serving, so the dead machine can be inspected and then quit.
TEST(DebugServerQuit, AFatalHaltKeepsServingUntilQuit)
{
    corvane_test::TempWorkingFolder cwd("corvane_dbg_quit");
    EXPECT_EXIT(
        {
            diag_folder_set(cwd.path());
            DebugServerOptions options;
            options.port = 0;
            debug_server_init_with(options);
            std::thread client([] {
                const std::string token = debug_server_token();
                const std::string pong = debug_send_raw(R"({"cmd":"nothing","id":1,"token":")" + token + "\"}");
                std::fprintf(stderr, "before quit: %s", pong.c_str());
                debug_send_raw(R"({"cmd":"quit","id":9,"token":")" + token + "\"}");
            });
            client.detach();
            psx_fatal_halt("test halt");
        },
        ::testing::ExitedWithCode(0), "before quit: .*unknown command");
}

TEST(DebugPhaseSampler, CountsPerSecondAndHotFunctionEntries)
{
    auto p = std::make_unique<PhaseSampler>();
    dbg_phase_sample_once(*p, 5000, kExecPhaseInterpreting, 0, false);
    dbg_phase_sample_once(*p, 5999, kExecPhaseGp0Write, 0, true);
    EXPECT_EQ(p->slots[5].total, 2u);
    EXPECT_EQ(p->slots[5].interp, 1u);
    EXPECT_EQ(p->slots[5].gpu, 1u);
    EXPECT_EQ(p->slots[5].exc, 1u);
    // Second 69 reuses slot 5 and starts it afresh; the all-time totals go on.
    dbg_phase_sample_once(*p, 69000, 0, 0, false);
    EXPECT_EQ(p->slots[5].sec, 69u);
    EXPECT_EQ(p->slots[5].total, 1u);
    EXPECT_EQ(p->samples_all, 3u);
    EXPECT_EQ(p->interp_all, 1u);

    // Seventeen entries whose hash lands in one slot: sixteen are counted, the last is a drop.
    const uint32_t stride = kPhaseHotSlots * 4;
    for (uint32_t i = 0; i < 17; ++i)
        dbg_phase_sample_once(*p, 70000, kExecPhaseCompiledFromInterp, 0x80010000 + i * stride, false);
    dbg_phase_sample_once(*p, 70000, kExecPhaseCompiledFromInterp, 0x80010000, false);
    EXPECT_EQ(p->static_total, 18u);
    EXPECT_EQ(p->static_drops, 1u);
    uint64_t counted = 0, first = 0;
    for (uint32_t i = 0; i < kPhaseHotSlots; ++i) {
        counted += p->static_cnt[i];
        if (p->static_addr[i] == 0x80010000)
            first = p->static_cnt[i];
    }
    EXPECT_EQ(counted, 17u);
    EXPECT_EQ(first, 2u);
}

// The PNG's bytes read back with zlib: one pixel is one stored block of four bytes; a larger image
// is split into stored blocks of at most 65,535 bytes and comes back whole.
TEST(DebugPng, StoredBlocksRoundTripThroughZlib)
{
    const uint8_t pixel[3] = {0x12, 0x34, 0x56};
    const std::vector<uint8_t> one = png_encode_rgb(pixel, 1, 1);
    // Signature 8, IHDR 25, IDAT: length, type, zlib header 2, block header 5, 4 data bytes,
    // Adler 4, CRC 4; IEND 12.
    ASSERT_EQ(one.size(), 8u + 25u + (4 + 4 + 2 + 5 + 4 + 4 + 4) + 12u);
    const uint8_t* idat = one.data() + 8 + 25;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(idat + 4), 4), "IDAT");
    EXPECT_EQ(idat[10], 1);  // the final block, stored
    EXPECT_EQ(idat[11], 4);
    EXPECT_EQ(idat[12], 0);
    EXPECT_EQ(std::vector<uint8_t>(idat + 15, idat + 19), (std::vector<uint8_t>{0, 0x12, 0x34, 0x56}));

    const uint32_t w = 200, h = 150;  // 90,150 raw bytes: two blocks
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 31 + (i >> 9));
    const std::vector<uint8_t> png = png_encode_rgb(rgb.data(), w, h);
    const size_t idat_len = (size_t(png[33]) << 24) | (size_t(png[34]) << 16) | (size_t(png[35]) << 8) | png[36];
    std::vector<uint8_t> raw((size_t(w) * 3 + 1) * h);
    uLongf raw_len = uLongf(raw.size());
    ASSERT_EQ(uncompress(raw.data(), &raw_len, png.data() + 41, uLong(idat_len)), Z_OK);
    ASSERT_EQ(raw_len, raw.size());
    for (uint32_t y = 0; y < h; ++y) {
        EXPECT_EQ(raw[y * (w * 3 + 1)], 0);
        EXPECT_EQ(std::memcmp(&raw[y * (w * 3 + 1) + 1], &rgb[y * w * 3], w * 3), 0) << y;
    }
    // Every chunk's CRC covers its type and data.
    EXPECT_EQ(crc32_compute(png.data() + 37, idat_len + 4),
              (uint32_t(png[41 + idat_len]) << 24) | (uint32_t(png[42 + idat_len]) << 16) |
                  (uint32_t(png[43 + idat_len]) << 8) | png[44 + idat_len]);
}

TEST(DebugRequestFields, NumbersQuotedOrBareInAnyBase)
{
    const struct {
        const char* request;
        int value;
    } ints[] = {
        {R"({"len":64})", 64},        {R"({"len":"0x40"})", 64},   {R"({"len":"64"})", 64},
        {R"({"len" : 0x40})", 64},    {R"({"len":010})", 8},       {R"({"len":-3})", -3},
        {R"({"len":true})", 99},      {R"({"other":1})", 99},      {R"({"len":"abc"})", 99},
    };
    for (const auto& c : ints)
        EXPECT_EQ(json_get_int(c.request, "len", 99), c.value) << c.request;

    const struct {
        const char* request;
        const char* text;  // null: absent
    } strs[] = {
        {R"({"addr":4096})", "0x1000"},      {R"({"addr":"0x1000"})", "0x1000"}, {R"({"addr":"4096"})", "4096"},
        {R"({"addr":abc,"x":1})", "abc"},    {R"({"addr":,"x":1})", ""},         {R"({"x":1})", nullptr},
        {R"({"addr":"open)", "open"},
    };
    for (const auto& c : strs) {
        char out[64] = "untouched";
        const char* got = json_get_str(c.request, "addr", out, sizeof out);
        if (c.text == nullptr) {
            EXPECT_EQ(got, nullptr) << c.request;
            EXPECT_STREQ(out, "untouched");
        } else {
            ASSERT_NE(got, nullptr) << c.request;
            EXPECT_STREQ(out, c.text) << c.request;
        }
    }
    // The copy stops at the buffer's capacity.
    char small[4];
    EXPECT_STREQ(json_get_str(R"({"p":"abcdef"})", "p", small, sizeof small), "abc");
    // A hexadecimal field: a bare decimal reads as its own value, quoted digits as hexadecimal.
    uint32_t v = 0;
    EXPECT_TRUE(json_get_hex(R"({"a":4096})", "a", &v));
    EXPECT_EQ(v, 4096u);
    EXPECT_TRUE(json_get_hex(R"({"a":"4096"})", "a", &v));
    EXPECT_EQ(v, 0x4096u);
}

TEST(DebugRequestFields, EscapingAndRangeLists)
{
    char out[1024];
    EXPECT_STREQ(json_escape_string(out, sizeof out, "a\"b\\c\n\x01"), "a\\\"b\\\\c\\u000A\\u0001");
    EXPECT_STREQ(json_escape_string(out, sizeof out, nullptr), "");
    char tiny[8];
    // An escape that does not fit whole is left out.
    EXPECT_STREQ(json_escape_string(tiny, sizeof tiny, "abcd\n"), "abcd");

    DebugRange r[4];
    const struct {
        const char* text;
        int max;
        int result;
    } cases[] = {
        {" 0x100 , 0x200 ; 0x300,0x400 ", 4, 2}, {" 0x100 , 0x200 ; 0x300,0x400 ", 1, -2},
        {"0x200,0x100", 4, -1},                  {"0x100,0x200;", 4, -1},
        {"", 4, 0},                              {"   ", 4, 0},
        {"-1,5", 4, -1},                         {"1,2,3", 4, -1},
        {"1 2", 4, -1},                          {"0x99999999999,1", 4, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, r, c.max), c.result) << c.text;
    ASSERT_EQ(psx_debug_parse_trace_ranges("0xA0000100,0xA0000200", r, 4), 1);
    EXPECT_EQ(r[0].lo, 0x100u);
    EXPECT_EQ(r[0].hi, 0x200u);
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, r, 4), -1);
}

}  // namespace
