// The game's side of the codegen host: the description of its source project and the entry points
// the shell calls, each forwarding to the host.
#pragma once

#include "app/codegen_host.h"

extern const CodegenConfig kCodegenConfig;

// Both do nothing: nothing is applied, and no built program is forwarded to.
void psx_game_codegen_setup_apply();
void psx_game_codegen_forward_if_built(int argc, const char* const* argv);
