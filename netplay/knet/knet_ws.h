// The client side of WebSocket (RFC 6455) as the lobby uses it over a plain TCP connection: the
// opening request and the check of the server's answer, masked text frames written whole, and server
// frames taken apart from a receive buffer; also a blocking one-frame reader and the server's accept
// key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/knet/knet_os.h"

constexpr size_t KNET_WS_KEY_CHARS = 24;     // Base64 of 16 random bytes
constexpr size_t KNET_WS_ACCEPT_CHARS = 28;  // Base64 of a SHA-1 digest
constexpr size_t KNET_WS_MAX_TEXT = 65535;   // the 16-bit length form is the longest written
constexpr size_t KNET_WS_MAX_HEADER = 8;     // 2 bytes, 2 length bytes, 4 key bytes

// A fresh opening key (24 characters and a NUL in out). 0 or -1 when the random source fails.
int knet_ws_make_key(char out[KNET_WS_KEY_CHARS + 1]);
// The Sec-WebSocket-Accept value for a client key (28 characters and a NUL; out holds 29). -1 for a
// null argument or a key longer than 91 characters.
int knet_ws_accept_key(const char* client_key, char* out);
// The opening request for path (empty: "/"), host, port and key; its length, or -1 when it does not fit.
int knet_ws_format_upgrade(char* buf, size_t cap, const char* path, const char* host, int port, const char* key);
// Whether the server's answer (through its blank line) accepts the upgrade: its status line says 101
// and its Sec-WebSocket-Accept header carries the value for our key.
bool knet_ws_upgrade_accepted(const char* reply, size_t len, const char* key);

// A text frame's header for a payload of len bytes (len at most 65,535), with the masking key when
// mask_key is not null; its length.
size_t knet_ws_text_header(uint8_t* out, size_t len, const uint8_t* mask_key);
// Encodes len bytes of text as one text frame into out (cap bytes), masked with a fresh random key
// when mask is set; the frame's length, or -1 when len exceeds 65,535, the frame does not fit or the
// random source fails.
int knet_ws_encode_text(const char* text, size_t len, int mask, uint8_t* out, size_t cap);
// Writes text as one text frame, masked with a fresh random key when mask is set. 0 when the whole
// frame was sent; -1 for a null or over-long text, or a send that failed or would block.
int knet_ws_write_text(KNetSocket s, const char* text, int mask);
// Reads one frame from a blocking socket: the text length (NUL-terminated in buf), 0 when nothing has
// arrived or a ping was skipped, -1 on error or close (closed, when not null, says which).
int knet_ws_read_text(KNetSocket s, char* buf, size_t cap, int* closed);

// What taking frames from a receive buffer found.
enum KNetWsTake : int {
    KNET_WS_TAKE_WAIT = 0,     // every complete frame taken; the rest waits for more bytes
    KNET_WS_TAKE_CLOSED = 1,   // a close frame: the client disconnects
    KNET_WS_TAKE_DISCARD = 2,  // a masked frame: the whole buffer was discarded
};
// The largest whole frame a receive buffer is made for, header included (128 KiB: a full lobby list
// of long entries fits several times), and the largest text message it carries behind the longest
// (64-bit length) header.
constexpr size_t KNET_WS_MAX_RECEIVED_FRAME = 128 * 1024;
constexpr size_t KNET_WS_LONGEST_HEADER = 10;
constexpr size_t KNET_WS_MAX_RECEIVED_TEXT = KNET_WS_MAX_RECEIVED_FRAME - KNET_WS_LONGEST_HEADER;
// Takes every complete frame from the front of buf (len bytes, updated), hands each text message of at
// most KNET_WS_MAX_RECEIVED_TEXT bytes to on_text (NUL-terminated), and skips every other frame. The
// 7-bit, 16-bit and 64-bit length forms are read; a frame longer than KNET_WS_MAX_RECEIVED_FRAME
// waits for ever, so its reader's full buffer ends the connection.
KNetWsTake knet_ws_take_frames(uint8_t* buf, size_t* len, void (*on_text)(const char* text, size_t len, void* user),
                               void* user);
