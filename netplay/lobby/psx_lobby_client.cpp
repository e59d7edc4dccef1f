// The lobby client's record, the clock of its deadlines, its texts and its way out: the send queue
// and the text frames written to the connection. Every other file of the client works on these.
#include <cstring>

#include "netplay/knet/knet_os.h"
#include "netplay/knet/knet_ws.h"
#include "netplay/lobby/psx_lobby_internal.h"
#include "platform/tls_stream.h"
#include "runtime/core/host_time.h"

PsxLobbyClient g_lc;
int32_t g_lobby_max_slots = 2;

namespace {

constexpr size_t kLargestMessage = 4608;  // a "signal" with its longest text

}  // namespace

void lobby_copy(char* dst, size_t cap, const char* src)
{
    if (cap == 0)
        return;
    size_t n = src != nullptr ? std::strlen(src) : 0;
    if (n > cap - 1)
        n = cap - 1;
    if (n > 0)
        std::memmove(dst, src, n);
    dst[n] = '\0';
}

uint64_t lobby_now_ms() { return psx_host_mono_ms(); }

int64_t lobby_wall_secs()
{
    return knet_os_wall_ms() / 1000;
}

bool lobby_send_all(int fd, platform::TlsStream* tls, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const int sent = tls != nullptr ? platform::tls_send(tls, p, n, nullptr) : knet_os_stream_send(fd, p, n, nullptr);
        if (sent <= 0)
            return false;
        p += sent;
        n -= size_t(sent);
    }
    return true;
}

int psx_lobby_connected()
{
    return g_lc.connected != 0 && g_lc.sock >= 0 ? 1 : 0;
}

int lobby_queue(const char* msg)
{
    if (g_lc.send_count >= PSX_LOBBY_QUEUE || std::strlen(msg) >= PSX_LOBBY_QUEUE_SLOT)
        return -1;
    lobby_copy(g_lc.send_queue[g_lc.send_count++], PSX_LOBBY_QUEUE_SLOT, msg);
    return 0;
}

int lobby_write_text(const char* msg)
{
    static uint8_t s_frame[kLargestMessage + KNET_WS_MAX_HEADER];
    const int n = knet_ws_encode_text(msg, std::strlen(msg), 1, s_frame, sizeof s_frame);
    if (n < 0 || g_lc.sock < 0)
        return -1;
    return lobby_send_all(g_lc.sock, g_lc.tls, s_frame, size_t(n)) ? 0 : -1;
}

void lobby_flush_queue()
{
    for (int i = 0; i < g_lc.send_count; ++i)
        lobby_write_text(g_lc.send_queue[i]);
    g_lc.send_count = 0;
}

int lobby_send_request(const char* msg)
{
    if (psx_lobby_connected() == 0 || lobby_queue(msg) != 0)
        return -1;
    if (g_lc.ws_open != 0)
        lobby_flush_queue();
    return 0;
}
