// The session's low helpers: its clock, the raw send and the queries on seats, the busy flag and the
// rollback peer filter that every part of the session uses.
#include "netplay/knet/knet_session_record.h"

#include "netplay/knet/knet_os.h"

int64_t knet_session_now(const KNetSession* s)
{
    return s->callbacks.clock_ms ? s->callbacks.clock_ms(s->callbacks.user_data) : knet_os_monotonic_ms();
}

int knet_session_seat_occupied(const KNetSession* s, int seat)
{
    if (seat < 0 || seat >= s->config.player_count || seat >= KNET_MAX_SEATS)
        return 0;
    return (s->config.occupied_mask >> seat) & 1u;
}

int knet_session_send_raw(KNetSession* s, const uint8_t* data, int len)
{
    if (len <= 0)
        return -1;
    return knet_transport_send(&s->transport, data, size_t(len)) > 0 ? 0 : -1;
}

int knet_session_busy(const KNetSession* s) { return s->xfer.busy ? 1 : 0; }

int knet_session_filter_allows(const KNetSession* s, uint8_t seat)
{
    return s->rb_peer_filter < 0 || s->rb_peer_filter == int32_t(seat) ? 1 : 0;
}
