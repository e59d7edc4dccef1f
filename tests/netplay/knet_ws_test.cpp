// WebSocket framing and SHA-1: digests, the accept key, frame headers at the length boundaries, the
// server's answer to the opening request, frames taken apart from a receive buffer, and whole frames
// written and read back over a connected pair of sockets.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "netplay/knet/knet_sha1.h"
#include "netplay/knet/knet_ws.h"

namespace {

// Writes two lowercase digits per byte, high half first, so 0xa9 gives "a9".
std::string hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += {digits[p[i] >> 4], digits[p[i] & 15]};
    return out;
}

std::string sha1_hex(const std::string& text)
{
    uint8_t digest[KNET_SHA1_BYTES];
    knet_sha1(text.data(), text.size(), digest);
    return hex(digest, sizeof digest);
}

TEST(KnetWs, Sha1AndTheAcceptKey)
{
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // 56 bytes: the length needs a block of its own.
    EXPECT_EQ(sha1_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // 20 digest bytes make 28 base64 characters; the extra byte holds the terminator that the
    // string comparison needs.
    char accept[KNET_WS_ACCEPT_CHARS + 1];
    ASSERT_EQ(knet_ws_accept_key("dGhlIHNhbXBsZSBub25jZQ==", accept), 0);
    EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // An overlong key is refused with -1; a key cut short would give a well-formed but wrong
    // accept value.
    EXPECT_EQ(knet_ws_accept_key(std::string(92, 'k').c_str(), accept), -1);
    char key[KNET_WS_KEY_CHARS + 1];
    ASSERT_EQ(knet_ws_make_key(key), 0);
    // The key's value is not known in advance, so its shape is checked: 16 bytes are five groups
    // of three and one byte over, which base64 writes as 24 characters ending in "==".
    EXPECT_EQ(std::string(key).size(), 24u);
    EXPECT_EQ(std::string(key).substr(22), "==");
}

TEST(KnetWs, HeadersAtTheLengthBoundaries)
{
    const uint8_t mask[4] = {1, 2, 3, 4};
    // 0x81 is a final text frame. The second byte holds lengths up to 125, plus 0x80 when masked;
    // 126 there announces two big-endian length bytes, so 126 becomes 00 7E and 65535 becomes FF
    // FF. The mask comes last.
    struct Case {
        size_t len;
        bool masked;
        std::vector<uint8_t> header;
    } cases[] = {
        {125, false, {0x81, 125}},
        {125, true, {0x81, 0x80 | 125, 1, 2, 3, 4}},
        {126, false, {0x81, 126, 0x00, 0x7E}},
        {65535, true, {0x81, 0x80 | 126, 0xFF, 0xFF, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        uint8_t out[KNET_WS_MAX_HEADER];
        const size_t n = knet_ws_text_header(out, c.len, c.masked ? mask : nullptr);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.header) << c.len;
    }
}

TEST(KnetWs, TheUpgradeAnswerNeedsStatus101AndOurAcceptValue)
{
    char request[512];
    const int n = knet_ws_format_upgrade(request, sizeof request, "", "lobby.example", 8765, "dGhlIHNhbXBsZSBub25jZQ==");
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(request, size_t(n)),
              "GET / HTTP/1.1\r\nHost: lobby.example:8765\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    const char* key = "dGhlIHNhbXBsZSBub25jZQ==";
    // The first row needs a header name matched without regard to case and the extra space
    // skipped. The 403 and 1010 rows carry the right accept value, so they fail on the status
    // alone: it must be exactly 101 and come from the status line, not from another header.
    struct Case {
        const char* reply;
        bool accepted;
    } cases[] = {
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nsec-websocket-accept:  s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", true},
        {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n", false},
        {"HTTP/1.1 101 Switching Protocols\r\n\r\n", false},
        {"HTTP/1.1 403 Forbidden\r\nX-Note: 101\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", false},
        {"HTTP/1.1 1010 Odd\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(knet_ws_upgrade_accepted(c.reply, std::strlen(c.reply), key), c.accepted) << c.reply;
}

// Collects delivered texts through the callback's user pointer. Each is copied by its length,
// because the receive buffer is reused by later frames.
struct Taken {
    std::vector<std::string> texts;
    static void on_text(const char* text, size_t len, void* user)
    {
        static_cast<Taken*>(user)->texts.emplace_back(text, len);
    }
};

TEST(KnetWs, FramesAreTakenWholeFromTheReceiveBuffer)
{
    std::vector<uint8_t> buf(4096);
    size_t len = 0;
    const auto put = [&](std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), buf.begin() + long(len));
        len += bytes.size();
    };
    Taken taken;
    // Two frames in one receive, a ping between them, and a third split over two receives.
    put({0x81, 2, 'h', 'i', 0x89, 0, 0x81, 3, 'y', 'o', 'u', 0x81, 126, 0x00});
    EXPECT_EQ(knet_ws_take_frames(buf.data(), &len, Taken::on_text, &taken), KNET_WS_TAKE_WAIT);
    EXPECT_EQ(taken.texts, (std::vector<std::string>{"hi", "you"}));
    // The frames of 4, 2 and 5 bytes are gone and the unfinished header 81 7E 00 is left. It must
    // have moved to the front, since put() appends at buf + len.
    EXPECT_EQ(len, 3u);
    // Completes the length as 00 80, which is 128.
    put({0x80});
    put(std::vector<uint8_t>(128, 'z'));
    EXPECT_EQ(knet_ws_take_frames(buf.data(), &len, Taken::on_text, &taken), KNET_WS_TAKE_WAIT);
    ASSERT_EQ(taken.texts.size(), 3u);
    EXPECT_EQ(taken.texts[2], std::string(128, 'z'));
    EXPECT_EQ(len, 0u);
    // A masked server frame throws everything away; a close frame ends the walk.
    put({0x81, 0x82, 1, 2, 3, 4, 'a', 'b', 0x81, 1, 'c'});
    // 0x82 is the mask bit plus length 2. The valid frame 'c' behind it is lost too; the count of
    // three at the end proves that neither it nor 'd' was delivered.
    EXPECT_EQ(knet_ws_take_frames(buf.data(), &len, Taken::on_text, &taken), KNET_WS_TAKE_DISCARD);
    EXPECT_EQ(len, 0u);
    put({0x88, 0, 0x81, 1, 'd'});
    EXPECT_EQ(knet_ws_take_frames(buf.data(), &len, Taken::on_text, &taken), KNET_WS_TAKE_CLOSED);
    EXPECT_EQ(taken.texts.size(), 3u);
}

TEST(KnetWs, TheLongLengthFormIsTakenUpToTheBound)
{
    const struct {
        size_t payload;
        bool taken;
    } cases[] = {{70000, true}, {KNET_WS_MAX_RECEIVED_TEXT, true}, {KNET_WS_MAX_RECEIVED_FRAME + 1, false}};
    for (const auto& c : cases) {
        // 127 announces an eight-byte big-endian length: 70000 is 0x11170 and goes in as 00 00 00
        // 00 00 01 11 70.
        std::vector<uint8_t> buf = {0x81, 127};
        for (int shift = 56; shift >= 0; shift -= 8)
            buf.push_back(uint8_t(uint64_t(c.payload) >> shift));
        const size_t header = buf.size();
        // A frame beyond the bound is never complete, whatever arrives: only its header and a little.
        buf.resize(header + (c.taken ? c.payload : 16), 'q');
        size_t len = buf.size();
        Taken taken;
        // A length beyond the bound gives WAIT as well, so this result alone does not tell an
        // oversized frame from an unfinished one.
        EXPECT_EQ(knet_ws_take_frames(buf.data(), &len, Taken::on_text, &taken), KNET_WS_TAKE_WAIT) << c.payload;
        ASSERT_EQ(taken.texts.size(), c.taken ? 1u : 0u) << c.payload;
        if (c.taken) {
            EXPECT_EQ(taken.texts[0].size(), c.payload);
            EXPECT_EQ(len, 0u);
        }
    }
}

TEST(KnetWs, WrittenFramesReadBackOverAConnectedPair)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const std::string message(300, 'm');
    // Nothing reads yet, so both frames wait in the socket's buffer. The last argument turns
    // masking on or off.
    ASSERT_EQ(knet_ws_write_text(fds[0], message.c_str(), 1), 0);
    ASSERT_EQ(knet_ws_write_text(fds[0], "plain", 0), 0);
    // 65536 is one more than two length bytes can hold. The refusal must come before any byte is
    // written, or the reads below would meet a broken frame.
    EXPECT_EQ(knet_ws_write_text(fds[0], std::string(65536, 'x').c_str(), 1), -1);
    char buf[512];
    int closed = 0;
    EXPECT_EQ(knet_ws_read_text(fds[1], buf, sizeof buf, &closed), 300);
    EXPECT_EQ(std::string(buf), message);  // unmasked by the reader
    EXPECT_EQ(knet_ws_read_text(fds[1], buf, sizeof buf, &closed), 5);
    EXPECT_STREQ(buf, "plain");
    close(fds[0]);
    // End of stream also returns -1; the closed flag is what marks it.
    EXPECT_EQ(knet_ws_read_text(fds[1], buf, sizeof buf, &closed), -1);
    EXPECT_EQ(closed, 1);
    close(fds[1]);
}

}  // namespace
