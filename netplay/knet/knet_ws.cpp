/*
 * Implements the parts of WebSocket needed for text messages over a stream socket. For the
 * handshake, a random key goes into the upgrade request and the server's reply is checked against
 * the value derived from that same key. Outgoing text is framed in memory, masked if asked, and
 * sent whole. Incoming frames can be read directly from a socket, one per call, or peeled from a
 * buffer that the caller fills and keeps between calls.
 */
#include "netplay/knet/knet_ws.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "netplay/knet/knet_sha1.h"
#include "platform/base64.h"

namespace {

inline constexpr char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// The longest client key, 91 characters, plus the 36 of the GUID and the terminator fill the
// 128-byte buffer exactly.
inline constexpr size_t kKeyBytes = 16, kMaskBytes = 4, kAcceptInput = 128, kMaxClientKey = 91;
inline constexpr uint8_t kFinText = 0x81, kMaskBit = 0x80, kLengthMask = 0x7F;
inline constexpr uint8_t kLength16 = 126, kLength64 = 127;
inline constexpr uint8_t kOpText = 1, kOpClose = 8, kOpPing = 9, kOpMask = 0x0F;

// Sends all of n bytes; false when a send fails, sends nothing or would block.
bool send_all(KNetSocket s, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const int sent = knet_os_stream_send(s, p, n, nullptr);
        if (sent <= 0)
            return false;
        p += sent;
        n -= size_t(sent);
    }
    return true;
}

// Reads exactly n bytes from a blocking socket: 1, 0 when the peer closed, -1 on error.
int read_all(KNetSocket s, uint8_t* p, size_t n)
{
    while (n > 0) {
        const int got = knet_os_stream_recv(s, p, n, nullptr);
        if (got == 0)
            return 0;
        if (got < 0)
            return -1;
        p += got;
        n -= size_t(got);
    }
    return 1;
}

}  // namespace

int knet_ws_make_key(char out[KNET_WS_KEY_CHARS + 1])
{
    uint8_t bytes[kKeyBytes];
    if (knet_os_random_bytes(bytes, sizeof bytes) != 0)
        return -1;
    platform::base64_encode(bytes, sizeof bytes, out);
    return 0;
}

int knet_ws_accept_key(const char* client_key, char* out)
{
    if (client_key == nullptr || out == nullptr || std::strlen(client_key) > kMaxClientKey)
        return -1;
    char joined[kAcceptInput];
    const int n = std::snprintf(joined, sizeof joined, "%s%s", client_key, kGuid);
    if (n < 1 || n > int(sizeof joined) - 1)
        return -1;
    uint8_t digest[KNET_SHA1_BYTES];
    // The raw 20 digest bytes are encoded, not their hex text, which gives 28 base64 characters;
    // out needs room for those and a terminator.
    knet_sha1(joined, size_t(n), digest);
    platform::base64_encode(digest, sizeof digest, out);
    return 0;
}

int knet_ws_format_upgrade(char* buf, size_t cap, const char* path, const char* host, int port, const char* key)
{
    const int n = std::snprintf(buf, cap,
                                "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n",
                                path != nullptr && path[0] != '\0' ? path : "/", host, port, key);
    // snprintf reports the full length even when it had to cut, so a request that does not fit is
    // refused instead of being sent incomplete.
    return n > 0 && size_t(n) < cap ? n : -1;
}

