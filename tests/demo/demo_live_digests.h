// What a netplay peer of the demo prints of its machine: in rollback mode, the frame digests of
// every 32nd tick, the core digest the frame commits carry and the SPU and MDEC (aux) digest they
// leave out, which only these lines show; and the comparison of two peers' digests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/log_lines.h"

namespace demo_digests {

inline constexpr uint32_t kDigestEvery = 32;

struct LiveDigest {
    uint32_t core, aux;
    bool operator==(const LiveDigest&) const = default;
};

// The tick → digests lines in a peer's standard error.
inline std::map<uint32_t, LiveDigest> live_digests(const std::string& err)
{
    std::map<uint32_t, LiveDigest> out;
    for (std::string_view line : corvane_test::lines_with(err, "corvane: rb live dig local sim=")) {
        uint32_t tick = 0;
        LiveDigest d{};
        if (corvane_test::number_after(line, "sim=", &tick) && corvane_test::number_after(line, " core=", &d.core, 16) &&
            corvane_test::number_after(line, " aux=", &d.aux, 16))
            out[tick] = d;
    }
    return out;
}

inline size_t count_of(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// How many ticks both peers printed, and the last of them.
struct Compared {
    uint32_t ticks = 0, last = 0;
};

// Expects equal core and aux digests at every tick both peers' standard errors printed.
inline Compared expect_equal_digests(const std::string& host_err, const std::string& guest_err)
{
    const std::map<uint32_t, LiveDigest> host = live_digests(host_err);
    const std::map<uint32_t, LiveDigest> guest = live_digests(guest_err);
    Compared c;
    for (const auto& [tick, digest] : host) {
        const auto other = guest.find(tick);
        if (other == guest.end())
            continue;
        EXPECT_EQ(digest.core, other->second.core) << "core, tick " << tick;
        EXPECT_EQ(digest.aux, other->second.aux) << "aux, tick " << tick;
        ++c.ticks;
        c.last = tick;
    }
    return c;
}

// What a peer prints when a match ends at its frame limit: the tick, the core digest of the state
// it wrote and whether every input through the tick was confirmed.
inline constexpr const char* kMatchEnded = "corvane: netplay match ended at tick ";

// Expects both peers' standard outputs to tell `matches` match ends, each at `tick`, with every
// input confirmed and the same digest on both sides.
inline void expect_same_match_ends(const std::string& host_out, const std::string& guest_out, uint32_t tick,
                                   size_t matches)
{
    const std::vector<std::string_view> host = corvane_test::lines_with(host_out, kMatchEnded);
    const std::vector<std::string_view> guest = corvane_test::lines_with(guest_out, kMatchEnded);
    ASSERT_EQ(host.size(), matches) << host_out;
    ASSERT_EQ(guest.size(), matches) << guest_out;
    const std::string at = std::string(kMatchEnded) + std::to_string(tick) + " core=";
    for (size_t i = 0; i < matches; ++i) {
        EXPECT_EQ(host[i], guest[i]) << "match " << i + 1;
        EXPECT_EQ(host[i].rfind(at, 0), 0u) << host[i];
        EXPECT_NE(host[i].find("(every input through it confirmed)"), std::string_view::npos) << host[i];
    }
}

}  // namespace demo_digests
