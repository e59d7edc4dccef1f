// Host:port parsing, endpoint rewriting, the input ring, STUN answer parsing and the beacon's
// endpoint rule: the text and table handling under the sockets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netplay/knet/knet_addr.h"
#include "netplay/knet/knet_lan_beacon.h"
#include "netplay/knet/knet_os.h"
#include "netplay/knet/knet_ring.h"
#include "netplay/knet/knet_stun.h"

namespace {

// The text is split at its last colon, so "a:b:9" gives the host "a:b". An empty host becomes
// 0.0.0.0. The port must be plain digits up to 65535: 0 passes, while a sign, a trailing letter,
// an empty port or 65536 is refused.
TEST(KnetOs, ParseHostPortTable)
{
    struct Case {
        const char* text;
        int rc;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {":7777", 0, "0.0.0.0", 7777},   {"1.2.3.4:", -1, "", 0},     {"1.2.3.4:70000", -1, "", 0},
        {"a:b:9", 0, "a:b", 9},          {"127.0.0.1:0", 0, "127.0.0.1", 0}, {"host:65535", 0, "host", 65535},
        {"host:65536", -1, "", 0},       {"host:12a", -1, "", 0},     {"nocolon", -1, "", 0},
        {"host:+1", -1, "", 0},
    };
    for (const Case& c : cases) {
        char host[64] = "";
        uint16_t port = 0;
        EXPECT_EQ(knet_os_parse_hostport(c.text, host, sizeof host, &port), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_STREQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    // Four bytes hold three characters and the terminator: "abc" fits, "abcd" would need a fifth.
    char tiny[4];
    uint16_t port = 0;
    EXPECT_EQ(knet_os_parse_hostport("abcd:1", tiny, sizeof tiny, &port), -1);  // the host must fit
    EXPECT_EQ(knet_os_parse_hostport("abc:1", tiny, sizeof tiny, &port), 0);
}

TEST(KnetOs, EndpointSetPortTable)
{
    struct Case {
        const char* text;
        // An int lets 65536 reach the function; a uint16_t would turn it into 0 first.
        int port;
        int rc;
        const char* result;
    };
    const Case cases[] = {
        {"192.168.1.5:7777", 7800, 0, "192.168.1.5:7800"},
        {":7777", 7800, 0, "0.0.0.0:7800"},
        {"", 7800, 0, "0.0.0.0:7800"},
        {"myhost", 9000, 0, "myhost:9000"},
        {"myhost:bad", 9000, 0, "myhost:9000"},
        {"10.0.0.1:1", 0, -1, ""},
        {"10.0.0.1:1", 65536, -1, ""},
    };
    for (const Case& c : cases) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s", c.text);
        EXPECT_EQ(knet_endpoint_set_port(buf, sizeof buf, c.port), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_STREQ(buf, c.result) << c.text;
        }
    }
    // Seven characters and the terminator fill the array; with ":7800" added the text would need
    // 13 bytes.
    char small[8] = "1.2.3.4";
    EXPECT_EQ(knet_endpoint_set_port(small, sizeof small, 7800), -1);  // does not fit
}

TEST(KnetOs, RandomBytesAndClockSource)
{
    uint8_t a[32] = {}, b[32] = {};
    EXPECT_EQ(knet_os_random_bytes(a, sizeof a), 0);
    EXPECT_EQ(knet_os_random_bytes(b, sizeof b), 0);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    EXPECT_EQ(knet_os_random_bytes(nullptr, 4), -1);
    EXPECT_EQ(knet_os_random_bytes(nullptr, 0), 0);
    int64_t fake = 123456;
    knet_os_set_monotonic_source([](void* u) { return *static_cast<int64_t*>(u); }, &fake);
    EXPECT_EQ(knet_os_monotonic_ms(), 123456);
    // The clock source outlives the test while fake is a local, so it must be unset here or later
    // readings would go through a dangling pointer.
    knet_os_set_monotonic_source(nullptr, nullptr);
    EXPECT_NE(knet_os_monotonic_ms(), 123456);
}

TEST(KnetRing, EntriesAnswerOnlyForTheirOwnTick)
{
    static KNetInputRing ring;
    knet_ring_clear(&ring);
    EXPECT_EQ(knet_ring_highest_valid(&ring), 0u);
    KNetInputFrame f = knet_neutral_frame(5);
    knet_ring_store(&ring, &f);
    // Ticks 5 and 133 are 128 apart and compete for one place. The lookup compares the stored
    // tick, so asking for 133 does not return the row of 5, and storing 133 later removes 5. A
    // null output pointer asks only whether the tick is held.
    EXPECT_EQ(knet_ring_get(&ring, 133, nullptr), 0);
    EXPECT_EQ(knet_ring_get(&ring, 5, nullptr), 1);
    f.tick = 133;
    knet_ring_store(&ring, &f);
    EXPECT_EQ(knet_ring_get(&ring, 5, nullptr), 0);
    EXPECT_EQ(knet_ring_highest_valid(&ring), 133u);
    KNetInputFrame invalid{};
    invalid.tick = 7;
    knet_ring_store(&ring, &invalid);  // not valid: not stored
    EXPECT_EQ(knet_ring_get(&ring, 7, nullptr), 0);
}

// A STUN Binding success answer with the given attributes.
std::vector<uint8_t> stun_answer(const uint8_t* txn, const std::vector<std::vector<uint8_t>>& attrs)
{
    // The 20-byte header is type, body length, magic cookie and the 12-byte transaction id.
    // Attributes are appended as given, without padding, so their lengths should be multiples of
    // four.
    std::vector<uint8_t> d(20, 0);
    const uint8_t head[8] = {0x01, 0x01, 0, 0, 0x21, 0x12, 0xA4, 0x42};
    std::memcpy(d.data(), head, sizeof head);
    std::memcpy(d.data() + 8, txn, 12);
    for (const auto& a : attrs)
        d.insert(d.end(), a.begin(), a.end());
    // The length field leaves out the header: two 12-byte attributes give 24.
    const size_t body = d.size() - 20;
    d[2] = uint8_t(body >> 8);
    d[3] = uint8_t(body);
    return d;
}

std::vector<uint8_t> address_attr(uint16_t type, uint32_t addr, uint16_t port, bool xored)
{
    // The xored form masks the address with the magic cookie and the port with the cookie's upper
    // half: 4242 is 0x1092 and goes out as 0x3180.
    if (xored) {
        addr ^= 0x2112A442u;
        port ^= 0x2112;
    }
    return {uint8_t(type >> 8), uint8_t(type), 0, 8, 0, 1, uint8_t(port >> 8), uint8_t(port),
            uint8_t(addr >> 24), uint8_t(addr >> 16), uint8_t(addr >> 8), uint8_t(addr)};
}

TEST(KnetStun, BindingAnswersAreParsedStrictly)
{
    const uint8_t txn[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint32_t public_ip = (203u << 24) | (0u << 16) | (113u << 8) | 9u;
    uint32_t addr = 0;
    uint16_t port = 0;
    // The plain attribute comes first and holds a different address, so a parser that took the
    // first match would fail; the xored one has to win.
    auto both = stun_answer(txn, {address_attr(0x0001, 0x01020304, 1111, false),
                                  address_attr(0x0020, public_ip, 4242, true)});
    EXPECT_EQ(knet_stun_parse_binding_response_ex(both.data(), both.size(), txn, &addr, &port), 0);
    EXPECT_EQ(addr, public_ip);
    EXPECT_EQ(port, 4242);
    auto plain = stun_answer(txn, {address_attr(0x0001, public_ip, 5000, false)});
    EXPECT_EQ(knet_stun_parse_binding_response_ex(plain.data(), plain.size(), txn, &addr, &port), 0);
    EXPECT_EQ(port, 5000);

    const uint8_t other[12] = {9};
    // A foreign transaction id gives 1, not -1, which lets a caller tell an answer to another
    // request from a malformed one.
    EXPECT_EQ(knet_stun_parse_binding_response_ex(both.data(), both.size(), other, &addr, &port), 1);
    auto zero_net = stun_answer(txn, {address_attr(0x0020, 0x00010203, 4242, true)});
    EXPECT_EQ(knet_stun_parse_binding_response_ex(zero_net.data(), zero_net.size(), txn, &addr, &port), -1);
    auto no_port = stun_answer(txn, {address_attr(0x0020, public_ip, 0, true)});
    EXPECT_EQ(knet_stun_parse_binding_response_ex(no_port.data(), no_port.size(), txn, &addr, &port), -1);
    auto empty = stun_answer(txn, {});
    EXPECT_EQ(knet_stun_parse_binding_response_ex(empty.data(), empty.size(), txn, &addr, &port), -1);
    auto overlong = both;
    // Byte 23 is the low byte of that attribute's length; only 20 bytes follow it.
    overlong[23] = 200;  // the first attribute claims more than is there
    EXPECT_EQ(knet_stun_parse_binding_response_ex(overlong.data(), overlong.size(), txn, &addr, &port), -1);
    auto bad_len = both;
    bad_len[3] += 4;
    EXPECT_EQ(knet_stun_parse_binding_response_ex(bad_len.data(), bad_len.size(), txn, &addr, &port), -1);
    auto unknown = stun_answer(txn, {{0x80, 0x22, 0, 4, 'a', 'b', 'c', 'd'}, address_attr(0x0001, public_ip, 7, false)});
    EXPECT_EQ(knet_stun_parse_binding_response(unknown.data(), unknown.size(), txn, &addr), 0);
}

TEST(KnetLanBeacon, PublishedEndpointsMustBePrivateDottedAddresses)
{
    struct Case {
        const char* endpoint;
        int valid;
    };
    const Case cases[] = {
        {"203.0.113.7:7777", 0}, {"192.168.0.10:7777", 1}, {"192.168.0.10:7777x", 0}, {"192.168.0.10:0", 0},
        {"10.1.2.3:65535", 1},   {"172.16.0.1:1", 1},      {"172.32.0.1:1", 0},       {"192.168.0.256:1", 0},
        {"192.168.0.1", 0},      {"host:7777", 0},
    };
    KNetLanBeacon* b = nullptr;
    ASSERT_EQ(knet_lan_beacon_publish_open(&b, 0), 0);
    for (const Case& c : cases) {
        EXPECT_EQ(knet_lan_beacon_endpoint_valid(c.endpoint), c.valid) << c.endpoint;
        EXPECT_EQ(knet_lan_beacon_publish_set(b, "lobby", c.endpoint, "x"), c.valid ? 0 : -1) << c.endpoint;
    }
    EXPECT_EQ(knet_lan_beacon_publish_set(b, "", "10.0.0.1:7", nullptr), -1);
    knet_lan_beacon_close(&b);
    EXPECT_EQ(b, nullptr);

    char text[600];
    // The result is the text length without the terminator: 8 + 9 + 2 + 11 + 1 = 31, the last
    // being the line of the empty value.
    EXPECT_EQ(knet_lan_beacon_format("k", "10.0.0.1:7", "", text, sizeof text), 31);
    EXPECT_STREQ(text, "KNETBC1\nANNOUNCE\nk\n10.0.0.1:7\n\n");
    // With 520 more characters the text would be 551 long and still fit the 600-byte buffer, so
    // the refusal comes from a separate size limit.
    std::string huge(520, 'x');
    EXPECT_EQ(knet_lan_beacon_format("k", "10.0.0.1:7", huge.c_str(), text, sizeof text), -1);
}

}  // namespace
