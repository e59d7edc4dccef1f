// The overlay pre-worker: a background thread that sets up the overlay code cache (the shard loader
// on the cache folder beside the program, the configured native blocks) while the launcher opens.
// The shell joins it before the runtime is initialised for play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {
struct GameConfig;
}

struct OverlayPreworkerPlan {
    std::filesystem::path cache_dir;
    std::string game_id;
    uint32_t config_hash = 0;
    std::vector<uint32_t> native_block;
};

OverlayPreworkerPlan overlay_preworker_plan(const CorvaneV4::GameConfig& config, const std::filesystem::path& exe_dir);
// Starts the thread (once); an exception it throws is kept for the join.
void overlay_preworker_start(OverlayPreworkerPlan plan);
// Waits for the thread when one was started; with rethrow, throws what it stored.
void overlay_preworker_join(bool rethrow);
