#include "platform/tls_stream.h"

#include <arpa/inet.h>
#include <csignal>
#include <ctime>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace platform {

struct TlsStream {
    SSL_CTX* ctx;
    SSL* ssl;
};

namespace {

std::string last_error_text(const char* what)
{
    char text[256];
    const unsigned long code = ERR_get_error();
    if (code == 0)
        return what;
    ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

void free_stream(TlsStream* tls)
{
    if (tls->ssl != nullptr)
        SSL_free(tls->ssl);
    if (tls->ctx != nullptr)
        SSL_CTX_free(tls->ctx);
    delete tls;
}

bool is_ip_literal(const char* host)
{
    unsigned char addr[16];
    return inet_pton(AF_INET, host, addr) == 1 || inet_pton(AF_INET6, host, addr) == 1;
}

// OpenSSL writes with write(2), which raises SIGPIPE when the server has gone. The signal is held
// back on this thread for the call and a pending one consumed, so a lost connection is an error
// result and never ends the program.
class SigpipeHold {
public:
    SigpipeHold()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeHold()
    {
        if (!was_pending_) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

private:
    sigset_t pipe_{}, old_{};
    bool was_pending_ = false;
};

int io_result(TlsStream* tls, int rc, int* would_block)
{
    if (would_block != nullptr)
        *would_block = 0;
    if (rc > 0)
        return rc;
    const int err = SSL_get_error(tls->ssl, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        if (would_block != nullptr)
            *would_block = 1;
        return -1;
    }
    if (err == SSL_ERROR_ZERO_RETURN)
        return 0;
    ERR_clear_error();
    return -1;
}

}  // namespace

TlsStream* tls_client_open(int fd, const char* host, std::string* error)
{
    auto fail = [error](TlsStream* tls, const char* what) -> TlsStream* {
        if (error != nullptr)
            *error = last_error_text(what);
        ERR_clear_error();
        free_stream(tls);
        return nullptr;
    };
    auto* tls = new TlsStream{nullptr, nullptr};
    tls->ctx = SSL_CTX_new(TLS_client_method());
    if (tls->ctx == nullptr)
        return fail(tls, "no TLS context");
    SSL_CTX_set_min_proto_version(tls->ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(tls->ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(tls->ctx) != 1)
        return fail(tls, "no trust store");
    tls->ssl = SSL_new(tls->ctx);
    if (tls->ssl == nullptr || SSL_set_fd(tls->ssl, fd) != 1)
        return fail(tls, "no TLS session");
    // The certificate must name the host we asked for: an address literal by its IP entry, a name by
    // its DNS entry (and the name is sent for the server to pick its certificate).
    X509_VERIFY_PARAM* param = SSL_get0_param(tls->ssl);
    if (is_ip_literal(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host) != 1)
            return fail(tls, "bad host address");
    } else {
        if (SSL_set1_host(tls->ssl, host) != 1 || SSL_set_tlsext_host_name(tls->ssl, host) != 1)
            return fail(tls, "bad host name");
    }
    int connected = 0;
    {
        SigpipeHold hold;
        connected = SSL_connect(tls->ssl);
    }
    if (connected != 1) {
        const long verify = SSL_get_verify_result(tls->ssl);
        if (verify != X509_V_OK) {
            if (error != nullptr)
                *error = std::string("certificate rejected: ") + X509_verify_cert_error_string(verify);
            ERR_clear_error();
            free_stream(tls);
            return nullptr;
        }
        return fail(tls, "handshake failed");
    }
    return tls;
}

int tls_send(TlsStream* tls, const void* data, size_t len, int* would_block)
{
    if (tls == nullptr)
        return -1;
    SigpipeHold hold;
    return io_result(tls, SSL_write(tls->ssl, data, int(len)), would_block);
}

int tls_recv(TlsStream* tls, void* buf, size_t cap, int* would_block)
{
    if (tls == nullptr)
        return -1;
    return io_result(tls, SSL_read(tls->ssl, buf, int(cap)), would_block);
}

void tls_close(TlsStream** tls)
{
    if (tls == nullptr || *tls == nullptr)
        return;
    // A best-effort closing alert: the socket may be non-blocking or already gone.
    {
        SigpipeHold hold;
        SSL_shutdown((*tls)->ssl);
    }
    ERR_clear_error();
    free_stream(*tls);
    *tls = nullptr;
}

}  // namespace platform
