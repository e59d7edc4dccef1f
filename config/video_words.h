// The word values of the [video] keys, shared by game.toml and settings.toml. Words are compared
// exactly, case included.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace CorvaneV4 {

struct VideoWord {
    std::string_view text;
    int32_t value;
};

inline constexpr std::array<VideoWord, 3> kRendererWords{{{"software", 0}, {"opengl", 1}, {"vulkan", 2}}};
inline constexpr std::array<VideoWord, 2> kTextureFilterWords{{{"nearest", 0}, {"bilinear", 1}}};
inline constexpr std::array<VideoWord, 4> kFmvFilterWords{
    {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}}};
inline constexpr std::array<VideoWord, 4> kCrtFilterWords{
    {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}}};
// settings.toml keeps the antialiasing choice as its level: 0 off, or 2, 4 or 8. A level that
// only says "on" (an older file's true, game.toml's switch) is the first of them.
inline constexpr std::array<int32_t, 4> kAntialiasingLevels{0, 2, 4, 8};
inline constexpr int32_t kAntialiasingOn = 2;

// The level of an antialiasing value: a level stays, another non-zero value is "on".
constexpr int32_t antialiasing_level(int64_t value)
{
    for (const int32_t level : kAntialiasingLevels)
        if (value == level)
            return level;
    return kAntialiasingOn;
}

inline constexpr std::array<VideoWord, 5> kVsyncWords{
    {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}}};

template <size_t N>
std::optional<int32_t> video_word_value(const std::array<VideoWord, N>& words, std::string_view text)
{
    for (const VideoWord& w : words)
        if (w.text == text)
            return w.value;
    return std::nullopt;
}

}  // namespace CorvaneV4
