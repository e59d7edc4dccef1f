// The launcher platform's pure rules: the window fit, forced usable bounds, the colour key, endpoint
// texts and UDP port probes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "launcher/platform/launcher_endpoint.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/platform/launcher_texture.h"
#include "launcher/platform/launcher_udp.h"
#include "launcher/platform/launcher_url.h"

namespace {

TEST(LauncherWindowFit, ShrinksToTheUsableAreaWithItsFloors)
{
    const struct {
        int bw, bh, want_w, want_h;
    } cases[] = {
        {1920, 1040, 1100, 880},  // fits
        {1366, 728, 830, 664},
        {1280, 720, 820, 656},
        {900, 700, 820, 636},  // width raised to the floor
        {800, 800, 736, 600},  // height raised to the floor
        {800, 600, 670, 536},  // no room for either floor
        {0, 0, 1100, 880},     // unknown area
        {60, 60, 1100, 880},   // nothing left after the margin
    };
    for (const auto& c : cases) {
        int w = 1100, h = 880;
        launcher_platform_fit_size(c.bw, c.bh, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.bw << "x" << c.bh;
        EXPECT_EQ(h, c.want_h) << c.bw << "x" << c.bh;
    }
}

TEST(LauncherWindowFit, ForcedBoundsNeedTwoPositiveNumbers)
{
    const struct {
        const char* text;
        bool used;
    } cases[] = {{"1366x728", true}, {"0x700", false}, {"1366x-1", false}, {"wide", false},
                 {"1366", false},    {"", false},      {nullptr, false}};
    for (const auto& c : cases) {
        int w = -1, h = -1;
        EXPECT_EQ(launcher_platform_forced_bounds(c.text, &w, &h), c.used) << (c.text ? c.text : "null");
        if (c.used) {
            EXPECT_EQ(w, 1366);
            EXPECT_EQ(h, 728);
        } else {
            EXPECT_EQ(w, -1);
        }
    }
}

TEST(LauncherWindowOpen, FailureLeavesNothingOpen)
{
    // SDL's dummy video driver has no OpenGL: the window cannot be made and the open reports it.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    LauncherPlatform p{};
    p.quit_requested = 1;
    EXPECT_EQ(launcher_platform_open(&p, "t", 1100, 880), 0);
    EXPECT_EQ(p.window, nullptr);
    EXPECT_EQ(p.gl_context, nullptr);
    EXPECT_EQ(p.quit_requested, 0);
    EXPECT_EQ(launcher_platform_open(nullptr, "t", 1100, 880), 0);
    launcher_platform_close(nullptr);
    launcher_platform_refresh_metrics(&p);
    launcher_platform_present(&p);
    unsetenv("SDL_VIDEODRIVER");
}

TEST(LauncherTexture, ColourKeyClearsPixelsNearTheTopLeftColour)
{
    // Magenta background in the corner, then pixels at various distances from it.
    const uint8_t colours[][3] = {{255, 0, 255}, {240, 10, 250}, {200, 0, 255}, {255, 0, 255}, {0, 0, 0}};
    const struct {
        int key;
        bool transparent[5];
    } cases[] = {
        {24, {true, true, false, true, false}},   // 15 is inside, 55 outside
        {0, {true, false, false, true, false}},   // only the exact colour
        {-5, {true, false, false, true, false}},  // negative counts as 0
        {255, {true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> px;
        for (const auto& rgb : colours)
            px.insert(px.end(), {rgb[0], rgb[1], rgb[2], 255});
        launcher_texture_apply_colorkey(px.data(), 5, 1, c.key);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(px[i * 4 + 3], c.transparent[i] ? 0 : 255) << "key " << c.key << " pixel " << i;
            EXPECT_EQ(px[i * 4], colours[i][0]) << "colour channels stay";
        }
    }
}

TEST(LauncherTexture, FreeingTwiceOrEmptyDeletesNothing)
{
    LauncherTexture empty{};
    launcher_texture_free(&empty);
    launcher_texture_free(nullptr);
    EXPECT_EQ(empty.id, 0u);
    const LauncherTexture missing = launcher_texture_load("/nonexistent/none.png");
    EXPECT_EQ(missing.id, 0u);
    EXPECT_EQ(missing.width, 0);
}

TEST(LauncherEndpoint, PortOfAnEndpointText)
{
    const struct {
        const char* text;
        int port;
    } cases[] = {{"192.168.1.5:7800", 7800}, {"192.168.1.5", 7777}, {"host:", 7777},    {"host:70000", 7777},
                 {"host:0", 7777},           {"host:65535", 65535}, {"[::1]:9000", 9000}, {"host:80x", 80},
                 {"host:999999999999", 7777}, {"", 7777},           {nullptr, 7777}};
    for (const auto& c : cases)
        EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "null");
}

TEST(LauncherEndpoint, SetPortKeepsTheHost)
{
    const struct {
        const char* before;
        size_t size;
        int port;
        int result;
        const char* after;
    } cases[] = {
        {":7777", 32, 7790, 0, "0.0.0.0:7790"},
        {"lobby.example", 32, 7790, 0, "lobby.example:7790"},
        {"10.0.0.2:7777", 32, 8000, 0, "10.0.0.2:8000"},
        {"10.0.0.2:7777", 32, 70000, -1, "10.0.0.2:7777"},  // refused: untouched
        {"10.0.0.2:7777", 3, 8000, -1, "10.0.0.2:7777"},
        {"10.0.0.2:7777", 10, 8000, -1, "10.0.0.2:"},  // cut to the buffer
    };
    for (const auto& c : cases) {
        char buf[64] = {};
        std::strcpy(buf, c.before);
        EXPECT_EQ(launcher_endpoint_set_port(buf, c.size, c.port), c.result) << c.before;
        EXPECT_STREQ(buf, c.after) << c.before;
    }
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 32, 7790), -1);
}

