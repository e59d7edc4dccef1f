#include "app/codegen_setup.h"

namespace {

inline constexpr const char* kProgressText = "Compiling Moth Crown...";

}  // namespace

// The command-line script is a Python program and the generated sources are C++, as the project's
// own tool chain and translator write them.
const CodegenConfig kCodegenConfig = {
    "Moth Crown",
    "MothCrown_PROJECT_ROOT",
    "MothCrown_BUILD_DIR",
    "MothCrown_FORCE_SETUP",
    "corvane/corvane_cli.py",
    "game.toml",
    "game.toml",
    "generated/SZZZ_123.45_dispatch.cpp",
    "build",
    "psx-runtime",
    "MothCrownPort",
    {kProgressText, kProgressText, kProgressText},
    {nullptr, nullptr},
};

void psx_game_codegen_setup_apply() { corvane_codegen_host_apply(&kCodegenConfig); }

void psx_game_codegen_forward_if_built(int argc, const char* const* argv)
{
    corvane_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}
