// Fuzzes the lobby client's handling of the server's JSON messages: every text a WebSocket frame
// can carry goes through the dispatcher, message after message, so state left by one message meets
// the next.
#include <cstddef>
#include <cstdint>
#include <string>

#include "netplay/knet/knet_ws.h"
#include "netplay/lobby/psx_lobby_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A frame's text is at most this long and ends at its first NUL as a C string.
    const size_t n = size < KNET_WS_MAX_RECEIVED_TEXT ? size : KNET_WS_MAX_RECEIVED_TEXT;
    const std::string text(reinterpret_cast<const char*>(data), n);
    lobby_dispatch(text.c_str());
    return 0;
}
