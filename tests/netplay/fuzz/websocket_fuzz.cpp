// Fuzzes the lobby's WebSocket reading with arbitrary bytes from the server: the upgrade answer, and
// the frames taken from a receive buffer. Every text handed on must lie inside what was received,
// and the buffer never grows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "netplay/knet/knet_ws.h"

namespace {

constexpr char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";

void on_text(const char* text, size_t len, void*)
{
    if (len > KNET_WS_MAX_RECEIVED_TEXT || std::strlen(text) > len)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)knet_ws_upgrade_accepted(reinterpret_cast<const char*>(data), size, kKey);
    std::vector<uint8_t> buf(data, data + size);
    size_t len = buf.size();
    knet_ws_take_frames(buf.data(), &len, on_text, nullptr);
    if (len > size)
        __builtin_trap();
    return 0;
}