TEST(LauncherUrl, OnlyWebLinksAreOpened)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.org/help", true}, {"HTTP://example.org", true},     {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},     {"https://", false},              {"/usr/bin/xterm", false},
        {"https://a.org/x y", false},       {"https://a.org/\nrm", false},   {"ftp://example.org", false},
        {"", false},                        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher_url_allowed(c.url), c.allowed) << (c.url ? c.url : "null");
    EXPECT_EQ(launcher_open_url("file:///etc/passwd"), 0);
}

// Holds a UDP port on all interfaces for the test's duration.
struct HeldPort {
    int fd = -1;
    int port = 0;
    HeldPort()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~HeldPort() { close(fd); }
};

TEST(LauncherUdp, ProbesSkipTakenPortsAndStopAtTheLastPort)
{
    HeldPort held;
    ASSERT_GT(held.port, 0);
    EXPECT_EQ(launcher_udp_port_available(held.port), 0);
    const int found = launcher_udp_find_free_port(held.port, 2);
    EXPECT_TRUE(found == -1 || found == held.port + 1);
    for (const int bad : {0, -1, 65536})
        EXPECT_EQ(launcher_udp_port_available(bad), 0) << bad;
    const int high = launcher_udp_find_free_port(65530, 32);
    EXPECT_TRUE(high == -1 || (high >= 65530 && high <= 65535)) << high;

    char bind_text[32] = {};
    if (launcher_udp_prepare_guest_bind(bind_text, sizeof bind_text) == 0) {
        EXPECT_EQ(std::strncmp(bind_text, "0.0.0.0:", 8), 0) << bind_text;
        EXPECT_GE(launcher_endpoint_port(bind_text), kLauncherGuestFirstPort);
        EXPECT_LT(launcher_endpoint_port(bind_text), kLauncherGuestFirstPort + kLauncherProbeSpan);
    }
    char small[15];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
}

}  // namespace
