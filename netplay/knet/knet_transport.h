// The session's datagram transport: one UDP socket aimed at one peer, listening for the first peer,
// or a hub that forwards between up to eight seats; or an ICE data path through two hooks.
// Non-blocking, on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/knet/knet_os.h"

constexpr int KNET_MAX_SEATS = 8;

enum KNetTransportMode : uint32_t { KNET_TRANSPORT_NONE = 0, KNET_TRANSPORT_UDP = 1, KNET_TRANSPORT_ICE = 2 };

typedef int (*KNetIceSendFn)(void* agent, const void* data, size_t len);
typedef int (*KNetIceRecvFn)(void* agent, void* buf, size_t cap);

struct KNetTransport {
    uint32_t mode;
    KNetSocket socket;
    KNetSockAddr peer;
    KNetSockAddr pending;  // the sender of the last datagram handed up while no peer is pinned
    uint32_t peer_known;
    uint32_t pending_present;
    uint32_t listen;
    uint32_t hub;
    uint32_t hub_known[KNET_MAX_SEATS];
    KNetSockAddr hub_addr[KNET_MAX_SEATS];
    KNetIceSendFn ice_send;
    KNetIceRecvFn ice_recv;
    void* ice_agent;
};

void knet_transport_init(KNetTransport* t);
void knet_transport_shutdown(KNetTransport* t);
int knet_transport_start_lan(KNetTransport* t, const char* bind, const char* peer);
int knet_transport_start_lan_hub(KNetTransport* t, const char* bind);
// Sends to the peer (or to every learnt seat of a hub): bytes sent, 0 when a hub reached nobody, -1.
int knet_transport_send(KNetTransport* t, const void* data, size_t len);
// A datagram's length, 0 when nothing is waiting, -1 on a socket error.
int knet_transport_recv(KNetTransport* t, void* buf, size_t cap);
// 1 while a listening transport has no peer yet, so the caller judges whether to adopt the sender.
int knet_transport_awaiting_peer(const KNetTransport* t);
// In listen mode with no peer yet, the sender of the last datagram becomes the peer.
void knet_transport_accept_pending_peer(KNetTransport* t);
