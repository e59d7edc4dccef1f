// What netplay requires of the disc image, from the [netplay] table of game.toml.
#pragma once

#include <cstdint>
#include <string>

namespace CorvaneV4 {

struct NetplayDiscExpect {
    bool require_cue = false;
    int32_t required_tracks = 0;  // 0: no track-count requirement
    bool check_leadout = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;  // lower case; empty: no fingerprint requirement
};

}  // namespace CorvaneV4
