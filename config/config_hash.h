// The overlay code cache names its folders by this hash of the parts of game.toml that steer code
// generation, so a change there builds fresh native libraries and a change elsewhere keeps them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "config/game_config.h"

namespace CorvaneV4 {

// 32-bit FNV-1a over labels (text and a zero byte), words (little-endian) and counts.
class ConfigHash {
public:
    void label(std::string_view text);
    void word(uint32_t value);
    // A list hashed as a set: sorted, repeats removed, then the count and the values.
    void words(std::string_view label_text, const std::vector<uint32_t>& list);
    uint32_t value() const { return state_; }

private:
    void byte(uint8_t b);
    uint32_t state_ = 0x811C9DC5u;
};

// Independent of entry order, patch ids, notes and KSEG aliases of patch addresses.
uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace CorvaneV4