bool knet_ws_upgrade_accepted(const char* reply, size_t len, const char* key)
{
    // Copied with its length, so the reply need not be null-terminated.
    const std::string text(reply, len);
    const size_t line_end = text.find("\r\n");
    if (line_end == std::string::npos)
        return false;
    // The status line: "HTTP/1.1 101 ...".
    const std::string status = text.substr(0, line_end);
    const size_t space = status.find(' ');
    // The code must be exactly 101, followed by a space or the end of the line: "HTTP/1.1 1010"
    // fails on the character after the third digit.
    if (status.rfind("HTTP/", 0) != 0 || space == std::string::npos || status.compare(space + 1, 3, "101") != 0 ||
        (status.size() > space + 4 && status[space + 4] != ' '))
        return false;
    char expected[KNET_WS_ACCEPT_CHARS + 1];
    if (knet_ws_accept_key(key, expected) != 0)
        return false;
    // Header names are case-insensitive.
    for (size_t at = line_end + 2; at < text.size();) {
        // A last line without a line break is still examined before the loop ends.
        const size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t colon = line.find(':');
        // strncasecmp compares only colon characters, so a shorter name such as "Sec" would match
        // as a prefix; the length test rules that out.
        if (colon != std::string::npos && strncasecmp(line.c_str(), "Sec-WebSocket-Accept", colon) == 0 &&
            colon == std::strlen("Sec-WebSocket-Accept")) {
            size_t v = colon + 1;
            while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
                ++v;
            size_t e = line.size();
            while (e > v && (line[e - 1] == ' ' || line[e - 1] == '\t'))
                --e;
            // The first such header decides the result. Its value is compared case-sensitively,
            // because case carries data in base64.
            return line.compare(v, e - v, expected) == 0;
        }
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    return false;
}

// Writes 2 to 8 bytes and returns the count; out must have room for them. len must not exceed
// 65535, as the extended form stores only 16 bits.
size_t knet_ws_text_header(uint8_t* out, size_t len, const uint8_t* mask_key)
{
    size_t n = 0;
    out[n++] = kFinText;
    const uint8_t mask = mask_key != nullptr ? kMaskBit : 0;
    if (len < kLength16) {
        out[n++] = uint8_t(mask | len);
    } else {
        // The value 126 announces a big-endian 16-bit length, so 300 is written as 126, 1, 44 (1 *
        // 256 + 44).
        out[n++] = uint8_t(mask | kLength16);
        out[n++] = uint8_t(len >> 8);
        out[n++] = uint8_t(len);
    }
    if (mask_key != nullptr) {
        std::memcpy(out + n, mask_key, kMaskBytes);
        n += kMaskBytes;
    }
    return n;
}

int knet_ws_encode_text(const char* text, size_t len, int mask, uint8_t* out, size_t cap)
{
    if (text == nullptr || len > KNET_WS_MAX_TEXT)
        return -1;
    uint8_t key[kMaskBytes];
    // Each masked frame gets fresh random bytes, and no frame is built if they cannot be had.
    if (mask != 0 && knet_os_random_bytes(key, sizeof key) != 0)
        return -1;
    uint8_t header[KNET_WS_MAX_HEADER];
    const size_t header_len = knet_ws_text_header(header, len, mask != 0 ? key : nullptr);
    // Checked before out is written, so a frame that does not fit leaves the buffer untouched.
    if (header_len + len > cap)
        return -1;
    std::memcpy(out, header, header_len);
    // Byte i is XORed with key byte i % 4; applying the same step again restores the text.
    for (size_t i = 0; i < len; ++i)
        out[header_len + i] = uint8_t(mask != 0 ? uint8_t(text[i]) ^ key[i % kMaskBytes] : uint8_t(text[i]));
    return int(header_len + len);
}

// Returns 0 once the whole frame is sent. After -1 part of it may already be out, so the stream
// may no longer stand at a frame boundary.
int knet_ws_write_text(KNetSocket s, const char* text, int mask)
{
    if (text == nullptr)
        return -1;
    const size_t len = std::strlen(text);
    if (len > KNET_WS_MAX_TEXT)
        return -1;
    std::vector<uint8_t> frame(len + KNET_WS_MAX_HEADER);
    const int n = knet_ws_encode_text(text, len, mask, frame.data(), frame.size());
    return n > 0 && send_all(s, frame.data(), size_t(n)) ? 0 : -1;
}

// Returns the text length, or -1 on failure, with *closed set when the peer ended the link. A
// result of 0 covers nothing waiting, a ping and an empty text.
int knet_ws_read_text(KNetSocket s, char* buf, size_t cap, int* closed)
{
    if (closed != nullptr)
        *closed = 0;
    uint8_t head[2];
    int would_block = 0;
    // Only this first byte may find nothing waiting. Once it is taken, the rest of the frame must
    // follow, or the next call would start in the middle of it.
    const int first = knet_os_stream_recv(s, head, 1, &would_block);
    if (first == 0) {
        if (closed != nullptr)
            *closed = 1;
        return -1;
    }
    if (first < 0)
        return would_block != 0 ? 0 : -1;
    const int second = read_all(s, head + 1, 1);
    if (second <= 0) {
        if (second == 0 && closed != nullptr)
            *closed = 1;
        return -1;
    }
    const uint8_t op = head[0] & kOpMask;
    if (op == kOpClose) {
        if (closed != nullptr)
            *closed = 1;
        return -1;
    }
    if (op != kOpText && op != kOpPing)
        return -1;
    size_t len = head[1] & kLengthMask;
    // Frames with a 64-bit length are refused before anything is allocated for them.
    if (len == kLength64)
        return -1;
    if (len == kLength16) {
        uint8_t ext[2];
        if (read_all(s, ext, 2) != 1)
            return -1;
        len = size_t(ext[0]) << 8 | ext[1];
    }
    uint8_t key[kMaskBytes] = {};
    const bool masked = (head[1] & kMaskBit) != 0;
    if (masked && read_all(s, key, sizeof key) != 1)
        return -1;
    // The payload is consumed before the kind of frame or cap is judged, so after a ping the
    // stream stands at the next header.
    std::vector<uint8_t> payload(len);
    if (len != 0 && read_all(s, payload.data(), len) != 1)
        return -1;
    if (op == kOpPing)
        return 0;
    // One byte is kept for the terminator: a cap of 10 takes at most 9 bytes of text.
    if (cap < len + 1)
        return -1;
    for (size_t i = 0; i < len; ++i)
        buf[i] = char(masked ? payload[i] ^ key[i % kMaskBytes] : payload[i]);
    buf[len] = '\0';
    return int(len);
}

// Handles every complete frame in buf and leaves an incomplete one at the front, with *len
// updated. The caller appends more bytes behind it and calls again.
KNetWsTake knet_ws_take_frames(uint8_t* buf, size_t* len, void (*on_text)(const char* text, size_t len, void* user),
                               void* user)
{
    // One buffer serves all calls, so the text is valid only during on_text, which must not call
    // back into this function; calls from several threads must not overlap.
    static char s_text[KNET_WS_MAX_RECEIVED_TEXT + 1];
    while (*len >= 2) {
        const uint8_t op = buf[0] & kOpMask;
        const uint8_t short_len = buf[1] & kLengthMask;
        // A server sends its frames unmasked, so a masked one means the stream cannot be followed,
        // and everything buffered is dropped.
        if ((buf[1] & kMaskBit) != 0) {
            *len = 0;
            return KNET_WS_TAKE_DISCARD;
        }
        size_t payload_at = 2;
        uint64_t payload_len = short_len;
        if (short_len == kLength16) {
            if (*len < 4)
                return KNET_WS_TAKE_WAIT;
            payload_len = uint64_t(buf[2]) << 8 | buf[3];
            payload_at = 4;
        } else if (short_len == kLength64) {
            if (*len < KNET_WS_LONGEST_HEADER)
                return KNET_WS_TAKE_WAIT;
            payload_len = 0;
            for (size_t i = 2; i < KNET_WS_LONGEST_HEADER; ++i)
                payload_len = payload_len << 8 | buf[i];
            payload_at = KNET_WS_LONGEST_HEADER;
        }
        if (payload_len > KNET_WS_MAX_RECEIVED_FRAME)
            return KNET_WS_TAKE_WAIT;  // it can never fit: the reader's buffer fills and the link ends
        // The limit above is applied before this addition, so a huge 64-bit length cannot wrap the
        // frame size.
        const size_t frame = payload_at + size_t(payload_len);
        if (*len < frame)
            return KNET_WS_TAKE_WAIT;
        // Other kinds of frame and texts that are too long are not delivered, but they are still
        // removed below so that the next frame can be reached.
        if (op == kOpText && payload_len <= KNET_WS_MAX_RECEIVED_TEXT && on_text != nullptr) {
            std::memcpy(s_text, buf + payload_at, payload_len);
            s_text[payload_len] = '\0';
            on_text(s_text, payload_len, user);
        }
        // Shifts the remainder to the front, since parsing starts at buf[0]: with 10 bytes held
        // and a frame of 2 + 5, the last 3 move down and *len becomes 3.
        std::memmove(buf, buf + frame, *len - frame);
        *len -= frame;
        // The close frame itself is already removed; bytes that followed it stay in buf unparsed.
        if (op == kOpClose)
            return KNET_WS_TAKE_CLOSED;
    }
    return KNET_WS_TAKE_WAIT;
}
