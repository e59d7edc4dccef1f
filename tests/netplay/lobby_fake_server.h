// A lobby server of the tests' own on 127.0.0.1: it takes one WebSocket client (plain, or TLS with a
// self-signed certificate made here), answers its opening request as the test says, sends server
// frames and reads the client's masked frames. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "netplay/knet/knet_ws.h"
#include "netplay/lobby/psx_lobby.h"

namespace lobby_test {

constexpr int kWaitMs = 5000;

// Pumps the client until done() holds or the time is up; done()'s last answer.
inline bool pump_until(const std::function<bool()>& done, int ms = kWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        psx_lobby_pump();
        if (done())
            return true;
        ::usleep(2000);
    }
    return done();
}

// A self-signed certificate for "localhost" and its key, as PEM files in `folder`.
struct TestCertificate {
    std::string cert_path, key_path;

    explicit TestCertificate(const std::filesystem::path& folder, const char* name = "cert")
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* x = X509_new();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        X509_gmtime_adj(X509_getm_notBefore(x), -60);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, key);
        X509_NAME* subject = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                   -1, 0);
        X509_set_issuer_name(x, subject);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost"},
                                         std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
        X509_sign(x, key, EVP_sha256());
        cert_path = (folder / (std::string(name) + ".pem")).string();
        key_path = (folder / (std::string(name) + ".key")).string();
        FILE* f = std::fopen(cert_path.c_str(), "w");
        PEM_write_X509(f, x);
        std::fclose(f);
        f = std::fopen(key_path.c_str(), "w");
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        X509_free(x);
        EVP_PKEY_free(key);
    }
};

class FakeLobbyServer {
public:
    // With a certificate the server speaks TLS.
    explicit FakeLobbyServer(const TestCertificate* cert = nullptr)
    {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (cert != nullptr) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(ctx_, cert->cert_path.c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(ctx_, cert->key_path.c_str(), SSL_FILETYPE_PEM);
        }
        // Accepting (and the TLS handshake, which the client's worker drives meanwhile) and reading
        // the opening request happen on a thread of their own.
        accepted_ = std::async(std::launch::async, [this] { return accept_and_read_request(); });
    }
    ~FakeLobbyServer()
    {
        if (accepted_.valid())
            accepted_.wait();
        if (ssl_ != nullptr) {
            SSL_free(ssl_);
        }
        if (ctx_ != nullptr)
            SSL_CTX_free(ctx_);
        if (fd_ >= 0)
            ::close(fd_);
        ::close(listen_fd_);
    }
    FakeLobbyServer(const FakeLobbyServer&) = delete;
    FakeLobbyServer& operator=(const FakeLobbyServer&) = delete;

    int port() const { return port_; }

    // The client's opening request; empty when none arrived in time or the TLS handshake failed.
    const std::string& request()
    {
        if (accepted_.valid())
            request_ = accepted_.get();
        return request_;
    }

    // The header value of the opening request (empty when missing).
    std::string request_header(const std::string& name)
    {
        const std::string& r = request();
        const size_t at = r.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return "";
        const size_t from = at + name.size() + 4;
        return r.substr(from, r.find("\r\n", from) - from);
    }

    // The answer a correct server gives, for the request's key (or for `key` when given).
    std::string accept_reply(const std::string& key = "")
    {
        char accept[KNET_WS_ACCEPT_CHARS + 1];
        knet_ws_accept_key((key.empty() ? request_header("Sec-WebSocket-Key") : key).c_str(), accept);
        return std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Accept: ") +
               accept + "\r\n\r\n";
    }

    bool send_raw(const std::string& bytes)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            const int n = ssl_ != nullptr ? SSL_write(ssl_, bytes.data() + off, int(bytes.size() - off))
                                          : int(::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            off += size_t(n);
        }
        return true;
    }

    // One unmasked server frame (opcode 1 text, 8 close, 9 ping).
    bool send_frame(const std::string& payload, uint8_t opcode = 1) { return send_raw(frame(payload, opcode)); }

    static std::string frame(const std::string& payload, uint8_t opcode = 1)
    {
        std::string frame(1, char(0x80 | opcode));
        if (payload.size() < 126) {
            frame += char(payload.size());
        } else if (payload.size() <= 0xFFFF) {
            frame += char(126);
            frame += char(payload.size() >> 8);
            frame += char(payload.size() & 0xFF);
        } else {
            frame += char(127);
            for (int shift = 56; shift >= 0; shift -= 8)
                frame += char((uint64_t(payload.size()) >> shift) & 0xFF);
        }
        return frame + payload;
    }

    // The next text frame from the client (masked, as clients must send); empty when none came in time.
    std::string read_text(int ms = kWaitMs)
    {
        uint8_t head[2];
        if (!read_exact(head, 2, ms) || (head[1] & 0x80) == 0)
            return "";
        size_t len = head[1] & 0x7F;
        if (len == 126) {
            uint8_t ext[2];
            if (!read_exact(ext, 2, ms))
                return "";
            len = size_t(ext[0]) << 8 | ext[1];
        }
        uint8_t key[4];
        std::string payload(len, '\0');
        if (!read_exact(key, 4, ms) || (len > 0 && !read_exact(reinterpret_cast<uint8_t*>(payload.data()), len, ms)))
            return "";
        for (size_t i = 0; i < len; ++i)
            payload[i] = char(payload[i] ^ key[i % 4]);
        return payload;
    }

    // Whether the client closed the connection (reads nothing more within ms).
    bool client_closed(int ms = kWaitMs)
    {
        uint8_t b;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            const int n = read_some(&b, 1, 50);
            if (n == 0)
                return true;
        }
        return false;
    }

private:
    std::string accept_and_read_request()
    {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) != 1)
            return "";
        fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd_ < 0)
            return "";
        timeval tv{kWaitMs / 1000, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (ctx_ != nullptr) {
            ssl_ = SSL_new(ctx_);
            SSL_set_fd(ssl_, fd_);
            if (SSL_accept(ssl_) != 1) {
                ERR_clear_error();
                return "";
            }
        }
        std::string request;
        char c;
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 4096) {
            if (read_some(reinterpret_cast<uint8_t*>(&c), 1, kWaitMs) != 1)
                return "";
            request += c;
        }
        return request;
    }

    // 1..n bytes read, 0 when the peer closed, -1 on timeout or error.
    int read_some(uint8_t* p, size_t n, int ms)
    {
        if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
            pollfd pf{fd_, POLLIN, 0};
            if (::poll(&pf, 1, ms) != 1)
                return -1;
        }
        const int got = ssl_ != nullptr ? SSL_read(ssl_, p, int(n)) : int(::recv(fd_, p, n, 0));
        if (got <= 0)
            ERR_clear_error();
        return got < 0 ? -1 : got;
    }

    bool read_exact(uint8_t* p, size_t n, int ms)
    {
        while (n > 0) {
            const int got = read_some(p, n, ms);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }

    int listen_fd_ = -1, fd_ = -1, port_ = 0;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    std::future<std::string> accepted_;
    std::string request_;
};

}  // namespace lobby_test
