// The setup gates: the chosen disc (or, on the sibling rows, ROM) and its verdict, the BIOS status
// and the BIOS switch confirmation, the questions "may PLAY start", "may the setup finish", "may
// netplay start", the sidecar files rom.cfg, disc.cfg and bios.cfg, and Restore Defaults. The checks
// themselves are the host's callbacks; every operation accepts a null model.
#pragma once

#include <cstdint>

struct LauncherModel;

// Sets the disc or ROM and checks it; returns the MSU-1 offer flag (0 on the PlayStation row).
int32_t launcher_model_set_rom(LauncherModel* model, const char* path);
const char* launcher_model_rom_path(const LauncherModel* model);
// The patched ROM when one was prepared, else the chosen path; empty for a null model.
const char* launcher_model_effective_rom_path(const LauncherModel* model);
bool launcher_model_rom_verified(const LauncherModel* model);

void launcher_model_refresh_bios_status(LauncherModel* model);
// Stores a BIOS path without asking (made absolute), refreshes the status, rewrites the sidecars.
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
// The player's BIOS choice (empty: OpenBIOS); may open the switch confirmation instead.
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_bios_confirm_cancel(LauncherModel* model);

int32_t launcher_model_bios_blocks_play(const LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);

bool launcher_model_setup_media_confirm_only(const LauncherModel* model);
bool launcher_model_can_finish_setup(const LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);
int32_t launcher_model_can_launch(const LauncherModel* model);
int32_t launcher_model_netplay_disc_ok(const LauncherModel* model);

bool launcher_model_can_restore_defaults(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);

// Writes `value` and a line break to dir/name through a temporary file and a rename, or removes the
// file when the value is empty. Nothing for an empty name; the bare name for an empty folder.
void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value);
// Rewrites the three sidecars in the working folder and the program's folder, then tells the host.
void lm_persist_setup_sidecars(LauncherModel* model);
