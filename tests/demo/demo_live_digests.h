// What a netplay peer of the demo prints of its machine: in rollback mode, the frame digests of
// every 32nd tick, the core digest the frame commits carry and the SPU and MDEC (aux) digest they
// leave out, which only these lines show.
#pragma once

#include <cstdint>
#include <map>
#include <regex>
#include <string>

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
    const std::regex line("corvane: rb live dig local sim=([0-9]+) core=([0-9a-f]{8}) [^\n]* aux=([0-9a-f]{8})");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
        out[uint32_t(std::stoul((*it)[1]))] = {uint32_t(std::stoul((*it)[2], nullptr, 16)),
                                               uint32_t(std::stoul((*it)[3], nullptr, 16))};
    return out;
}

inline size_t count_of(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

}  // namespace demo_digests
