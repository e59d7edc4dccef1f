// The launcher's settings record as the shell fills it before a launcher run and takes it back
// after a run that ends in play: the conversions between the shell's values (settings.toml's
// record, the shell's globals and working values) and the launcher's fields.
#pragma once

#include "app/startup.h"
#include "config/user_settings.h"
#include "launcher/keel_launcher_records.h"

// The settings as they stand now: settings.toml's own record (so keys the shell does not hold
// survive the rewrite) overlaid with every current value, each marked present.
CorvaneV4::UserSettings launcher_settings_snapshot(const std::filesystem::path& settings_file,
                                                   const ShellWorkingValues& values);

// Fills a zeroed record from the snapshot.
void fill_launcher_settings(const CorvaneV4::UserSettings& snapshot, const ShellWorkingValues& values,
                            KeelLauncherCSettings* record);

// Takes back the record of a play run into the snapshot and the shell: the globals, the working
// values, the BIOS and disc choices (and their sidecars) and game.toml's multitap-analog choice,
// and saves settings.toml. `out_path` is the launcher's path to play (may be empty);
// `bios_choice_open` whether the BIOS entry was offered. A rematch (the launcher run after a
// netplay match) writes bios.cfg as the record types it and not disc.cfg, leaves skip-movies and
// turbo loads as they were, and saves the settings file as it stands now with the record's choices.
void apply_launcher_settings(const KeelLauncherCSettings& record, const char* out_path, bool bios_choice_open,
                             CorvaneV4::UserSettings* snapshot, ShellStartup* startup, bool rematch);

// Stick deadzone in axis units (0..32767) to the launcher's percent and back.
int32_t deadzone_to_percent(int32_t deadzone);
int32_t deadzone_from_percent(int32_t percent);
