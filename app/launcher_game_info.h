// The game as the launcher is told about it: the game-information record the shell fills before
// each launcher run, and the three checks the launcher calls back (disc image, BIOS file, memory
// card). The checks never print or show a dialog: every outcome is in the result record.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/keel_launcher_records.h"
#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_np_adapter.h"
#include "launcher/lan/yx_np_options.h"

// Set by the shell before a launcher run: what the disc check expects of the disc.
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;
extern std::string g_lnch_argv0;
// Set by the fill: netplay is offered (two players and the netplay adapter's table); the fill hands
// the count to the adapter.
extern bool g_lnch_netplay_available;
// The netplay adapter's callback table; the fill hands it to the launcher only for two-player games.
extern const KeelLauncherCNetplayCallbacks* g_lnch_netplay_callbacks;
// The launcher's config.ini beside the program and keybinds.ini (with input.ini) in the bind files'
// folder (empty: none); the fill hands them to the launcher.
extern std::string g_kui_config_ini_path;
extern std::string g_kui_keybinds_path;
void yx_kui_set_sidecar_paths(const std::string& program_folder, const std::string& bind_folder);

// Written by the disc check for the netplay adapter (with the adapter's session disc fingerprint, the
// last checked disc's): whether the disc meets the netplay expectation.
extern bool g_session_netplay_disc_ok;

// Fills a zeroed record. The texts and the label list must outlive the launcher run. After a netplay
// match the launcher opens in the lobby room, with the LAN lobby's address when there is one.
void yx_fill_psx_launcher_game_info(KeelLauncherCGameInfo* info, const char* title, const char* subtitle,
                                    int32_t players, bool offer_vulkan, bool lock_mode, bool lock_device,
                                    int32_t pad_mode, const char* const* language_labels, int32_t language_count,
                                    bool after_match);

// 1 when the record was filled; 0 for a null or empty path or a null record.
int32_t yx_disc_verify(const char* path, KeelLauncherCDiscVerify* out);
// 1 when the record was filled (also when the check failed: the failure is in the fields).
int32_t yx_bios_verify(const char* path, KeelLauncherCBiosVerify* out);
// 1 when the record was filled; 0 for a null or empty path, a null record or a failed summary.
int32_t yx_memcard_inspect(const char* path, KeelLauncherCMemcard* out);
