// The code provider: the table through which overlay autocapture, the host frame loop and the debug
// server drive compile runs without knowing the controller behind it. One provider exists, "gcc",
// active from program start; every operation may still be tested for null before it is called.
#pragma once

#include <string>
#include <vector>

struct CodeProvider {
    const char* name;
    int (*configured)();
    int (*request)();
    int (*busy)();
    void (*poll)();
};

// Resolves the compiler back end once (backend may be null or empty) and keeps the gcc provider
// active. Called once by the overlay pre-worker, also when compiling is disabled.
void code_provider_init(const char* backend, int gcc_toolchain);
const CodeProvider* code_provider_active();
// For tests: another table (null restores the gcc provider).
void code_provider_test_set_active(const CodeProvider* provider);

// What the default build command is made of: the program folder (with its tool-chain folder
// "overlay_toolchain"), the capture file, the game description (empty: none) and the cache folder
// the shards are built into, the one the loader reads (the program folder's "cache", or the state
// folder's where the program's folder cannot be written).
struct AutocompileCommandInputs {
    std::string program_dir;
    std::string capture_path;
    std::string game_toml;
    std::string cache_dir;
};
// The tool chain's interpreter: its presence makes the default command usable.
std::string autocompile_toolchain_interpreter(const std::string& program_dir);
// The default build command for a compiler ("gcc" or "tcc") as an argument vector: the tool
// chain's interpreter running its overlay build script over the capture file. Every path is one
// argument whatever characters it holds.
std::vector<std::string> build_autocompile_command(const AutocompileCommandInputs& in, const std::string& compiler);
