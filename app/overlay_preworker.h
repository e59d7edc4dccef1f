// The overlay pre-worker: a background thread that sets up the overlay code cache while the
// launcher opens. It decides where the capture file lives and starts capture with its history,
// initialises the shard loader on the cache folder beside the program (in the state folder when
// the program's folder cannot be written), seeds the native blocks, chooses the compile tier and
// the autocompile command (configuration, the tool chain in the program folder, the environment),
// switches autocapture on when a command exists and installs the code provider. The shell joins it
// before the runtime is initialised for play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {
struct GameConfig;
}

struct OverlayPreworkerPlan {
    std::filesystem::path exe_dir;
    std::filesystem::path project_root;
    std::filesystem::path game_toml;  // empty: none
    std::string game_id;
    uint32_t config_hash = 0;
    bool capture_history = false;
    std::string capture_persist_dir;
    std::string backend;
    std::vector<uint32_t> native_block;
    bool has_autocompile_cmd = false;
    std::string autocompile_cmd;
    bool has_autocompile_cmd_tcc = false;
    std::string autocompile_cmd_tcc;
};

OverlayPreworkerPlan overlay_preworker_plan(const CorvaneV4::GameConfig& config, const std::filesystem::path& exe_dir);
// Starts the thread (once); an exception it throws is kept for the join.
void overlay_preworker_start(OverlayPreworkerPlan plan);
// Waits for the thread when one was started; with rethrow, throws what it stored.
void overlay_preworker_join(bool rethrow);

// The thread's body, run on the calling thread (tests).
void overlay_preworker_run(const OverlayPreworkerPlan& plan);
