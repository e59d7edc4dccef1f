// One entry of a disc image's track table.
#pragma once

#include <cstdint>

namespace PS1 {

struct CDTrack {
    int32_t number = 0;
    bool is_audio = false;
    uint32_t start_lba = 0;   // index 01
    uint32_t pregap_lba = 0;  // index 00; equal to start_lba without a pregap
};

}  // namespace PS1
