/*
 * Builds the default compile command and hands out the table of functions that drives compile
 * runs. The active table is a single pointer that starts at the gcc provider, so it can be used
 * before initialisation, and it is not null at any point. The command takes its paths from the
 * tool-chain folder beneath the program folder, plus the caller's capture, game and cache paths.
 */
#include "runtime/overlay/code_provider.h"

#include <filesystem>

#include "runtime/core/cpu_state.h"
#include "runtime/overlay/overlay_autocompile.h"
#include "runtime/overlay/overlay_shard.h"

namespace fs = std::filesystem;

namespace {

inline constexpr const char* kToolchainFolder = "overlay_toolchain";
inline constexpr const char* kInterpreter = "python/bin/python3";
inline constexpr const char* kBuildScript = "compile_overlays.py";
inline constexpr const char* kCodeGenerator = "corvane-game";
inline constexpr const char* kRuntimeInclude = "include";
inline constexpr const char* kTccCompiler = "tcc/tcc";
inline constexpr const char* kDefaultGameToml = "game.toml";

const CodeProvider s_gcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy, autocompile_poll_main};
const CodeProvider* s_active = &s_gcc;

}  // namespace

void code_provider_init(const char* backend, int gcc_toolchain)
{
    overlay_backend_resolve(backend, gcc_toolchain);
    s_active = &s_gcc;
}

const CodeProvider* code_provider_active() { return s_active; }

void code_provider_test_set_active(const CodeProvider* provider) { s_active = provider != nullptr ? provider : &s_gcc; }

std::string autocompile_toolchain_interpreter(const std::string& program_dir)
{
    // For the program folder "/opt/g" this gives "/opt/g/overlay_toolchain/python/bin/python3".
    return (fs::path(program_dir) / kToolchainFolder / kInterpreter).string();
}

std::vector<std::string> build_autocompile_command(const AutocompileCommandInputs& in, const std::string& compiler)
{
    const fs::path toolchain = fs::path(in.program_dir) / kToolchainFolder;
    // The interpreter has to be the first element and the script the second; the flag and value
    // pairs follow.
    std::vector<std::string> argv = {
        autocompile_toolchain_interpreter(in.program_dir),
        (toolchain / kBuildScript).string(),
        "--captures", in.capture_path,
        "--game-toml", in.game_toml.empty() ? kDefaultGameToml : in.game_toml,
        "--zodevuvu", (toolchain / kCodeGenerator).string(),
        "--runtime-include", (toolchain / kRuntimeInclude).string(),
        "--out-dir", in.cache_dir,
    };
    if (g_psx_cps_mode != 0)
        argv.push_back("--cps");
    argv.push_back("--compiler");
    argv.push_back(compiler);
    // Only tcc is given by path from the tool-chain folder; another compiler is passed by name
    // alone.
    if (compiler == "tcc") {
        argv.push_back("--tcc");
        argv.push_back((toolchain / kTccCompiler).string());
    }
    return argv;
}
