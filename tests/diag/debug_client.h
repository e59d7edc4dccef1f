// The debug server seen from a developer's tool: the server started on a free loopback port with
// its diagnostics folder in a temporary folder, an emulation thread that polls it, and a client that
// sends one line per connection and reads the reply until the server closes, with a table runner
// that checks golden reply fields.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "runtime/diag/debug_server.h"
#include "runtime/core/diag_folder.h"
#include "tests/support/temp_folder.h"

namespace corvane_test {

// Generous: on a busy machine the emulation thread may wait long to be scheduled.
inline constexpr int kClientTimeoutMs = 60000;
inline constexpr int kFixtureReplyTimeoutMs = 30000;

// Sends text (a newline is added) and returns everything read until the server closes.
inline std::string debug_send_raw(const std::string& text, bool newline = true)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(debug_server_port()));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "connect failed";
    }
    const std::string line = newline ? text + "\n" : text;
    size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    if (!newline)
        ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, size_t(n));
    }
    ::close(fd);
    return reply;
}

// A request object with the token added; the reply parsed.
inline nlohmann::json debug_request(nlohmann::json request)
{
    request["token"] = debug_server_token();
    const std::string reply = debug_send_raw(request.dump());
    return nlohmann::json::parse(reply, nullptr, false);
}

// Sends the request and checks that each key of `expected` has that value in the reply (the reply
// may hold more keys); "id" and "ok" are always checked.
inline void expect_reply(const nlohmann::json& request, const nlohmann::json& expected)
{
    const nlohmann::json reply = debug_request(request);
    ASSERT_TRUE(reply.is_object()) << request.dump();
    EXPECT_EQ(reply.value("id", -1), request.value("id", 0)) << request.dump();
    EXPECT_EQ(reply.value("ok", false), expected.value("ok", true)) << request.dump() << " -> " << reply.dump();
    for (const auto& [key, value] : expected.items())
        EXPECT_EQ(reply.value(key, nlohmann::json()), value) << request.dump() << " key " << key << " in " << reply.dump();
}

struct Case {
    std::function<void()> setup;  // null: none
    nlohmann::json request;
    nlohmann::json expected;
};

inline void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        if (c.setup)
            c.setup();
        expect_reply(c.request, c.expected);
    }
}

// Polls the server from its own thread, as the emulation thread does, until stopped.
class EmulationThread {
public:
    EmulationThread()
        : thread_([this] {
              while (run_) {
                  if (!stuck_)
                      debug_server_poll();
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    ~EmulationThread()
    {
        run_ = false;
        thread_.join();
    }
    void set_stuck(bool stuck) { stuck_ = stuck; }

private:
    std::atomic<bool> run_{true};
    std::atomic<bool> stuck_{false};
    std::thread thread_;
};

// The server on a free port, and its emulation thread; the reply time-out is long enough for a busy
// machine unless a test asks for a short one.
class DebugServerFixture {
public:
    explicit DebugServerFixture(int reply_timeout_ms = kFixtureReplyTimeoutMs) : folder_("corvane_dbg")
    {
        diag_folder_set(folder_.path());
        DebugServerOptions options;
        options.port = 0;
        options.reply_timeout_ms = reply_timeout_ms;
        started_ = debug_server_init_with(options) == 1;
        emu_ = std::make_unique<EmulationThread>();
    }
    ~DebugServerFixture()
    {
        emu_.reset();
        debug_server_shutdown();
        diag_folder_set(".");
    }
    bool started() const { return started_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    EmulationThread& emu() { return *emu_; }
    // Stops the emulation thread, so the test itself may touch the devices.
    void stop_emulation() { emu_.reset(); }
    void start_emulation() { emu_ = std::make_unique<EmulationThread>(); }

private:
    TempFolder folder_;
    bool started_ = false;
    std::unique_ptr<EmulationThread> emu_;
};

}  // namespace corvane_test
