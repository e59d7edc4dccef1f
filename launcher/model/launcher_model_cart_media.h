// Media that cartridge rows use beside the ROM: a Transfer Pak cartridge and save per port, the
// battery save, MSU-1 audio and its patch, the solar sensor, an HD texture pack and the light gun.
// Each works only when the game-info record offers it; the PlayStation row offers none.
#pragma once

#include <cstdint>

struct LauncherModel;

enum TpakState : int32_t { kTpakOff = -1, kTpakAuto = 0, kTpakOn = 1 };

void launcher_model_set_tpak_rom(LauncherModel* m, int32_t port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, int32_t port, const char* path);
void launcher_model_clear_tpak(LauncherModel* m, int32_t port);
void launcher_model_toggle_tpak(LauncherModel* m, int32_t port);
int32_t launcher_model_tpak_enabled(const LauncherModel* m, int32_t port);

// The game's save file is kept as "<save>.bak" before it is replaced or removed.
void launcher_model_import_sram(LauncherModel* m, const char* path);
void launcher_model_clear_sram(LauncherModel* m);

void launcher_model_toggle_msu1(LauncherModel* m);
void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir);
// Writes "<rom name>.msu1<ext>" beside the ROM and makes it the model's ROM.
void launcher_model_apply_msu1_patch(LauncherModel* m);
void launcher_model_skip_msu1_patch(LauncherModel* m);

void launcher_model_set_solar_zip(LauncherModel* m, const char* zip);
void launcher_model_set_solar_country(LauncherModel* m, const char* country);
void launcher_model_set_solar_source(LauncherModel* m, int32_t source);
void launcher_model_set_solar_manual_step(LauncherModel* m, int32_t step);
void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t watts);

void launcher_model_toggle_hdpack(LauncherModel* m);
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir);

void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);

// The game password of a sibling row, held as a 22-byte record in the game's password file:
// "QZRPASS\0", version 1, twelve digits 1..8 and a check byte. The text reads "1234-5678-1234".
void launcher_model_password_reload(LauncherModel* m);
// Stores a text of exactly twelve digits 1..8 (spaces, line ends and "-" between them are allowed);
// any other text leaves the file untouched.
void launcher_model_password_commit(LauncherModel* m, const char* text);
