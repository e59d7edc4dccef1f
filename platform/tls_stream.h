// A TLS client stream over a connected TCP socket (OpenSSL). The server's certificate is checked
// against the system's trust store (SSL_CERT_FILE and SSL_CERT_DIR are honoured) and must name the
// host the caller asked for. The socket stays the caller's: closing the stream does not close it.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct TlsStream;

// Performs the client handshake on a connected socket (blocking or with a receive timeout). Null
// with a reason in *error (may be null) when the handshake or the certificate check fails.
TlsStream* tls_client_open(int fd, const char* host, std::string* error);
// Bytes sent, or -1; *would_block (may be null) is 1 when a non-blocking socket was not ready.
int tls_send(TlsStream* tls, const void* data, size_t len, int* would_block);
// Bytes received, 0 when the peer closed, or -1 (*would_block as above).
int tls_recv(TlsStream* tls, void* buf, size_t cap, int* would_block);
// Sends the closing alert when it can and frees the stream; *tls becomes null.
void tls_close(TlsStream** tls);

}  // namespace platform
